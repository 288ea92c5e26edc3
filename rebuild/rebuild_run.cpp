#include "rebuild_run.h"

#include "handoff_descriptor.h"
#include "imaging/display_conversion.h"
#include "imaging/gaussian_sharpen.h"
#include "imaging/grey_bmp.h"
#include "imaging/grey_dib.h"
#include "imaging/point_operations.h"
#include "imaging/screen_preview.h"
#include "imaging/stamping.h"
#include "platform/error_text.h"
#include "platform/file_io.h"
#include "platform/replace_file.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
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
// A bitmap made by the image encoder is read back to compare it with an earlier one;
// a 24-bit bitmap of the largest raw file taken stays far below this.
constexpr std::size_t kMaxBitmapBytes = std::size_t(1) << 30;

// Closes a descriptor on every way out.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    void Reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd_ = -1;
};

fs::path FolderOf(const fs::path& file) {
    return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

void SyncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

bool Exists(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

// The same path once folders and links are resolved.
bool SamePath(const fs::path& a, const fs::path& b) {
    if (a.lexically_normal() == b.lexically_normal()) return true;
    std::error_code ea, eb;
    const fs::path ca = fs::weakly_canonical(fs::absolute(a, ea), ea);
    const fs::path cb = fs::weakly_canonical(fs::absolute(b, eb), eb);
    return !ea && !eb && ca == cb;
}

// Two names of one file: the same path, or the same device and inode.
bool SameFile(const fs::path& a, const fs::path& b) {
    if (SamePath(a, b)) return true;
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// True when the file exists and may not be written: by its permissions for this process,
// or because it has no write permission bit at all (the read-only attribute).
bool ReadOnly(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return false;
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(file.c_str(), W_OK) != 0;
}

// True when `file` is a regular file holding exactly these bytes.
bool Holds(const fs::path& file, const void* data, std::size_t size) {
    Fd fd(OpenRegularFile(file, O_RDONLY));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || static_cast<std::uint64_t>(st.st_size) != size)
        return false;
    const auto* expected = static_cast<const char*>(data);
    std::vector<char> buffer(std::size_t(1) << 16);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd.get(), buffer.data(), std::min(buffer.size(), size - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || std::memcmp(buffer.data(), expected + done, static_cast<std::size_t>(n)) != 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    char extra = 0;
    return ::read(fd.get(), &extra, 1) == 0;
}

// The temporary files of one run: each is removed when the run ends unless it has
// become a result in the meantime.
class RunTemps {
public:
    RunTemps() = default;
    RunTemps(const RunTemps&) = delete;
    RunTemps& operator=(const RunTemps&) = delete;
    ~RunTemps() {
        for (const fs::path& p : paths_) ::unlink(p.c_str());
    }

    // A new, empty file in `folder`, open for writing, under the short temporary name
    // that carries our process id (a name left by an earlier process with the same id
    // is passed over).
    std::optional<fs::path> Create(const fs::path& folder, Fd& fd) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const fs::path p = TemporaryNameBeside(folder / "result");
            const int f = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
            if (f >= 0) {
                fd = Fd(f);
                paths_.push_back(p);
                return p;
            }
            if (errno != EEXIST) return std::nullopt;
        }
        errno = EEXIST;
        return std::nullopt;
    }

    // A temporary file holding `bytes`, flushed to disk; `mode` when given.
    std::optional<fs::path> Write(const fs::path& folder, const void* bytes, std::size_t size,
                                  std::optional<mode_t> mode = std::nullopt) {
        Fd fd;
        const std::optional<fs::path> p = Create(folder, fd);
        if (!p) return std::nullopt;
        bool ok = WriteAll(fd.get(), bytes, size);
        if (ok && mode) ok = ::fchmod(fd.get(), *mode) == 0;
        ok = ok && ::fsync(fd.get()) == 0;
        const int error = errno;
        ok = fd.Close() && ok;
        if (!ok) {
            Discard(*p);
            errno = error;
            return std::nullopt;
        }
        return p;
    }

    // The file has been renamed to a result: nothing to remove any more.
    void Keep(const fs::path& p) { std::erase(paths_, p); }
    void Discard(const fs::path& p) {
        ::unlink(p.c_str());
        Keep(p);
    }

private:
    std::vector<fs::path> paths_;
};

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
// file already there that holds exactly `bytes` (left by an earlier run of the same
// hand-off) is taken as it is.
Placed PlaceTemp(const fs::path& temp, const fs::path& target, const void* bytes, std::size_t size,
                 RunTemps& temps, PlacedResults& placed) {
    if (RenameNoReplace(temp, target)) {
        temps.Keep(temp);
        placed.Add(target);
        return Placed::Done;
    }
    if (errno != EEXIST) return Placed::Failed;
    return Holds(target, bytes, size) ? Placed::Done : Placed::Taken;
}

// The raw file the descriptor names, read and checked, and kept open and locked for
// the rest of the run: a second run on the same acquisition finds it in use.
struct RawRead {
    Fd fd;
    struct stat st {};
    std::vector<std::uint16_t> samples;
    int width = 0;
    int height = 0;
    std::string failedItem;
    int error = 0;
};

RawRead ReadFile16(const HandoffFields& fields) {
    RawRead r;
    const auto fail = [&r](std::string item, int error) {
        r.failedItem = std::move(item);
        r.error = error;
        return std::move(r);
    };
    FileRefusal refusal = FileRefusal::None;
    r.fd = Fd(OpenRegularFile(fields.file16, O_RDWR, &refusal));
    if (r.fd.get() < 0) {
        return fail("ReadFile 16", refusal == FileRefusal::NotRegular ? kErrorAccessDenied
                                                                      : error_text::CodeFromErrno(errno));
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

    r.samples.resize(static_cast<std::size_t>(size / 2));
    auto* p = reinterpret_cast<char*>(r.samples.data());
    std::size_t done = 0;
    while (done < static_cast<std::size_t>(size)) {
        const ssize_t n = ::read(r.fd.get(), p + done, static_cast<std::size_t>(size) - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("ReadFile 16", error_text::CodeFromErrno(errno));
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    if (done != static_cast<std::size_t>(size)) return fail("ReadFile 16", kErrorInvalidData);
    return r;
}

void Replace(PicturePtr& picture, PicturePtr result) {
    if (result) picture = std::move(result);
}

bool HasHandoffName(const fs::path& descriptor) {
    const std::string name = descriptor.filename().string();
    const std::size_t n = std::strlen(kHandoffExtension);
    return name.size() > n && strcasecmp(name.c_str() + name.size() - n, kHandoffExtension) == 0;
}

bool IsLastRaw(const fs::path& file) {
    return strcasecmp(file.filename().c_str(), kLastRawName) == 0;
}

// The parts of one run that the failure paths share.
class Rebuild {
public:
    Rebuild(const RebuildSettings& settings, RebuildHooks& hooks) : settings_(settings), hooks_(hooks) {}
    void Run();

private:
    void Report(const std::string& item, int error) {
        if (hooks_.report) hooks_.report(FormatRebuildReport(item, error));
    }
    void ReportText(const std::string& text) {
        if (hooks_.report) hooks_.report(text);
    }
    void Log(const std::string& line) {
        if (hooks_.log) hooks_.log(line);
    }
    // An earlier run published this hand-off (the ".NFO" is its completion) and was
    // stopped before it removed the working file and the ".NFOT": removes them now.
    bool FinishEarlierPublication(const std::string& handedOver, const fs::path& file16);

    const RebuildSettings& settings_;
    RebuildHooks& hooks_;
    fs::path descriptor_;
    fs::path published_;
    fs::path bitmap_;
    fs::path rawPath_;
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

void Rebuild::Run() {
    AbortPoint(RebuildStep::Parsed);
    if (!settings_.hasDescriptor) return Report("invalid /N:", kErrorBadArguments);
    if (settings_.mode == RebuildSettings::kNoMode) return Report("invalid mode", kErrorBadArguments);
    if (settings_.mode == RebuildSettings::kNothing) return;

    // Only a hand-off descriptor is taken: its published name is its own without the
    // last character, which for any other name could be anybody's file.
    descriptor_ = settings_.descriptorPath;
    if (!HasHandoffName(descriptor_)) return Report(settings_.descriptorPath, kErrorInvalidName);
    const RegularFileBytes handoff = ReadRegularFile(descriptor_, kMaxDescriptorBytes);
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
    // The descriptor stays locked while this run works on it: a second run, or the
    // acquisition program looking for unfinished hand-offs, sees that it has an owner.
    const Fd descriptorLock(OpenRegularFile(descriptor_, O_RDONLY));
    if (descriptorLock.get() < 0) return Report(settings_.descriptorPath, error_text::CodeFromErrno(errno));
    if (::flock(descriptorLock.get(), LOCK_EX | LOCK_NB) != 0)
        return Report(settings_.descriptorPath, kErrorSharingViolation);
    const HandoffFields fields = ReadHandoffFields(*handoff.bytes);
    if (fields.file16.empty()) return Report("GetPrivateProfileString", kErrorFileNotFound);
    const fs::path file16 = fields.file16;
    const fs::path folder = FolderOf(descriptor_);
    std::string published = descriptor_.string();
    published.pop_back();
    published_ = published;
    bitmap_ = fs::path(descriptor_).replace_extension(".bmp");
    rawPath_ = fs::path(file16).replace_extension(".raw");
    const fs::path extra = folder / kExtraBitmapName;

    if (Exists(published_)) {
        if (FinishEarlierPublication(*handoff.bytes, file16)) return;
        return Report(published_.string(), kErrorAlreadyExists);
    }
    if (!Exists(file16)) return Report(fields.file16, kErrorFileNotFound);

    // Inputs and outputs must be different files, and the outputs different names. The
    // result raw file alone may already be a second name (hard link) of the working
    // file: that is how this routine puts it in place, and a stopped run leaves it so.
    if (SameFile(file16, descriptor_) || SameFile(file16, published_) || SameFile(file16, bitmap_) ||
        SameFile(file16, extra) || SamePath(file16, rawPath_))
        return Report(fields.file16, kErrorInvalidParameter);
    if (SameFile(descriptor_, bitmap_) || SameFile(descriptor_, rawPath_) || SameFile(descriptor_, extra) ||
        SamePath(bitmap_, extra))
        return Report(settings_.descriptorPath, kErrorInvalidParameter);
    // The completed descriptor must name the results exactly (a name that the text
    // cannot carry, such as one with a line break, would name another file).
    const std::string probe = CompleteDescriptor(*handoff.bytes, 1, 1, bitmap_.string(), rawPath_.string());
    if (AcquisitionValue(probe, "File8") != bitmap_.string() ||
        AcquisitionValue(probe, "File16") != rawPath_.string())
        return Report(settings_.descriptorPath, kErrorInvalidName);
    // A descriptor that may not be rewritten is never published incomplete.
    if (ReadOnly(descriptor_)) return ReportText(kNfoFileError);
    struct stat descriptorStat {};
    if (::stat(descriptor_.c_str(), &descriptorStat) != 0) return ReportText(kNfoFileError);

    RawRead raw = ReadFile16(fields);
    if (!raw.failedItem.empty()) return Report(raw.failedItem, raw.error);
    AbortPoint(RebuildStep::Read16);

    // The samples as they came (what the result raw file holds unless the picture is
    // turned), the copy the dialog may turn, and the buffer converted in place.
    const std::vector<std::uint16_t> original = raw.samples;
    std::vector<std::uint16_t> turned = raw.samples;
    int width = raw.width;
    int height = raw.height;
    std::uint8_t* grey = ConvertTo8Bit(raw.samples.data(), width, height, settings_.percentile);
    PicturePtr picture = MakeGreyBitmap(grey, width, height);
    raw.samples = {};
    if (!picture) return Report("MakeGreyBitmap", kErrorNotEnoughMemory);
    AbortPoint(RebuildStep::Converted);

    const bool preview = settings_.AnchorGiven() && !settings_.showWindow && hooks_.showPreview;
    bool previewShown = false;
    if (preview) previewShown = hooks_.showPreview(*picture, settings_.tx, settings_.ty) || previewShown;

    if (settings_.mode == RebuildSettings::kFiltered) {
        Replace(picture,
                ApplyGamma(picture.get(), settings_.gammaPercent == 100 ? 0 : settings_.gammaPercent));
        Replace(picture, ApplyLuminosityContrast(picture.get(), settings_.luminosity, settings_.contrast));
        Replace(picture, GaussianSharpen(picture.get(), settings_.filterLevel, settings_.filterType));
    }
    AbortPoint(RebuildStep::Processed);

    int turnedWidth = width;
    int turnedHeight = height;
    bool keepTurn = false;
    if (hooks_.runDialog && hooks_.runDialog(picture, turned, turnedWidth, turnedHeight)) {
        keepTurn = true;
        width = picture->Width();
        height = picture->Height();
    }
    AbortPoint(RebuildStep::DialogDone);

    picture->SetResolution(1270.0f, 1270.0f);
    Replace(picture, StampText(picture.get()));
    AbortPoint(RebuildStep::Stamped);
    if (preview) previewShown = hooks_.showPreview(*picture, settings_.tx, settings_.ty) || previewShown;

    RunTemps temps;
    PlacedResults placed;

    // The 8-bit bitmap, and when it cannot be made (memory) the encoder's 24-bit one.
    const std::optional<ImageEncoder> encoder = BmpEncoder();
    std::vector<std::uint8_t> bitmapBytes;
    try {
        bitmapBytes = EncodeGreyBmp(*picture);
    } catch (const std::bad_alloc&) {
        bitmapBytes.clear();
    }
    std::optional<fs::path> bitmapTemp;
    if (!bitmapBytes.empty()) {
        bitmapTemp = temps.Write(folder, bitmapBytes.data(), bitmapBytes.size());
    } else if (encoder) {
        Fd fd;
        bitmapTemp = temps.Create(folder, fd);
        fd.Close();
        std::optional<std::string> bytes;
        if (bitmapTemp && SaveWithEncoder(*picture, *bitmapTemp, *encoder))
            bytes = ReadRegularFile(*bitmapTemp, kMaxBitmapBytes).bytes;
        if (bytes && !bytes->empty()) {
            bitmapBytes.assign(bytes->begin(), bytes->end());
        } else if (bitmapTemp) {
            temps.Discard(*bitmapTemp);
            bitmapTemp.reset();
            errno = EIO;
        }
    } else {
        errno = ENOMEM;
    }
    // No descriptor is published naming a bitmap that is not there.
    if (!bitmapTemp) return Report(bitmap_.string(), error_text::CodeFromErrno(errno));

    // The extra 24-bit copy for tools that read the last picture, put in place last.
    std::optional<fs::path> extraTemp;
    if (encoder) {
        Fd fd;
        extraTemp = temps.Create(folder, fd);
        fd.Close();
        if (extraTemp && !SaveWithEncoder(*picture, *extraTemp, *encoder)) {
            temps.Discard(*extraTemp);
            extraTemp.reset();
        }
    }
    picture.reset();

    // The raw file: the turned samples, or the working file's own samples.
    const std::vector<std::uint16_t>& rawSamples = keepTurn ? turned : original;
    const std::size_t rawSize = rawSamples.size() * 2;
    const bool removeWorking = !IsLastRaw(file16);
    std::optional<fs::path> rawTemp;
    if (keepTurn || !removeWorking) {
        // "LASTACQKII.RAW" is kept as the last acquisition, so the result is a copy.
        rawTemp = temps.Write(FolderOf(rawPath_), rawSamples.data(), rawSize);
        if (!rawTemp) return Report(rawPath_.string(), error_text::CodeFromErrno(errno));
    }
    AbortPoint(RebuildStep::Written);

    // The result raw file appears beside the working file; the working file keeps its
    // name until the descriptor that names the result is published.
    Placed rawPlaced = Placed::Failed;
    if (rawTemp) {
        rawPlaced = PlaceTemp(*rawTemp, rawPath_, rawSamples.data(), rawSize, temps, placed);
    } else if (::link(file16.c_str(), rawPath_.c_str()) == 0) {
        placed.Add(rawPath_);
        rawPlaced = Placed::Done;
    } else if (errno == EEXIST) {
        struct stat st {};
        const bool sameInode =
            ::stat(rawPath_.c_str(), &st) == 0 && st.st_dev == raw.st.st_dev && st.st_ino == raw.st.st_ino;
        rawPlaced = sameInode || Holds(rawPath_, rawSamples.data(), rawSize) ? Placed::Done : Placed::Taken;
    } else {
        // A file system without hard links: a copy.
        rawTemp = temps.Write(FolderOf(rawPath_), rawSamples.data(), rawSize);
        if (rawTemp) rawPlaced = PlaceTemp(*rawTemp, rawPath_, rawSamples.data(), rawSize, temps, placed);
    }
    if (rawPlaced == Placed::Taken) return Report(rawPath_.string(), kErrorAlreadyExists);
    if (rawPlaced == Placed::Failed) return Report(rawPath_.string(), error_text::CodeFromErrno(errno));
    SyncFolder(FolderOf(rawPath_));
    AbortPoint(RebuildStep::RawInPlace);

    const Placed bitmapPlaced =
        PlaceTemp(*bitmapTemp, bitmap_, bitmapBytes.data(), bitmapBytes.size(), temps, placed);
    if (bitmapPlaced == Placed::Taken) return Report(bitmap_.string(), kErrorAlreadyExists);
    if (bitmapPlaced == Placed::Failed) return Report(bitmap_.string(), error_text::CodeFromErrno(errno));
    bitmapBytes = {};
    AbortPoint(RebuildStep::BitmapInPlace);

    // The completed descriptor, published in one step under its final name.
    const std::string completed =
        CompleteDescriptor(*handoff.bytes, width, height, bitmap_.string(), rawPath_.string());
    const std::optional<fs::path> nfoTemp =
        temps.Write(folder, completed.data(), completed.size(), descriptorStat.st_mode & 07777);
    if (!nfoTemp) return ReportText(kNfoFileError);
    AbortPoint(RebuildStep::DescriptorWritten);
    if (!RenameNoReplace(*nfoTemp, published_)) {
        if (errno == EEXIST) return Report(published_.string(), kErrorAlreadyExists);
        return ReportText(kNfoFileError);
    }
    temps.Keep(*nfoTemp);
    placed.Published();
    SyncFolder(folder);
    AbortPoint(RebuildStep::Published);

    // The hand-off names go: the working file (when its name is still the file read)
    // first, then the ".NFOT" (a run stopped in between finishes the removal).
    struct stat now {};
    if (removeWorking && ::stat(file16.c_str(), &now) == 0 && now.st_dev == raw.st.st_dev &&
        now.st_ino == raw.st.st_ino)
        ::unlink(file16.c_str());
    AbortPoint(RebuildStep::WorkingRemoved);
    ::unlink(descriptor_.c_str());
    SyncFolder(FolderOf(file16));
    SyncFolder(folder);
    AbortPoint(RebuildStep::HandoffRemoved);

    // "LASTACQK2.raw.bmp" is replaced each time, but only when it is a file (or a link):
    // a node of another kind under that name is left alone.
    if (extraTemp) {
        struct stat st {};
        const bool free = ::lstat(extra.c_str(), &st) != 0 && errno == ENOENT;
        if ((free || S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) &&
            ::rename(extraTemp->c_str(), extra.c_str()) == 0)
            temps.Keep(*extraTemp);
    }
    AbortPoint(RebuildStep::ExtraBitmap);

    if (hooks_.beep) hooks_.beep();
    if (settings_.AnchorGiven() && previewShown) {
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

void AbortPoint(RebuildStep step) {
    const char* value = std::getenv(kAbortStepVariable);
    if (value == nullptr || *value == '\0') return;
    char* end = nullptr;
    const long wanted = std::strtol(value, &end, 10);
    if (end == value || wanted != static_cast<long>(step)) return;
    if (step == RebuildStep::Start) std::_Exit(0);
    ::kill(::getpid(), SIGKILL);
    std::_Exit(137); // not reached
}

void RunRebuild(const RebuildSettings& settings, RebuildHooks& hooks) {
    // Memory running out anywhere ends the run through the same cleanup as any failure.
    try {
        Rebuild(settings, hooks).Run();
    } catch (const std::bad_alloc&) {
        if (hooks.report) hooks.report(FormatRebuildReport(settings.descriptorPath, kErrorNotEnoughMemory));
    }
}

} // namespace orvane
