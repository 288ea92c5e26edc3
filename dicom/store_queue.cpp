#include "dicom/store_queue.h"

#include "platform/file_io.h"
#include "platform/replace_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::dicom {
namespace fs = std::filesystem;

namespace {

constexpr const char* kEntryExtension = ".dcm";

void SyncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

std::string EntryName() {
    static std::atomic<unsigned> counter{0};
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    char name[96];
    std::snprintf(name, sizeof name, "%013lld-%d-%u%s", static_cast<long long>(ms),
                  static_cast<int>(::getpid()), counter.fetch_add(1), kEntryExtension);
    return name;
}

// A copy of `file` as `temp` (created new), flushed to disk.
bool CopyInto(const fs::path& file, const fs::path& temp, std::string& error) {
    const int in = OpenRegularFile(file, O_RDONLY);
    if (in < 0) {
        error = file.string() + ": " + std::strerror(errno);
        return false;
    }
    const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        error = temp.string() + ": " + std::strerror(errno);
        ::close(in);
        return false;
    }
    std::vector<char> buffer(std::size_t(1) << 16);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        if (!WriteAll(out, buffer.data(), static_cast<std::size_t>(n))) {
            ok = false;
            break;
        }
    }
    ok = ok && ::fsync(out) == 0;
    if (!ok) error = temp.string() + ": " + std::strerror(errno);
    ok = (::close(out) == 0) && ok;
    ::close(in);
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

} // namespace

std::optional<fs::path> EnqueueFile(const fs::path& pendingFolder, const fs::path& file, std::string& error) {
    std::error_code ec;
    fs::create_directories(pendingFolder, ec);
    if (ec) {
        error = pendingFolder.string() + ": " + ec.message();
        return std::nullopt;
    }
    const fs::path temp = TemporaryNameBeside(pendingFolder / "entry");
    if (::link(file.c_str(), temp.c_str()) != 0 && !CopyInto(file, temp, error)) return std::nullopt;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path entry = pendingFolder / EntryName();
        if (RenameNoReplace(temp, entry)) {
            SyncFolder(pendingFolder);
            return entry;
        }
        if (errno != EEXIST) break;
    }
    error = pendingFolder.string() + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
    return std::nullopt;
}

std::vector<fs::path> PendingEntries(const fs::path& pendingFolder) {
    std::vector<fs::path> entries;
    std::error_code ec;
    for (auto it = fs::directory_iterator(pendingFolder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.' || it->path().extension() != kEntryExtension) continue;
        if (!it->is_regular_file(ec)) continue;
        entries.push_back(it->path());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

void RemoveStaleTemporaries(const fs::path& pendingFolder) {
    std::error_code ec;
    for (auto it = fs::directory_iterator(pendingFolder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const auto writer = TemporaryNameWriter(it->path().filename().string());
        if (writer && *writer != ::getpid() && ::kill(*writer, 0) != 0 && errno == ESRCH)
            ::unlink(it->path().c_str());
    }
}

std::optional<ClaimedEntry> ClaimedEntry::Claim(const fs::path& entry) {
    const int fd = OpenRegularFile(entry, O_RDONLY);
    if (fd < 0) return std::nullopt;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    // Another sender may have sent and removed it between our open and our lock.
    struct stat opened {
    }, named{};
    if (::fstat(fd, &opened) != 0 || ::stat(entry.c_str(), &named) != 0 || opened.st_dev != named.st_dev ||
        opened.st_ino != named.st_ino) {
        ::close(fd);
        return std::nullopt;
    }
    return ClaimedEntry(entry, fd);
}

ClaimedEntry::ClaimedEntry(ClaimedEntry&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_) {
    other.fd_ = -1;
}

ClaimedEntry& ClaimedEntry::operator=(ClaimedEntry&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        path_ = std::move(other.path_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

ClaimedEntry::~ClaimedEntry() {
    if (fd_ >= 0) ::close(fd_);
}

bool ClaimedEntry::Remove() {
    const bool removed = ::unlink(path_.c_str()) == 0;
    if (removed) SyncFolder(path_.parent_path());
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return removed;
}

} // namespace orvane::dicom
