#include "rebuild_run.h"

#include "imaging/display_conversion.h"
#include "imaging/gaussian_sharpen.h"
#include "imaging/grey_bmp.h"
#include "imaging/grey_dib.h"
#include "imaging/point_operations.h"
#include "imaging/screen_preview.h"
#include "imaging/stamping.h"
#include "platform/error_text.h"
#include "platform/file_io.h"
#include "platform/profile.h"

#include <QImage>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {
namespace fs = std::filesystem;

namespace {

constexpr const char* kAcquisition = "ACQUISITION";
constexpr const char* kExtraBitmapName = "LASTACQK2.raw.bmp";
constexpr const char* kLastRawName = "LASTACQKII.RAW";

// Closes a descriptor on every way out.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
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
    int fd_;
};

void SyncFolder(const fs::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

// Writes `bytes` to a new file beside `target` and renames it over `target`, so the
// target is either the old file or the complete new one.
bool ReplaceWith(const fs::path& target, const void* bytes, std::size_t size) {
    fs::path temp = target;
    temp += ".part" + std::to_string(::getpid());
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.get() < 0) return false;
    bool ok = WriteAll(fd.get(), bytes, size) && ::fsync(fd.get()) == 0;
    ok = fd.Close() && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

// Copies a file through a temporary name.
bool CopyThroughTemp(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::path temp = to;
    temp += ".part" + std::to_string(::getpid());
    if (!fs::copy_file(from, temp, fs::copy_options::overwrite_existing, ec)) return false;
    if (::rename(temp.c_str(), to.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool SameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

// Reads the raw file the descriptor names. On failure sets item and error.
struct RawRead {
    std::vector<std::uint16_t> samples;
    int width = 0;
    int height = 0;
    std::string failedItem;
    int error = 0;
};

RawRead ReadFile16(const fs::path& descriptor, const fs::path& file16) {
    RawRead r;
    const auto fail = [&r](std::string item, int error) {
        r.failedItem = std::move(item);
        r.error = error;
        return std::move(r);
    };
    // Opened for reading and writing without sharing: a second run on the same
    // acquisition finds it locked.
    std::error_code ec;
    if (fs::is_directory(file16, ec)) return fail("ReadFile 16", kErrorAccessDenied);
    Fd fd(::open(file16.c_str(), O_RDWR | O_CLOEXEC));
    if (fd.get() < 0) return fail("ReadFile 16", error_text::CodeFromErrno(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail("ReadFile 16", error_text::CodeFromErrno(errno));
    if (!S_ISREG(st.st_mode)) return fail("ReadFile 16", kErrorAccessDenied);
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return fail("ReadFile 16", kErrorSharingViolation);
    const std::int64_t size = st.st_size;
    if (size <= 10239) return fail("ReadFile 16", kErrorInvalidData);
    if (size > kMaxFile16Bytes) return fail("ReadFile 16", kErrorNotEnoughMemory);

    // Width and height are outside input: only positive sizes whose samples fill the
    // file exactly are taken, computed without overflow.
    const auto w = profile::ReadString(descriptor, kAcquisition, "Width");
    const auto h = profile::ReadString(descriptor, kAcquisition, "Height");
    r.width = w ? LeadingInt(*w) : 0;
    r.height = h ? LeadingInt(*h) : 0;
    const std::int64_t expected =
        (r.width > 0 && r.height > 0) ? std::int64_t(r.width) * std::int64_t(r.height) * 2 : -1;
    if (expected != size) return fail("Size of file 16", kErrorSuccess);

    r.samples.resize(static_cast<std::size_t>(size / 2));
    auto* p = reinterpret_cast<char*>(r.samples.data());
    std::size_t done = 0;
    while (done < static_cast<std::size_t>(size)) {
        const ssize_t n = ::read(fd.get(), p + done, static_cast<std::size_t>(size) - done);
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
    const auto report = [&hooks](const std::string& item, int error) {
        if (hooks.report) hooks.report(FormatRebuildReport(item, error));
    };
    AbortPoint(RebuildStep::Parsed);
    if (!settings.hasDescriptor) return report("invalid /N:", kErrorBadArguments);
    if (settings.mode == RebuildSettings::kNoMode) return report("invalid mode", kErrorBadArguments);
    if (settings.mode == RebuildSettings::kNothing) return;

    const fs::path descriptor = settings.descriptorPath;
    std::error_code ec;
    if (!fs::is_regular_file(descriptor, ec)) return report(settings.descriptorPath, kErrorFileNotFound);
    const std::string file16Text = profile::ReadString(descriptor, kAcquisition, "File16").value_or("");
    if (file16Text.empty()) return report("GetPrivateProfileString", kErrorFileNotFound);
    const fs::path file16 = file16Text;
    if (!fs::exists(fs::symlink_status(file16, ec))) return report(file16Text, kErrorFileNotFound);

    RawRead raw = ReadFile16(descriptor, file16);
    if (!raw.failedItem.empty()) return report(raw.failedItem, raw.error);
    AbortPoint(RebuildStep::Read16);

    // The second copy is what the dialog turns and what goes into the result raw file.
    std::vector<std::uint16_t> turned = raw.samples;
    int width = raw.width;
    int height = raw.height;
    std::uint8_t* grey = ConvertTo8Bit(raw.samples.data(), width, height, settings.percentile);
    PicturePtr picture = MakeGreyBitmap(grey, width, height);
    raw.samples = {};
    if (!picture) return report("MakeGreyBitmap", kErrorNotEnoughMemory);
    AbortPoint(RebuildStep::Converted);

    const bool preview = settings.AnchorGiven() && !settings.showWindow && hooks.showPreview;
    bool previewShown = false;
    if (preview) previewShown = hooks.showPreview(*picture, settings.tx, settings.ty) || previewShown;

    if (settings.mode == RebuildSettings::kFiltered) {
        Replace(picture, ApplyGamma(picture.get(), settings.gammaPercent == 100 ? 0 : settings.gammaPercent));
        Replace(picture, ApplyLuminosityContrast(picture.get(), settings.luminosity, settings.contrast));
        Replace(picture, GaussianSharpen(picture.get(), settings.filterLevel, settings.filterType));
    }
    AbortPoint(RebuildStep::Processed);

    int turnedWidth = width;
    int turnedHeight = height;
    bool keepTurn = false;
    if (hooks.runDialog && hooks.runDialog(picture, turned, turnedWidth, turnedHeight)) {
        keepTurn = true;
        width = picture->Width();
        height = picture->Height();
    }
    AbortPoint(RebuildStep::DialogDone);

    picture->SetResolution(1270.0f, 1270.0f);
    Replace(picture, StampText(picture.get()));
    AbortPoint(RebuildStep::Stamped);
    if (preview) previewShown = hooks.showPreview(*picture, settings.tx, settings.ty) || previewShown;

    // The extra 24-bit copy for tools that read the last picture; replaced whole.
    const fs::path folder = descriptor.parent_path();
    const std::optional<ImageEncoder> encoder = BmpEncoder();
    if (encoder) {
        const fs::path extra = folder / kExtraBitmapName;
        fs::path temp = extra;
        temp += ".part" + std::to_string(::getpid());
        if (SaveWithEncoder(*picture, temp, *encoder) && ::rename(temp.c_str(), extra.c_str()) == 0) {
            SyncFolder(folder);
        } else {
            ::unlink(temp.c_str());
        }
    }
    AbortPoint(RebuildStep::ExtraBitmap);

    const fs::path bitmap = fs::path(descriptor).replace_extension(".bmp");
    bool bitmapWritten = false;
    try {
        bitmapWritten = WriteGreyBmp(*picture, bitmap);
    } catch (const std::exception&) {
        bitmapWritten = false;
    }
    if (!bitmapWritten && encoder) (void)SaveWithEncoder(*picture, bitmap, *encoder);
    picture.reset();
    AbortPoint(RebuildStep::Bitmap);

    // The result raw file appears beside the working file; the working file keeps its
    // name until the descriptor that names the result is published.
    const fs::path rawPath = fs::path(file16).replace_extension(".raw");
    fs::path finalFile16 = file16;
    bool removeWorking = false;
    if (keepTurn && !ReplaceWith(rawPath, turned.data(), turned.size() * 2)) {
        // The turn could not be stored: the raw file keeps the samples as they came, and
        // Width and Height must go on describing them.
        keepTurn = false;
        width = raw.width;
        height = raw.height;
    }
    if (file16.lexically_normal() == rawPath.lexically_normal()) {
        // Already the result name (a second run): the turn, if any, is in place.
    } else if (keepTurn) {
        finalFile16 = rawPath;
        removeWorking = true;
    } else if (SameFile(file16, rawPath)) {
        // Left by a run that was stopped after this step.
        finalFile16 = rawPath;
        removeWorking = true;
    } else if (::link(file16.c_str(), rawPath.c_str()) == 0 ||
               (errno != EEXIST && CopyThroughTemp(file16, rawPath))) {
        finalFile16 = rawPath;
        removeWorking = true;
    }
    if (removeWorking) SyncFolder(rawPath.parent_path());
    // "LASTACQKII.RAW" always holds the last acquisition: never remove it.
    if (strcasecmp(file16.filename().c_str(), kLastRawName) == 0) removeWorking = false;
    turned = {};
    AbortPoint(RebuildStep::RawInPlace);

    // Keys that could not be written leave File16 naming the working file: it stays.
    if (!profile::WriteKeys(descriptor, kAcquisition,
                            {{"Width", std::to_string(width)},
                             {"Height", std::to_string(height)},
                             {"File8", bitmap.string()},
                             {"File16", finalFile16.string()}}))
        removeWorking = false;
    AbortPoint(RebuildStep::KeysWritten);

    std::string published = descriptor.string();
    published.pop_back();
    if (::rename(descriptor.c_str(), published.c_str()) == 0) {
        SyncFolder(folder);
        AbortPoint(RebuildStep::Published);
        if (removeWorking) ::unlink(file16.c_str());
        AbortPoint(RebuildStep::WorkingRemoved);
    }
    // The lock file the profile writes leave beside the descriptor has no use now.
    ::unlink((descriptor.string() + ".lock").c_str());

    if (hooks.beep) hooks.beep();
    if (settings.AnchorGiven() && previewShown) {
        if (hooks.sleepMs) hooks.sleepMs(5000);
        if (hooks.erasePreview) hooks.erasePreview();
    }
}

} // namespace orvane
