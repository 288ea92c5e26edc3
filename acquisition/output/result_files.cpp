#include "output/result_files.h"

#include "config/folders.h"
#include "config/settings_keys.h"
#include "imaging/display_conversion.h"
#include "imaging/file_error.h"
#include "imaging/gaussian_sharpen.h"
#include "imaging/grey_bmp.h"
#include "imaging/grey_dib.h"
#include "imaging/point_operations.h"
#include "imaging/screen_preview.h"
#include "imaging/skin_layer.h"
#include "imaging/stamping.h"
#include "imaging/unique_name.h"
#include "output/dose_report.h"
#include "output/leftovers.h"
#include "output/reconstruction_handoff.h"
#include "platform/file_io.h"
#include "platform/notify.h"
#include "platform/replace_file.h"
#include "platform/temp_name.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace orvane {
namespace fs = std::filesystem;

namespace {

// Replaces `path` by a file holding `bytes`: written under a temporary name and renamed,
// so the file is always either the previous or the complete new one. Raises FileError.
void ReplaceFile(const fs::path& path, const void* bytes, std::size_t size) {
    switch (ReplaceFileWith(path, bytes, size)) {
    case ReplaceFailure::None:
        return;
    case ReplaceFailure::Create:
    case ReplaceFailure::Refused:
        throw FileError(path.string(), FileError::Cause::Create, errno);
    default:
        throw FileError(path.string(), FileError::Cause::Write, errno);
    }
}

bool WriteNewFile(const fs::path& path, const void* bytes, std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, bytes, size) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    return ok;
}

bool AnyExists(const fs::path& working) {
    std::error_code ec;
    for (const char* ext : {".NFOT", ".NFO", ".bmp", ".raw", ".RAW"}) {
        if (fs::exists(fs::symlink_status(fs::path(working).replace_extension(ext), ec))) return true;
    }
    return false;
}

} // namespace

void ReportNfoError() {
    GetNotifier().Show(ProgramBaseName(), kNfoErrorText, NotifyIcon::Error);
    GetNotifier().Beep();
}

std::string TraceText(const std::uint8_t* samples, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += std::to_string(samples[i]) + "\r\n";
    return text;
}

FilterSettings CurrentFilterSettings() {
    FilterSettings f;
    f.gammaPercent = GammaFromSetting(settings::AcqGamma());
    f.luminosity = settings::AcqLuminosity();
    f.contrast = settings::AcqContrast();
    f.filter = settings::AcqFilter();
    f.filterLevel = settings::AcqFilterLevel();
    return f;
}

fs::path InProcessBitmapBase(const fs::path& folder, const std::string& patientId) {
    return folder / (patientId.empty() ? std::string("LastBmpKVR2.bmp") : patientId + "_LastBmpKVR2.bmp");
}

std::optional<fs::path> CreateWorkingName(const fs::path& folder) {
    // A name whose result files exist belongs to an earlier acquisition: keep its
    // placeholder while asking for the next name, then give the placeholders back.
    std::vector<fs::path> taken;
    std::optional<fs::path> result;
    for (int attempt = 0; attempt < 64; ++attempt) {
        const auto name = temp_name::CreateTempFile(folder, "LAST");
        if (!name) break;
        if (!AnyExists(*name)) {
            result = name;
            break;
        }
        taken.push_back(*name);
    }
    for (const fs::path& p : taken) ::unlink(p.c_str());
    return result;
}

void FinishAcquisition(RawImage& image, int slot, const ResultStage& stage) {
    const fs::path folder = stage.imageFolder;
    // What an earlier run left half done is finished before this acquisition.
    (void)FinishLeftovers(stage);
    AcquisitionRecord record;
    record.slot = slot;
    record.width = image.Width();
    record.height = image.Height();
    record.energy = image.Energy();
    record.integrationTime = image.IntegrationTime();
    image.SetEnergy(0);
    image.SetIntegrationTime(0);

    // 1-2. The samples as "LASTACQKII.RAW".
    const fs::path lastRaw = folder / kLastRawName;
    const std::size_t rawBytes = image.PixelCount() * 2;
    ReplaceFile(lastRaw, image.Pixels(), rawBytes);

    // 3. The photodiode trace.
    const std::uint8_t* trailer = image.Trailer();
    const int count = trailer[0] | (trailer[1] << 8);
    const int kept = std::min(count, kMaxTraceBytes);
    const std::string trace = TraceText(trailer + 2, kept);
    ReplaceFile(folder / kLastTraceName, trace.data(), trace.size());

    // 4. The record and the dose report (the zero record first, then the measured one).
    std::uint32_t serial = 0;
    if (!stage.readSerialNumber || !stage.readSerialNumber(slot, serial)) serial = 0;
    record.serial = serial;
    const int threshold = settings::AXO_K2INSIDE_THRESHOLD();
    const auto writeDose = [&](const InsideRecord& d) {
        DoseReport r;
        r.kv = d.kV;
        r.ma = d.mA;
        r.timeSet = d.TimeSet;
        r.timeDone = d.TimeDone;
        r.dap = d.DAP;
        r.cone = d.Cone;
        r.airDose = d.AirDose;
        r.cutMethod = d.CutMethod;
        r.threshold = threshold;
        r.energy = static_cast<int>(record.energy);
        WriteDoseReportFile(folder / kDoseReportFileName, r);
    };
    writeDose(record.dose);
    record.traceLength = count;
    std::memcpy(record.trace.data(), trailer + 2, static_cast<std::size_t>(kept));
    if (IsInsideSerial(serial) && stage.readInsideData) {
        InsideRecord dose;
        const bool ok = stage.readInsideData(slot, dose);
        record.dose = dose; // filled even when the read fails
        if (ok) writeDose(record.dose);
    }

    // 5. The working copy.
    fs::path working = lastRaw;
    if (const auto name = CreateWorkingName(folder)) {
        if (WriteNewFile(*name, image.Pixels(), rawBytes)) {
            working = *name;
        } else {
            ::unlink(name->c_str());
        }
    }

    // 6. Hand-off, or the finishing here.
    if (settings::DemoMode() || !StartReconstruction(working, record, stage)) {
        (void)FinishInProcess(working, record, stage);
    }
}

bool FinishInProcess(const fs::path& workingPath, const AcquisitionRecord& record, const ResultStage& stage) {
    const int w = record.width;
    const int h = record.height;
    if (w <= 0 || h <= 0) return false;
    // 1. The samples of the working file.
    std::vector<std::uint16_t> samples(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    {
        const int fd = ::open(workingPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw FileError(workingPath.string(), FileError::Cause::Open, errno);
        auto* p = reinterpret_cast<char*>(samples.data());
        std::size_t done = 0;
        const std::size_t want = samples.size() * 2;
        while (done < want) {
            const ssize_t n = ::read(fd, p + done, want - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
        if (done != want) throw FileError(workingPath.string(), FileError::Cause::Open, EIO);
    }

    // 2. Display conversion.
    std::uint8_t* grey = ConvertTo8Bit(samples.data(), w, h, settings::ConvertWith2p10000());
    PicturePtr picture = MakeGreyBitmap(grey, w, h);
    samples = {};
    if (!picture) return false;
    const auto replace = [&picture](PicturePtr next) {
        if (next) picture = std::move(next);
    };

    // 3-4. Display settings, read now.
    const FilterSettings filter = CurrentFilterSettings();
    if (!stage.imagingMode) {
        if (filter.gammaPercent != 100) replace(ApplyGamma(picture.get(), filter.gammaPercent));
        replace(ApplyLuminosityContrast(picture.get(), filter.luminosity, filter.contrast));
        replace(GaussianSharpen(picture.get(), filter.filter, filter.filterLevel));
    }

    // 5. The sensor mark.
    replace(StampMark(picture.get(), LoadSkinLayer(ChooseMark(record.serial)), kStampText));

    // 6. The preview under the main window.
    const PreviewRect& win = stage.window;
    if (const auto rect =
            ShowPreview(picture.get(), (win.left + win.right) / 2, win.bottom, (win.right - win.left) / 2)) {
        if (stage.previewShown) stage.previewShown(rect->left, rect->top, rect->right, rect->bottom);
    }

    // 7-8. The bitmap.
    picture->SetResolution(1270.0f, 1270.0f);
    fs::path bitmap = InProcessBitmapBase(stage.imageFolder, stage.descriptor.patientId);
    UniqueNumberedName(bitmap);
    if (!WriteGreyBmp(*picture, bitmap)) {
        if (const auto encoder = BmpEncoder()) (void)SaveWithEncoder(*picture, bitmap, *encoder);
    }
    picture.reset();

    // 9. The raw file. "LASTACQKII.RAW" itself (no working file could be made) is copied,
    // so that it still holds the last acquisition.
    const fs::path raw = fs::path(bitmap).replace_extension(".RAW");
    std::error_code ec;
    if (workingPath.filename() == kLastRawName) {
        fs::copy_file(workingPath, raw, fs::copy_options::overwrite_existing, ec);
    } else if (::rename(workingPath.c_str(), raw.c_str()) != 0) {
        fs::copy_file(workingPath, raw, fs::copy_options::overwrite_existing, ec);
    }

    // 10-11. The descriptor, published when complete.
    DescriptorContext context = stage.descriptor;
    context.insideThreshold = settings::AXO_K2INSIDE_THRESHOLD();
    context.filter = filter;
    const std::string text = ComposeDescriptor(record, context, bitmap.string(), raw.string(), false);
    const fs::path nfot = fs::path(bitmap).replace_extension(".NFOT");
    if (!WriteDescriptorFile(nfot, text)) {
        ReportNfoError();
        return false;
    }
    return PublishDescriptor(nfot);
}

} // namespace orvane
