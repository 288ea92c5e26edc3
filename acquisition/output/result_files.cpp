#include "output/result_files.h"

#include "config/folders.h"
#include "config/settings_keys.h"
#include "config/settings_store.h"
#include "dicom/dicom_export.h"
#include "imaging/file_error.h"
#include "imaging/finishing_chain.h"
#include "imaging/grey_bmp.h"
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

// 1. The samples of the working file (a file error when it cannot be read whole).
std::vector<std::uint16_t> ReadWorkingFile(const fs::path& workingPath, int width, int height) {
    std::vector<std::uint16_t> samples(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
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
    return samples;
}

// 2-5. The finishing chain: the display conversion, the display settings (not in
// imaging mode) and the sensor mark chosen by the serial.
FinishedPicture FinishPictureInProcess(const std::uint16_t* samples, const AcquisitionRecord& record,
                                       const ResultStage& stage, const FilterSettings& filter) {
    PicturePtr picture =
        ConvertForDisplay(samples, record.width, record.height, settings::ConvertWith2p10000());
    if (!picture) return {};
    if (!stage.imagingMode) {
        DisplaySettings display;
        display.gammaPercent = filter.gammaPercent;
        display.luminosity = filter.luminosity;
        display.contrast = filter.contrast;
        display.filterLevel = filter.filter;
        display.filterType = filter.filterLevel;
        ApplyDisplaySettings(picture, display);
    }
    return StampSensorMark(std::move(picture), LoadSkinLayer(ChooseMark(record.serial)), kStampText);
}

// 6. The preview under the main window (which removes it later). The whole 24-bit
// picture is made only when a preview is really drawn.
void ShowPreviewUnderWindow(const FinishedPicture& picture, const ResultStage& stage) {
    PicturePtr whole;
    if (ScreenPreviewDraws()) whole = picture.Composed();
    const Picture* shown = whole ? whole.get() : picture.picture.get();
    const PreviewRect& win = stage.window;
    if (const auto rect =
            ShowPreview(shown, (win.left + win.right) / 2, win.bottom, (win.right - win.left) / 2)) {
        if (stage.previewShown) stage.previewShown(rect->left, rect->top, rect->right, rect->bottom);
    }
}

// 8. The bitmap under the next free numbered name; the image encoder's (24-bit) when the
// 8-bit one cannot be made.
fs::path WriteInProcessBitmap(const FinishedPicture& picture, const ResultStage& stage) {
    fs::path bitmap = InProcessBitmapBase(stage.imageFolder, stage.descriptor.patientId);
    UniqueNumberedName(bitmap);
    if (!WriteGreyBmp(*picture.picture, bitmap)) {
        if (const auto encoder = BmpEncoder()) (void)SaveWithEncoder(picture, bitmap, *encoder);
    }
    return bitmap;
}

// 9. The raw file: the working file under the bitmap's name with ".RAW". "LASTACQKII.RAW"
// itself (no working file could be made) is copied, so that it still holds the last
// acquisition.
fs::path MoveWorkingToRaw(const fs::path& workingPath, const fs::path& bitmap) {
    const fs::path raw = fs::path(bitmap).replace_extension(".RAW");
    std::error_code ec;
    if (workingPath.filename() == kLastRawName) {
        fs::copy_file(workingPath, raw, fs::copy_options::overwrite_existing, ec);
    } else if (::rename(workingPath.c_str(), raw.c_str()) != 0) {
        fs::copy_file(workingPath, raw, fs::copy_options::overwrite_existing, ec);
    }
    return raw;
}

// 10-11. The descriptor, written as ".NFOT" and published as ".NFO" when complete.
bool PublishInProcessDescriptor(const AcquisitionRecord& record, const ResultStage& stage,
                                const FilterSettings& filter, const fs::path& bitmap, const fs::path& raw) {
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

    // 6. Hand-off, or the finishing here (from the samples in memory, which the working
    // file holds).
    if (settings::DemoMode() || !StartReconstruction(working, record, stage)) {
        (void)FinishInProcess(working, image.Pixels(), record, stage);
    }
}

bool FinishInProcess(const fs::path& workingPath, const AcquisitionRecord& record, const ResultStage& stage) {
    if (record.width <= 0 || record.height <= 0) return false;
    const std::vector<std::uint16_t> samples = ReadWorkingFile(workingPath, record.width, record.height);
    return FinishInProcess(workingPath, samples.data(), record, stage);
}

bool FinishInProcess(const fs::path& workingPath, const std::uint16_t* samples,
                     const AcquisitionRecord& record, const ResultStage& stage) {
    if (record.width <= 0 || record.height <= 0) return false;
    // The display settings, read now; they also go into the descriptor.
    const FilterSettings filter = CurrentFilterSettings();
    FinishedPicture picture = FinishPictureInProcess(samples, record, stage, filter);
    if (!picture.picture) return false;
    ShowPreviewUnderWindow(picture, stage);
    GiveBitmapResolution(picture);
    const fs::path bitmap = WriteInProcessBitmap(picture, stage);
    picture = {};
    const fs::path raw = MoveWorkingToRaw(workingPath, bitmap);
    if (!PublishInProcessDescriptor(record, stage, filter, bitmap, raw)) return false;
    // After publication: the acquisition is complete in the image folder. The DICOM
    // copy, when the settings ask for it, never touches it.
    fs::path nfo = bitmap;
    nfo.replace_extension(".NFO");
    (void)dicom::ExportDicomForDescriptor(
        nfo, GetIniPath(), settings::ConvertWith2p10000(), [](const std::string& line) { WriteAppLog(line); },
        stage.teeth);
    return true;
}

} // namespace orvane
