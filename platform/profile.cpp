#include "platform/profile.h"

#include "platform/file_io.h"
#include "platform/profile_text.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::profile {
namespace {

namespace fs = std::filesystem;

// The whole file, or none when it cannot be opened or read.
std::optional<std::string> ReadBytes(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            errno = error;
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

// The file a write replaces: a symbolic link is followed, so that the link stays.
fs::path Target(const fs::path& file) {
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(file, ec))) {
        const fs::path resolved = fs::weakly_canonical(file, ec);
        if (!ec) return resolved;
    }
    return file;
}

// Holds the advisory lock of one profile file for the time of a read-modify-write.
// The lock lives on "<file>.lock" rather than on the file itself, because the file
// is replaced by a rename during the write and a lock on the old inode would not
// exclude a writer that opened the new one. The holder removes the lock file before
// releasing it, so none is left beside the file; a waiter that then gets the lock of
// a removed file sees that the path no longer names its file and tries again.
class FileLock {
public:
    explicit FileLock(const fs::path& file) : path_(fs::path(file).concat(".lock")) {
        for (int attempt = 0; attempt < 1000; ++attempt) {
            fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            if (fd_ < 0) return;
            int rc;
            while ((rc = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
            }
            struct stat held {};
            struct stat named {};
            if (rc == 0 && ::fstat(fd_, &held) == 0 && ::stat(path_.c_str(), &named) == 0 &&
                held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
                return;
            }
            ::close(fd_);
            fd_ = -1;
            if (rc != 0) return;
        }
    }
    ~FileLock() {
        if (fd_ < 0) return;
        ::unlink(path_.c_str());
        ::close(fd_); // closing releases the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool Held() const { return fd_ >= 0; }

private:
    fs::path path_;
    int fd_ = -1;
};

// Writes `bytes` to a new file in the same folder and renames it over `file`.
bool ReplaceFile(const fs::path& file, const std::string& bytes) {
    struct stat old {};
    const bool existed = ::stat(file.c_str(), &old) == 0;
    std::random_device seed;
    std::mt19937 rng(seed());
    fs::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = fs::path(file).concat(".tmp" + std::to_string(rng() % 1000000000u));
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    bool ok = WriteAll(fd, bytes.data(), bytes.size());
    if (ok && existed) (void)::fchmod(fd, old.st_mode & 07777);
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temp.c_str(), file.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        (void)::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

// True when the file exists and may not be written: by its permissions for this
// process, or because it has no write permission bit at all (the read-only attribute,
// which holds for the superuser too). Replacing it by a rename would bypass both.
bool ReadOnly(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return false;
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(file.c_str(), W_OK) != 0;
}

// Locks the file, reads it, lets `edit` change the text and writes it back when
// `edit` returns true. A file that exists but cannot be read, or is read-only, is
// never replaced.
template <typename Edit> bool Modify(const fs::path& path, Edit edit) {
    const fs::path file = Target(path);
    FileLock lock(file);
    if (!lock.Held()) return false;
    ProfileText doc;
    if (const auto bytes = ReadBytes(file)) {
        doc = ProfileText::Parse(*bytes);
    } else if (errno != ENOENT) {
        return false;
    }
    if (!edit(doc)) return true;
    if (ReadOnly(file)) return false;
    return ReplaceFile(file, doc.Bytes());
}

} // namespace

std::optional<std::string> ReadString(const fs::path& file, std::string_view section, std::string_view key) {
    const auto bytes = ReadBytes(file);
    if (!bytes) return std::nullopt;
    return ProfileText::Parse(*bytes).Get(section, key);
}

KeyValues ReadSection(const fs::path& file, std::string_view section) {
    const auto bytes = ReadBytes(file);
    if (!bytes) return {};
    return ProfileText::Parse(*bytes).Section(section);
}

bool WriteString(const fs::path& file, std::string_view section, std::string_view key,
                 std::string_view value) {
    return Modify(file, [&](ProfileText& doc) {
        doc.Set(section, key, value);
        return true;
    });
}

bool WriteKeys(const fs::path& file, std::string_view section, const KeyValues& keys) {
    return Modify(file, [&](ProfileText& doc) {
        for (const auto& [key, value] : keys) doc.Set(section, key, value);
        return true;
    });
}

bool DeleteKey(const fs::path& file, std::string_view section, std::string_view key) {
    return Modify(file, [&](ProfileText& doc) { return doc.Remove(section, key); });
}

} // namespace orvane::profile
