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
#include "output/dose_report.h"
#include "output/leftovers.h"
#include "output/pending_descriptor.h"
#include "output/reconstruction_handoff.h"
#include "output/visit_placement.h"
#include "platform/file_io.h"
#include "platform/notify.h"
#include "platform/own_file.h"
#include "platform/replace_file.h"
#include "platform/temp_name.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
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

// 1. The samples of the working file (a file error when it cannot be read whole). A
// working file that is not a file of its own (a symbolic link, or a file with further
// names such as another acquisition's raw file) is never read: one log line, and none.
std::optional<std::vector<std::uint16_t>> ReadWorkingFile(const fs::path& workingPath, int width,
                                                          int height) {
    std::vector<std::uint16_t> samples(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    OwnFileRefusal refusal = OwnFileRefusal::None;
    const int fd = OpenOwnFile(workingPath, O_RDONLY, &refusal);
    if (fd < 0 && refusal != OwnFileRefusal::CannotOpen) {
        WriteAppLog("The working file " + workingPath.string() + " is " + OwnFileRefusalText(refusal, 0) +
                    ", not a file of its own: nothing is made from it.");
        return std::nullopt;
    }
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
    if (stage.preview) whole = picture.Composed();
    const Picture* shown = whole ? whole.get() : picture.picture.get();
    const PreviewRect& win = stage.window;
    if (const auto rect = ShowPreview(stage.preview, shown, (win.left + win.right) / 2, win.bottom,
                                      (win.right - win.left) / 2)) {
        if (stage.previewShown) stage.previewShown(rect->left, rect->top, rect->right, rect->bottom);
    }
}

// 8. The result names: the next numbered bitmap name ("_001", "_002", ...) whose
// bitmap, raw file and published descriptor are all free, so that nothing of an earlier
// acquisition is ever replaced.
fs::path FreeResultName(const ResultStage& stage) {
    const fs::path base = InProcessBitmapBase(stage.imageFolder, stage.descriptor.patientId);
    const std::string stem = fs::path(base).replace_extension().string();
    for (unsigned long i = 1;; ++i) {
        char number[32];
        std::snprintf(number, sizeof number, "_%03lu", i);
        const fs::path candidate(stem + number + base.extension().string());
        bool taken = false;
        for (const char* ext : {".bmp", ".RAW", ".NFO"}) {
            std::error_code ec;
            const auto status = fs::symlink_status(fs::path(candidate).replace_extension(ext), ec);
            taken = taken || (!ec && status.type() != fs::file_type::not_found);
        }
        if (!taken) return candidate;
    }
}

// The bitmap (whole or not at all); the image encoder's (24-bit) when the 8-bit one
// cannot be made.
void WriteInProcessBitmap(const FinishedPicture& picture, const fs::path& bitmap) {
    if (!WriteGreyBmp(*picture.picture, bitmap)) {
        if (const auto encoder = BmpEncoder()) (void)SaveWithEncoder(picture, bitmap, *encoder);
    }
}

// 9. The raw file: the samples under the bitmap's name with ".RAW", whole or not at all,
// never over an existing file (a file error otherwise). They are the working file's
// bytes, written from memory.
void WriteRawFile(const fs::path& raw, const std::uint16_t* samples, const AcquisitionRecord& record) {
    const std::size_t bytes =
        static_cast<std::size_t>(record.width) * static_cast<std::size_t>(record.height) * 2;
    const fs::path temporary = TemporaryNameBeside(raw);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) throw FileError(raw.string(), FileError::Cause::Create, errno);
    bool ok = WriteAll(fd, samples, bytes) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || !RenameNoReplace(temporary, raw)) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throw FileError(raw.string(), ok ? FileError::Cause::Create : FileError::Cause::Write, error);
    }
}

// The working file's name, once its samples are in the raw file: removed when it is a
// file of its own ("LASTACQKII.RAW" stays the last acquisition), else left as it is.
void RemoveWorkingName(const fs::path& workingPath) {
    if (workingPath.empty() || workingPath.filename() == kLastRawName) return;
    struct stat st {};
    if (::lstat(workingPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1)
        ::unlink(workingPath.c_str());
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

    stage.Passed(ResultStep::LastFilesWritten);

    // 5-6. The hand-off: a working file that OrvaneRbld turns into the results. Its name
    // is taken first, its descriptor written next and the samples go in last, so that a
    // complete working file always has a descriptor naming it. In demo mode, or without
    // OrvaneRbld, the results are made here from the samples in memory (the working
    // file would only be renamed to the raw file).
    // The acquisition's place in its visit's study, and whether it comes from the
    // simulator, for its DICOM copy.
    const ResultStage placed = PlacedInVisit(stage);
    if (!settings::DemoMode() && RebuildProgramPresent(placed)) {
        fs::path working = lastRaw;
        if (const auto name = CreateWorkingName(folder)) {
            working = *name;
            placed.Passed(ResultStep::WorkingNameTaken);
        }
        if (StartReconstruction(working, record, placed, image.Pixels())) return;
    }
    (void)FinishInProcess(fs::path(), image.Pixels(), record, placed);
}

bool FinishInProcess(const fs::path& workingPath, const AcquisitionRecord& record, const ResultStage& stage) {
    if (record.width <= 0 || record.height <= 0) return false;
    const auto samples = ReadWorkingFile(workingPath, record.width, record.height);
    if (!samples) return false;
    return FinishInProcess(workingPath, samples->data(), record, stage);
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

    // 8-11. The descriptor first (as ".NFOT", naming the bitmap and the raw file), then
    // the bitmap and the raw file, each whole or not at all; the descriptor is published
    // as ".NFO" only when both are there. A stop in between leaves a ".NFOT" that the
    // next start publishes (both files there) or removes with what it names.
    const fs::path bitmap = FreeResultName(stage);
    const fs::path raw = fs::path(bitmap).replace_extension(".RAW");
    DescriptorContext context = stage.descriptor;
    context.insideThreshold = settings::AXO_K2INSIDE_THRESHOLD();
    context.filter = filter;
    const std::string text = ComposeDescriptor(record, context, bitmap.string(), raw.string(), false);
    std::optional<PendingDescriptor> pending =
        PendingDescriptor::Write(fs::path(bitmap).replace_extension(".NFOT"), text);
    if (!pending) {
        // The files are still made: nothing of the exposure is lost.
        ReportNfoError();
        WriteInProcessBitmap(picture, bitmap);
        WriteRawFile(raw, samples, record);
        RemoveWorkingName(workingPath);
        return false;
    }
    stage.Passed(ResultStep::InProcessDescriptorWritten);
    try {
        WriteInProcessBitmap(picture, bitmap);
        picture = {};
        stage.Passed(ResultStep::BitmapWritten);
        WriteRawFile(raw, samples, record);
        stage.Passed(ResultStep::RawFileWritten);
    } catch (const FileError&) {
        // The files already written stay; no descriptor names an incomplete acquisition.
        pending->Remove();
        throw;
    }
    RemoveWorkingName(workingPath);
    if (!pending->Publish()) {
        pending->Remove();
        ReportNfoError();
        return false;
    }
    stage.Passed(ResultStep::Published);
    // After publication: the acquisition is complete in the image folder. The DICOM
    // copy, when the settings ask for it, never touches it.
    (void)dicom::ExportDicomForDescriptor(
        pending->Path(), GetIniPath(), settings::ConvertWith2p10000(),
        [](const std::string& line) { WriteAppLog(line); }, DicomContextOf(stage));
    return true;
}

} // namespace orvane
