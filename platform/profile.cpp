#include "platform/profile.h"

#include "platform/file_io.h"
#include "platform/profile_text.h"
#include "platform/replace_file.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::profile {
namespace {

namespace fs = std::filesystem;

ProblemLog& InstalledProblemLog() {
    static ProblemLog log = nullptr;
    return log;
}

// One line per file and process for a file that is there but is not read.
void ReportOnce(const fs::path& file, const std::string& why) {
    static std::mutex mutex;
    static std::set<std::string> reported;
    {
        std::lock_guard lock(mutex);
        if (!reported.insert(file.string()).second) return;
    }
    if (ProblemLog log = InstalledProblemLog()) log("The file " + file.string() + " is not read: " + why);
}

void ReportRefusal(const fs::path& file, const RegularFileBytes& read) {
    ReportOnce(file, RefusalText(read.refusal, read.error, kMaxProfileBytes));
}

// The whole file, or none when it cannot be opened or read (errno tells why; EFBIG for
// a file beyond kMaxProfileBytes, EINVAL for one that is not a regular file). Only
// regular files are read, and never past the limit, so a FIFO, a device or an endless
// file in place of a profile cannot hang or exhaust the program.
std::optional<std::string> ReadBytes(const fs::path& file) {
    RegularFileBytes read = ReadRegularFile(file, kMaxProfileBytes);
    if (read.bytes) return std::move(read.bytes);
    switch (read.refusal) {
    case FileRefusal::NotRegular:
        ReportRefusal(file, read);
        errno = EINVAL;
        break;
    case FileRefusal::TooLarge:
        ReportRefusal(file, read);
        errno = EFBIG;
        break;
    default:
        errno = read.error;
        break;
    }
    return std::nullopt;
}

// The text of a file, or none when it cannot be read or decoded (errno tells why:
// EILSEQ for a file in no encoding the reader knows, which is reported).
std::optional<ProfileText> ReadText(const fs::path& file) {
    const auto bytes = ReadBytes(file);
    if (!bytes) return std::nullopt;
    ProfileText doc = ProfileText::Parse(*bytes);
    if (!doc.Decodable()) {
        ReportOnce(file, "its text is in no encoding the program reads (UTF-16 or UTF-8); it is kept as "
                         "it is and nothing is written into it");
        errno = EILSEQ;
        return std::nullopt;
    }
    return doc;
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

// Writes `bytes` to a new file in the same folder and renames it over `file`, synced,
// with the old file's permissions.
bool ReplaceFile(const fs::path& file, const std::string& bytes) {
    return ReplaceFileWith(file, bytes.data(), bytes.size(), {.sync = true, .keepMode = true}) ==
           ReplaceFailure::None;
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
    if (auto text = ReadText(file)) {
        doc = std::move(*text);
    } else if (errno != ENOENT) {
        return false;
    }
    if (!edit(doc)) return true;
    if (ReadOnly(file)) return false;
    return ReplaceFile(file, doc.Bytes());
}

} // namespace

void SetProblemLog(ProblemLog log) {
    InstalledProblemLog() = log;
}

std::optional<std::string> ReadString(const fs::path& file, std::string_view section, std::string_view key) {
    const auto doc = ReadText(file);
    if (!doc) return std::nullopt;
    return doc->Get(section, key);
}

std::optional<ProfileText> ReadDocument(const fs::path& file) {
    return ReadText(file);
}

KeyValues ReadSection(const fs::path& file, std::string_view section) {
    const auto doc = ReadText(file);
    if (!doc) return {};
    return doc->Section(section);
}

bool WriteString(const fs::path& file, std::string_view section, std::string_view key,
                 std::string_view value) {
    return Modify(file, [&](ProfileText& doc) {
        doc.Set(section, key, value);
        return true;
    });
}

bool WriteKeys(const fs::path& file, std::string_view section, const KeyValues& keys) {
    return WriteSections(file, {{std::string(section), keys}});
}

bool WriteSections(const fs::path& file, const SectionKeys& sections) {
    return Modify(file, [&](ProfileText& doc) {
        for (const auto& [section, keys] : sections)
            for (const auto& [key, value] : keys) doc.Set(section, key, value);
        return true;
    });
}

bool DeleteKey(const fs::path& file, std::string_view section, std::string_view key) {
    return Modify(file, [&](ProfileText& doc) { return doc.Remove(section, key); });
}

} // namespace orvane::profile
