#include "rebuild_run.h"

#include "handoff_descriptor.h"
#include "imaging/finishing_chain.h"
#include "imaging/grey_bmp.h"
#include "platform/copy_content.h"
#include "platform/error_text.h"
#include "platform/fd.h"
#include "platform/file_io.h"
#include "platform/own_file.h"
#include "platform/replace_file.h"
#include "platform/run_temps.h"
#include "platform/same_file.h"
#include "platform/sync_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <new>
#include <optional>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {
namespace fs = std::filesystem;

namespace {

constexpr const char* kExtraBitmapName = "LASTACQK2.raw.bmp";
constexpr const char* kLastRawName = "LASTACQKII.RAW";
constexpr const char* kHandoffExtension = ".NFOT";

fs::path FolderOf(const fs::path& file) {
    return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

bool Exists(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

// True when the file exists and may not be written: by its permissions for this process,
// or because it has no write permission bit at all (the read-only attribute).
bool ReadOnly(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return false;
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(file.c_str(), W_OK) != 0;
}

// Results put in place by this run, removed again when the run fails before the
// descriptor that names them is published.
class PlacedResults {
public:
    PlacedResults() = default;
    PlacedResults(const PlacedResults&) = delete;
    PlacedResults& operator=(const PlacedResults&) = delete;
    ~PlacedResults() {
        if (!published_)
            for (const fs::path& p : paths_) ::unlink(p.c_str());
    }
    void Add(const fs::path& p) { paths_.push_back(p); }
    void Published() { published_ = true; }

private:
    std::vector<fs::path> paths_;
    bool published_ = false;
};

// How putting a result in place ended.
enum class Placed { Done, Taken, Failed };

// Puts the temporary file `temp` in place as `target`, never over an existing file; a
// file already there that holds exactly the same bytes (left by an earlier run of the
// same hand-off) is taken as it is.
Placed PlaceTemp(const fs::path& temp, const fs::path& target, RunTemps& temps, PlacedResults& placed) {
    if (RenameNoReplace(temp, target)) {
        temps.Keep(temp);
        placed.Add(target);
        return Placed::Done;
    }
    if (errno != EEXIST) return Placed::Failed;
    return SameContent(target, temp) ? Placed::Done : Placed::Taken;
}

// The raw file the descriptor names, checked, and kept open and locked for the rest of
// the run: a second run on the same acquisition finds it in use. Its samples are read a
// part at a time when they are needed (ReadRows), not held whole.
struct RawRead {
    Fd fd;
    struct stat st {};
    int width = 0;
    int height = 0;
    std::string failedItem;
    int error = 0;
    std::string logLine; // why the file was refused, when the report alone does not say
};

// `rawPath` is the result raw file: a run that was stopped may have given the working
// file that second name already.
RawRead CheckFile16(const HandoffFields& fields, const fs::path& rawPath) {
    RawRead r;
    const auto fail = [&r](std::string item, int error) {
        r.failedItem = std::move(item);
        r.error = error;
        return std::move(r);
    };
    // The working file becomes the result raw file: a link in its place, or a file with
    // other names (another acquisition's raw file), is never taken, so that no two
    // acquisitions share a file.
    OwnFileRefusal refusal = OwnFileRefusal::None;
    r.fd = Fd(OpenOwnFile(fields.file16, O_RDWR, &refusal, rawPath));
    if (r.fd.get() < 0) {
        if (refusal == OwnFileRefusal::CannotOpen)
            return fail("ReadFile 16", error_text::CodeFromErrno(errno));
        if (refusal != OwnFileRefusal::NotRegular)
            r.logLine =
                fields.file16 + ": " + OwnFileRefusalText(refusal, 0) + ", not a file of its own: not read";
        return fail("ReadFile 16", kErrorAccessDenied);
    }
    if (::fstat(r.fd.get(), &r.st) != 0) return fail("ReadFile 16", error_text::CodeFromErrno(errno));
    if (::flock(r.fd.get(), LOCK_EX | LOCK_NB) != 0) return fail("ReadFile 16", kErrorSharingViolation);
    const std::int64_t size = r.st.st_size;
    if (size <= 10239) return fail("ReadFile 16", kErrorInvalidData);
    if (size > kMaxFile16Bytes) return fail("ReadFile 16", kErrorNotEnoughMemory);

    // Width and height are outside input: only positive sizes whose samples fill the
    // file exactly are taken, computed without overflow.
    r.width = fields.width;
    r.height = fields.height;
    const std::int64_t expected =
        (r.width > 0 && r.height > 0) ? std::int64_t(r.width) * std::int64_t(r.height) * 2 : -1;
    if (expected != size) return fail("Size of file 16", kErrorSuccess);
    return r;
}

// Reads `size` bytes from the start of the file; the report's error code when they
// cannot all be read (0 when they were).
int ReadFully(int fd, void* into, std::size_t size, off_t at) {
    auto* p = static_cast<char*>(into);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, p + done, size - done, at + off_t(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return error_text::CodeFromErrno(errno);
        }
        if (n == 0) return kErrorInvalidData;
        done += static_cast<std::size_t>(n);
    }
    return kErrorSuccess;
}

// Reads the samples a few rows at a time, handing each part to part(samples, firstRow,
// rows): the picture is made without the whole file in memory. The report's error code
// when the file cannot be read whole (0 when it was).
template <class Part> int ReadRows(const RawRead& raw, Part&& part) {
    constexpr std::size_t kPartBytes = 96 * 1024;
    const std::size_t rowBytes = static_cast<std::size_t>(raw.width) * 2;
    const int rowsPerPart = static_cast<int>(std::max<std::size_t>(1, kPartBytes / rowBytes));
    std::vector<std::uint16_t> buffer(static_cast<std::size_t>(rowsPerPart) *
                                      static_cast<std::size_t>(raw.width));
    for (int first = 0; first < raw.height; first += rowsPerPart) {
        const int rows = std::min(rowsPerPart, raw.height - first);
        const int error = ReadFully(raw.fd.get(), buffer.data(), static_cast<std::size_t>(rows) * rowBytes,
                                    off_t(first) * off_t(rowBytes));
        if (error != kErrorSuccess) return error;
        part(buffer.data(), first, rows);
    }
    return kErrorSuccess;
}

bool HasHandoffName(const fs::path& descriptor) {
    const std::string name = descriptor.filename().string();
    const std::size_t n = std::strlen(kHandoffExtension);
    return name.size() > n && strcasecmp(name.c_str() + name.size() - n, kHandoffExtension) == 0;
}

bool IsLastRaw(const fs::path& file) {
    return strcasecmp(file.filename().c_str(), kLastRawName) == 0;
}

// One run, as a sequence of steps; a step that returns false has reported why (or
// found nothing to do), and the run ends there. Whatever the run created and did not
// publish goes when the object does (temporary files, results put in place).
class Rebuild {
public:
    Rebuild(const RebuildSettings& settings, RebuildHooks& hooks) : settings_(settings), hooks_(hooks) {}

    RebuildOutcome Run() {
        hooks_.Passed(RebuildStep::Parsed);
        if (!CheckArguments()) return argumentsOutcome_;
        if (!TakeHandOff() || !CheckResultNames() || !ReadRaw() || !FinishPicture() || !WriteResults() ||
            !PlaceResults() || !Publish())
            return finishedEarlier_ ? RebuildOutcome::Published : RebuildOutcome::Failed;
        AfterPublication();
        EndRun();
        return RebuildOutcome::Published;
    }

private:
    bool Report(const std::string& item, int error) {
        if (hooks_.report) hooks_.report(FormatRebuildReport(item, error));
        return false;
    }
    bool ReportText(const std::string& text) {
        if (hooks_.report) hooks_.report(text);
        return false;
    }
    void Log(const std::string& line) {
        if (hooks_.log) hooks_.log(line);
    }
    void ShowPreview(const Picture& picture) {
        if (preview_)
            previewShown_ = hooks_.showPreview(picture, settings_.tx, settings_.ty) || previewShown_;
    }

    bool CheckArguments();
    bool TakeHandOff();
    bool CheckResultNames();
    bool ReadRaw();
    bool FinishPicture();
    bool WriteResults();
    void WriteBitmapByEncoder();
    bool PlaceResults();
    bool Publish();
    void AfterPublication();
    void WriteExtraBitmap();
    void EndRun();
    // An earlier run published this hand-off (the ".NFO" is its completion) and was
    // stopped before it removed the working file and the ".NFOT": removes them now.
    bool FinishEarlierPublication(const std::string& handedOver, const fs::path& file16);

    const RebuildSettings& settings_;
    RebuildHooks& hooks_;

    // The hand-off and the names of its results.
    fs::path descriptor_;
    std::string handedOver_; // the descriptor's bytes
    HandoffFields fields_;
    fs::path file16_;
    fs::path folder_;
    fs::path published_;
    fs::path bitmap_;
    fs::path rawPath_;
    fs::path extra_;
    struct stat descriptorStat_ {};
    // The descriptor stays locked while this run works on it: a second run, or the
    // acquisition program looking for unfinished hand-offs, sees that it has an owner.
    Fd descriptorLock_;
    RawRead raw_;
    std::optional<DisplayConversion> conversion_;
    std::vector<std::uint16_t> turned_; // the samples the dialog turns ("/PW" only)

    // The picture and where it is shown.
    FinishedPicture finished_;
    int width_ = 0;
    int height_ = 0;
    bool keepTurn_ = false;
    bool preview_ = false;
    bool previewShown_ = false;

    // What this run writes; the placed results go first when the run fails, then the
    // temporary files.
    RunTemps temps_;
    PlacedResults placed_;
    std::optional<fs::path> bitmapTemp_;
    std::optional<fs::path> rawTemp_;
    bool removeWorking_ = false;
    // Why CheckArguments ended the run; whether TakeHandOff found the publication done.
    RebuildOutcome argumentsOutcome_ = RebuildOutcome::BadArguments;
    bool finishedEarlier_ = false;
};

bool Rebuild::FinishEarlierPublication(const std::string& handedOver, const fs::path& file16) {
    const RegularFileBytes nfo = ReadRegularFile(published_, kMaxDescriptorBytes);
    if (!nfo.bytes || !IsCompletionOf(*nfo.bytes, handedOver, bitmap_.string(), rawPath_.string()))
        return false;
    std::error_code ec;
    if (!fs::is_regular_file(bitmap_, ec) || !fs::is_regular_file(rawPath_, ec)) return false;
    if (!IsLastRaw(file16) && !SamePath(file16, rawPath_)) ::unlink(file16.c_str());
    ::unlink(descriptor_.c_str());
    SyncFolder(FolderOf(file16));
    SyncFolder(FolderOf(descriptor_));
    return true;
}

// The mode and the descriptor argument.
bool Rebuild::CheckArguments() {
    if (!settings_.hasDescriptor) return Report("invalid /N:", kErrorBadArguments);
    if (settings_.mode == RebuildSettings::kNoMode) return Report("invalid mode", kErrorBadArguments);
    argumentsOutcome_ = RebuildOutcome::NothingAsked;
    return settings_.mode != RebuildSettings::kNothing;
}

// The descriptor read, locked and its fields taken.
bool Rebuild::TakeHandOff() {
    // Only a hand-off descriptor is taken: its published name is its own without the
    // last character, which for any other name could be anybody's file.
    descriptor_ = settings_.descriptorPath;
    if (!HasHandoffName(descriptor_)) return Report(settings_.descriptorPath, kErrorInvalidName);
    RegularFileBytes handoff = ReadRegularFile(descriptor_, kMaxDescriptorBytes);
    if (!handoff.bytes) {
        if (!(handoff.refusal == FileRefusal::CannotOpen && handoff.error == ENOENT))
            Log(settings_.descriptorPath + ": " +
                RefusalText(handoff.refusal, handoff.error, kMaxDescriptorBytes) + ", not read");
        int code = kErrorFileNotFound;
        if (handoff.refusal == FileRefusal::TooLarge) code = kErrorInvalidData;
        if (handoff.refusal == FileRefusal::CannotOpen || handoff.refusal == FileRefusal::CannotRead)
            code = error_text::CodeFromErrno(handoff.error);
        return Report(settings_.descriptorPath, code);
    }
    handedOver_ = std::move(*handoff.bytes);
    descriptorLock_ = Fd(OpenRegularFile(descriptor_, O_RDONLY));
    if (descriptorLock_.get() < 0) return Report(settings_.descriptorPath, error_text::CodeFromErrno(errno));
    if (::flock(descriptorLock_.get(), LOCK_EX | LOCK_NB) != 0)
        return Report(settings_.descriptorPath, kErrorSharingViolation);
    fields_ = ReadHandoffFields(handedOver_);
    if (fields_.file16.empty()) return Report("GetPrivateProfileString", kErrorFileNotFound);
    file16_ = fields_.file16;
    folder_ = FolderOf(descriptor_);
    std::string published = descriptor_.string();
    published.pop_back();
    published_ = published;
    bitmap_ = fs::path(descriptor_).replace_extension(".bmp");
    rawPath_ = fs::path(file16_).replace_extension(".raw");
    extra_ = folder_ / kExtraBitmapName;
    return true;
}

// The results' names are free (or hold an earlier run's publication of this hand-off),
// the inputs are not outputs, and the descriptor may be completed.
bool Rebuild::CheckResultNames() {
    if (Exists(published_)) {
        if (FinishEarlierPublication(handedOver_, file16_)) {
            finishedEarlier_ = true;
            return false;
        }
        return Report(published_.string(), kErrorAlreadyExists);
    }
    if (!Exists(file16_)) return Report(fields_.file16, kErrorFileNotFound);

    // Inputs and outputs must be different files, and the outputs different names. The
    // result raw file alone may already be a second name (hard link) of the working
    // file: that is how this routine puts it in place, and a stopped run leaves it so.
    if (SameFile(file16_, descriptor_) || SameFile(file16_, published_) || SameFile(file16_, bitmap_) ||
        SameFile(file16_, extra_) || SamePath(file16_, rawPath_))
        return Report(fields_.file16, kErrorInvalidParameter);
    if (SameFile(descriptor_, bitmap_) || SameFile(descriptor_, rawPath_) || SameFile(descriptor_, extra_) ||
        SamePath(bitmap_, extra_))
        return Report(settings_.descriptorPath, kErrorInvalidParameter);
    // The completed descriptor must name the results exactly (a name that the text
    // cannot carry, such as one with a line break, would name another file).
    const std::string probe = CompleteDescriptor(handedOver_, 1, 1, bitmap_.string(), rawPath_.string());
    if (AcquisitionValue(probe, "File8") != bitmap_.string() ||
        AcquisitionValue(probe, "File16") != rawPath_.string())
        return Report(settings_.descriptorPath, kErrorInvalidName);
    // A descriptor that may not be rewritten is never published incomplete.
    if (ReadOnly(descriptor_)) return ReportText(kNfoFileError);
    if (::stat(descriptor_.c_str(), &descriptorStat_) != 0) return ReportText(kNfoFileError);
    return true;
}

// The raw file checked and read whole once: the samples are counted for the display
// window on the way.
bool Rebuild::ReadRaw() {
    raw_ = CheckFile16(fields_, rawPath_);
    if (!raw_.logLine.empty()) Log(raw_.logLine);
    if (!raw_.failedItem.empty()) return Report(raw_.failedItem, raw_.error);
    width_ = raw_.width;
    height_ = raw_.height;
    removeWorking_ = !IsLastRaw(file16_);
    conversion_.emplace(width_, height_, settings_.percentile);
    const int error = ReadRows(
        raw_, [this](const std::uint16_t* samples, int, int rows) { conversion_->Count(samples, rows); });
    if (error != kErrorSuccess) return Report("ReadFile 16", error);
    hooks_.Passed(RebuildStep::Read16);
    return true;
}

// The finishing chain: conversion, display settings ("/rf" only), the orientation
// dialog, the "KAVRO" stamp; the preview after the conversion and after the stamp.
bool Rebuild::FinishPicture() {
    PicturePtr picture = conversion_->MakePicture();
    if (!picture) return Report("MakeGreyBitmap", kErrorNotEnoughMemory);
    const int error = ReadRows(raw_, [&](const std::uint16_t* samples, int first, int rows) {
        conversion_->Convert(samples, first, rows, *picture);
    });
    if (error != kErrorSuccess) return Report("ReadFile 16", error);
    hooks_.Passed(RebuildStep::Converted);

    preview_ = settings_.AnchorGiven() && !settings_.showWindow && hooks_.showPreview;
    ShowPreview(*picture);

    if (settings_.mode == RebuildSettings::kFiltered) {
        DisplaySettings display;
        display.gammaPercent = settings_.gammaPercent;
        display.luminosity = settings_.luminosity;
        display.contrast = settings_.contrast;
        display.filterLevel = settings_.filterLevel;
        display.filterType = settings_.filterType;
        ApplyDisplaySettings(picture, display);
    }
    hooks_.Passed(RebuildStep::Processed);

    // The dialog turns the picture and the samples together; only after OK does the
    // result raw file take the turned samples (else it is the working file as it is).
    // Without "/PW" the dialog closes itself before it is shown: it is given no samples
    // and its answer is Cancel.
    if (settings_.showWindow) {
        turned_.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
        const int readError = ReadFully(raw_.fd.get(), turned_.data(), turned_.size() * 2, 0);
        if (readError != kErrorSuccess) return Report("ReadFile 16", readError);
    }
    int turnedWidth = width_;
    int turnedHeight = height_;
    if (hooks_.runDialog && hooks_.runDialog(picture, turned_, turnedWidth, turnedHeight) &&
        settings_.showWindow) {
        keepTurn_ = true;
        width_ = picture->Width();
        height_ = picture->Height();
    }
    if (!keepTurn_) turned_ = {};
    hooks_.Passed(RebuildStep::DialogDone);

    finished_ = StampProductText(std::move(picture));
    GiveBitmapResolution(finished_);
    hooks_.Passed(RebuildStep::Stamped);
    if (preview_) {
        if (const PicturePtr whole = finished_.Composed()) ShowPreview(*whole);
    }
    return true;
}

// The 8-bit bitmap (or, when it cannot be made, the encoder's 24-bit one) and, when the
// raw file is not the working file itself, the raw file, under temporary names.
bool Rebuild::WriteResults() {
    try {
        bitmapTemp_ =
            temps_.WriteWith(folder_, [&](int fd) { return WriteGreyBmpFile(fd, *finished_.picture); });
    } catch (const std::bad_alloc&) {
        WriteBitmapByEncoder();
    }
    // No descriptor is published naming a bitmap that is not there.
    if (!bitmapTemp_) return Report(bitmap_.string(), error_text::CodeFromErrno(errno));

    if (keepTurn_) {
        rawTemp_ = temps_.Write(FolderOf(rawPath_), turned_.data(), turned_.size() * 2);
    } else if (!removeWorking_) {
        // "LASTACQKII.RAW" is kept as the last acquisition, so the result is a copy.
        rawTemp_ =
            temps_.WriteWith(FolderOf(rawPath_), [&](int fd) { return CopyContent(raw_.fd.get(), fd); });
    }
    if ((keepTurn_ || !removeWorking_) && !rawTemp_)
        return Report(rawPath_.string(), error_text::CodeFromErrno(errno));
    hooks_.Passed(RebuildStep::Written);
    return true;
}

// The bitmap saved by the image encoder (24-bit) when memory for the 8-bit one ran out;
// none (errno tells why) when that fails too.
void Rebuild::WriteBitmapByEncoder() {
    const std::optional<ImageEncoder> encoder = BmpEncoder();
    if (!encoder) {
        errno = ENOMEM;
        return;
    }
    Fd fd;
    bitmapTemp_ = temps_.Create(folder_, fd);
    fd.Close();
    if (!bitmapTemp_) return;
    std::error_code ec;
    if (!SaveWithEncoder(finished_, *bitmapTemp_, *encoder) || fs::file_size(*bitmapTemp_, ec) == 0 || ec) {
        temps_.Discard(*bitmapTemp_);
        bitmapTemp_.reset();
        errno = EIO;
    }
}

// The result raw file appears beside the working file (a second name of it, or the
// copy), then the bitmap; the working file keeps its name until the descriptor that
// names the results is published.
bool Rebuild::PlaceResults() {
    Placed rawPlaced = Placed::Failed;
    if (rawTemp_) {
        rawPlaced = PlaceTemp(*rawTemp_, rawPath_, temps_, placed_);
    } else if (LinkOpenFile(raw_.fd.get(), rawPath_)) {
        // The file read and checked itself, whatever its first name holds by now.
        placed_.Add(rawPath_);
        rawPlaced = Placed::Done;
    } else if (errno == EEXIST) {
        struct stat st {};
        const bool sameInode =
            ::lstat(rawPath_.c_str(), &st) == 0 && st.st_dev == raw_.st.st_dev && st.st_ino == raw_.st.st_ino;
        rawPlaced = sameInode || SameBytes(rawPath_, raw_.fd.get()) ? Placed::Done : Placed::Taken;
    } else {
        // A file system without hard links: a copy.
        rawTemp_ =
            temps_.WriteWith(FolderOf(rawPath_), [&](int fd) { return CopyContent(raw_.fd.get(), fd); });
        if (rawTemp_) rawPlaced = PlaceTemp(*rawTemp_, rawPath_, temps_, placed_);
    }
    if (rawPlaced == Placed::Taken) return Report(rawPath_.string(), kErrorAlreadyExists);
    if (rawPlaced == Placed::Failed) return Report(rawPath_.string(), error_text::CodeFromErrno(errno));
    SyncFolder(FolderOf(rawPath_));
    hooks_.Passed(RebuildStep::RawInPlace);

    const Placed bitmapPlaced = PlaceTemp(*bitmapTemp_, bitmap_, temps_, placed_);
    if (bitmapPlaced == Placed::Taken) return Report(bitmap_.string(), kErrorAlreadyExists);
    if (bitmapPlaced == Placed::Failed) return Report(bitmap_.string(), error_text::CodeFromErrno(errno));
    hooks_.Passed(RebuildStep::BitmapInPlace);
    return true;
}

// The completed descriptor, published in one step under its final name.
bool Rebuild::Publish() {
    const std::string completed =
        CompleteDescriptor(handedOver_, width_, height_, bitmap_.string(), rawPath_.string());
    const std::optional<fs::path> nfoTemp =
        temps_.Write(folder_, completed.data(), completed.size(), descriptorStat_.st_mode & 07777);
    if (!nfoTemp) return ReportText(kNfoFileError);
    hooks_.Passed(RebuildStep::DescriptorWritten);
    if (!RenameNoReplace(*nfoTemp, published_)) {
        if (errno == EEXIST) return Report(published_.string(), kErrorAlreadyExists);
        return ReportText(kNfoFileError);
    }
    temps_.Keep(*nfoTemp);
    placed_.Published();
    SyncFolder(folder_);
    hooks_.Passed(RebuildStep::Published);
    return true;
}

// After publication: what is done with a published acquisition goes here, after the
// hand-off names are gone. The working file (when its name is still the file read)
// goes first, then the ".NFOT" (a run stopped in between finishes the removal); then
// the extra 24-bit copy.
void Rebuild::AfterPublication() {
    struct stat now {};
    if (removeWorking_ && ::lstat(file16_.c_str(), &now) == 0 && now.st_dev == raw_.st.st_dev &&
        now.st_ino == raw_.st.st_ino)
        ::unlink(file16_.c_str());
    hooks_.Passed(RebuildStep::WorkingRemoved);
    ::unlink(descriptor_.c_str());
    SyncFolder(FolderOf(file16_));
    SyncFolder(folder_);
    hooks_.Passed(RebuildStep::HandoffRemoved);

    WriteExtraBitmap();
    hooks_.Passed(RebuildStep::ExtraBitmap);

    // The DICOM copy, when the settings ask for it; it never touches what is published.
    // Its window is the one the bitmap was converted with.
    dicom::DicomContext dicomContext = settings_.Dicom();
    dicomContext.window = conversion_->Window();
    if (hooks_.exportDicom) hooks_.exportDicom(published_, dicomContext);
}

// "LASTACQK2.raw.bmp", the 24-bit copy for tools that read the last picture, replaced
// each time, but only when it is a file (or a link): a node of another kind under that
// name is left alone.
void Rebuild::WriteExtraBitmap() {
    if (!BmpEncoder()) return;
    Fd fd;
    const std::optional<fs::path> extraTemp = temps_.Create(folder_, fd);
    if (!extraTemp) return;
    const bool written = WriteEncoderBmpFile(fd.get(), finished_);
    if (!fd.Close() || !written) return temps_.Discard(*extraTemp);
    struct stat st {};
    const bool free = ::lstat(extra_.c_str(), &st) != 0 && errno == ENOENT;
    if ((free || S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) &&
        ::rename(extraTemp->c_str(), extra_.c_str()) == 0)
        temps_.Keep(*extraTemp);
}

void Rebuild::EndRun() {
    if (hooks_.beep) hooks_.beep();
    if (settings_.AnchorGiven() && previewShown_) {
        if (hooks_.sleepMs) hooks_.sleepMs(5000);
        if (hooks_.erasePreview) hooks_.erasePreview();
    }
}

} // namespace

std::string FormatRebuildReport(const std::string& item, int error) {
    std::string text = error_text::SystemMessage(error);
    if (text.empty() && error == kErrorBadArguments) text = "One or more arguments are not correct.";
    return item + " failed with error " + std::to_string(error) + " : " + text;
}

RebuildOutcome RunRebuild(const RebuildSettings& settings, RebuildHooks& hooks) {
    // Memory running out anywhere ends the run through the same cleanup as any failure.
    try {
        return Rebuild(settings, hooks).Run();
    } catch (const std::bad_alloc&) {
        if (hooks.report) hooks.report(FormatRebuildReport(settings.descriptorPath, kErrorNotEnoughMemory));
    }
    return RebuildOutcome::Failed;
}

} // namespace orvane
