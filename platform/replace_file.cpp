/*
 * Replaces a file through a temporary one that is written, optionally synced, given its mode,
 * closed and then renamed over the target. The first failing step is recorded with its errno,
 * later steps are skipped, and one common exit removes the temporary. TemporaryNameWriter parses
 * the names TemporaryNameBeside builds, so the two must change together.
 */
#include "platform/replace_file.h"

#include "platform/file_io.h"
#include "platform/sync_folder.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

constexpr std::string_view kPrefix = ".~orv";
constexpr std::string_view kSuffix = ".tmp";

} // namespace

std::filesystem::path TemporaryNameBeside(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    const std::string name = std::string(kPrefix) + std::to_string(::getpid()) + "-" +
                             std::to_string(counter.fetch_add(1)) + std::string(kSuffix);
    return target.has_parent_path() ? target.parent_path() / name : std::filesystem::path(name);
}

std::optional<pid_t> TemporaryNameWriter(std::string_view name) {
    if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return std::nullopt;
    const std::string_view middle =
        name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    const std::size_t dash = middle.find('-');
    // In ".~orv12-3.tmp" the middle is "12-3" and the id is 12; both sides of the dash must be
    // non-empty.
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == middle.size()) return std::nullopt;
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(middle.data(), middle.data() + dash, pid);
    // Parsing must stop exactly at the dash, which rules out "12x-3".
    if (error != std::errc() || end != middle.data() + dash || pid <= 0) return std::nullopt;
    for (char c : middle.substr(dash + 1))
        if (c < '0' || c > '9') return std::nullopt;
    return pid;
}

ReplaceFailure ReplaceFileWith(const std::filesystem::path& target, const void* data, std::size_t size,
                               const ReplaceOptions& options) {
    struct stat old {};
    // lstat looks at a link itself, as rename replaces the link and not the file it points to. The
    // mode below comes from stat, which follows the link.
    const bool existed = ::lstat(target.c_str(), &old) == 0;
    if (existed && !S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode)) {
        errno = EEXIST;
        return ReplaceFailure::Refused;
    }
    struct stat followed {};
    const bool keepMode = options.keepMode && ::stat(target.c_str(), &followed) == 0;

    const std::filesystem::path temporary = TemporaryNameBeside(target);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return ReplaceFailure::Create;
    ReplaceFailure failure = ReplaceFailure::None;
    int error = 0;
    // errno is saved at once because close and unlink may overwrite it.
    if (!WriteAll(fd, data, size) || (options.sync && ::fsync(fd) != 0))
        failure = ReplaceFailure::Write, error = errno;
    // Done before the rename, so the file never appears under the target's name with the default
    // mode.
    if (failure == ReplaceFailure::None && keepMode) (void)::fchmod(fd, followed.st_mode & 07777);
    if (::close(fd) != 0 && failure == ReplaceFailure::None) failure = ReplaceFailure::Write, error = errno;
    if (failure == ReplaceFailure::None && ::rename(temporary.c_str(), target.c_str()) != 0)
        failure = ReplaceFailure::Rename, error = errno;
    if (failure != ReplaceFailure::None) {
        ::unlink(temporary.c_str());
        errno = error;
        return failure;
    }
    if (options.sync) SyncFolderOf(target);
    return ReplaceFailure::None;
}

} // namespace orvane
