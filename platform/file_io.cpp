#include "platform/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

bool WriteAll(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string RefusalText(FileRefusal refusal, int error, std::size_t maxBytes) {
    switch (refusal) {
    case FileRefusal::None:
        return "read";
    case FileRefusal::NotRegular:
        return "not a regular file";
    case FileRefusal::TooLarge:
        return "larger than " + std::to_string(maxBytes) + " bytes";
    case FileRefusal::CannotOpen:
    case FileRefusal::CannotRead:
        break;
    }
    return std::strerror(error);
}

int OpenRegularFile(const std::filesystem::path& file, int flags, FileRefusal* refusal) {
    const auto refuse = [refusal](FileRefusal why) {
        if (refusal) *refusal = why;
        return -1;
    };
    if (refusal) *refusal = FileRefusal::None;
    // Seen beforehand, a special file is not even opened (opening some devices has
    // effects of its own); the check on the open file covers a swap in between.
    struct stat before {};
    if (::stat(file.c_str(), &before) != 0) return refuse(FileRefusal::CannotOpen);
    if (!S_ISREG(before.st_mode)) return refuse(FileRefusal::NotRegular);
    int fd;
    while ((fd = ::open(file.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)) < 0 && errno == EINTR) {
    }
    if (fd < 0) return refuse(FileRefusal::CannotOpen);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return refuse(FileRefusal::CannotOpen);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse(FileRefusal::NotRegular);
    }
    if ((flags & O_NONBLOCK) == 0) {
        const int fl = ::fcntl(fd, F_GETFL);
        if (fl >= 0) (void)::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    }
    return fd;
}

RegularFileBytes ReadRegularFile(const std::filesystem::path& file, std::size_t maxBytes) {
    RegularFileBytes result;
    const int fd = OpenRegularFile(file, O_RDONLY, &result.refusal);
    if (fd < 0) {
        result.error = errno;
        return result;
    }
    const auto fail = [&](FileRefusal why, int error) {
        result.refusal = why;
        result.error = error;
        ::close(fd);
        return std::move(result);
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(FileRefusal::CannotRead, errno);
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > maxBytes)
        return fail(FileRefusal::TooLarge, 0);
    // One byte of room beyond the limit tells a file that grew past it.
    const std::size_t room = maxBytes < SIZE_MAX ? maxBytes + 1 : maxBytes;
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    const auto readSome = [&](char* into, std::size_t size) {
        for (;;) {
            const ssize_t n = ::read(fd, into, size);
            if (n >= 0 || errno != EINTR) return n;
        }
    };
    for (;;) {
        if (done == bytes.size()) {
            // The size fstat gave has been read: the end is usually here, which a read
            // into a small buffer tells without growing (and zero-filling) the result.
            char probe[4096];
            const ssize_t n = readSome(probe, sizeof probe);
            if (n < 0) return fail(FileRefusal::CannotRead, errno);
            if (n == 0) break;
            if (done + static_cast<std::size_t>(n) > maxBytes) return fail(FileRefusal::TooLarge, 0);
            bytes.resize(
                std::min(room, std::max<std::size_t>(bytes.size() * 2, done + std::size_t(n) + 4096)));
            std::memcpy(bytes.data() + done, probe, static_cast<std::size_t>(n));
            done += static_cast<std::size_t>(n);
            continue;
        }
        const ssize_t n = readSome(bytes.data() + done, bytes.size() - done);
        if (n < 0) return fail(FileRefusal::CannotRead, errno);
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    if (done > maxBytes) return fail(FileRefusal::TooLarge, 0);
    ::close(fd);
    bytes.resize(done);
    result.bytes = std::move(bytes);
    return result;
}

bool RenameNoReplaceByLink(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::link(from.c_str(), to.c_str()) != 0) return false; // EEXIST when taken
    if (::unlink(from.c_str()) == 0) return true;
    // Both names would stay: undo the link, so that nothing has changed.
    const int e = errno;
    (void)::unlink(to.c_str());
    errno = e;
    return false;
}

bool RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // The flag is unknown to the kernel or refused by the file system.
    if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP || errno == EOPNOTSUPP)
        return RenameNoReplaceByLink(from, to);
    return false;
}

} // namespace orvane
