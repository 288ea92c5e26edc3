/*
 * Opens a file only if it is a regular file without unexpected further names, and can give an open
 * file another name. The name is checked first, then the descriptor after opening, and each failed
 * check goes through one helper that closes the descriptor and records the reason.
 */
#include "platform/own_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

int Refuse(OwnFileRefusal* refusal, OwnFileRefusal why, int fd = -1) {
    // close() may overwrite errno, which the caller needs for CannotOpen.
    const int error = errno;
    if (fd >= 0) ::close(fd);
    if (refusal) *refusal = why;
    errno = error;
    return -1;
}

bool SameInode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

int OpenOwnFile(const std::filesystem::path& file, int flags, OwnFileRefusal* refusal,
                const std::filesystem::path& secondName) {
    if (refusal) *refusal = OwnFileRefusal::None;
    // Seen beforehand, a special file is not even opened (opening some devices has
    // effects of its own).
    struct stat before {};
    // A missing file is refused here, even with O_CREAT in `flags`.
    if (::lstat(file.c_str(), &before) != 0) return Refuse(refusal, OwnFileRefusal::CannotOpen);
    if (S_ISLNK(before.st_mode)) return Refuse(refusal, OwnFileRefusal::Link);
    if (!S_ISREG(before.st_mode)) return Refuse(refusal, OwnFileRefusal::NotRegular);
    int fd;
    while ((fd = ::open(file.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)) < 0 &&
           errno == EINTR) {
    }
    // With O_NOFOLLOW, ELOOP means a link took the file's place after the lstat.
    if (fd < 0) return Refuse(refusal, errno == ELOOP ? OwnFileRefusal::Link : OwnFileRefusal::CannotOpen);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Refuse(refusal, OwnFileRefusal::CannotOpen, fd);
    if (!S_ISREG(st.st_mode)) return Refuse(refusal, OwnFileRefusal::NotRegular, fd);
    if (st.st_nlink > 1) {
        // Two links pass only if `secondName` has the same device and inode; three never pass. A
        // symbolic link at `secondName` does not count, as lstat does not follow it.
        struct stat second {};
        const bool allowed = st.st_nlink == 2 && !secondName.empty() &&
                             ::lstat(secondName.c_str(), &second) == 0 && S_ISREG(second.st_mode) &&
                             SameInode(st, second);
        if (!allowed) return Refuse(refusal, OwnFileRefusal::MoreNames, fd);
    }
    // O_NONBLOCK was added so that a FIFO could not stall the open; it is taken off again unless
    // the caller asked for it.
    if ((flags & O_NONBLOCK) == 0) {
        const int fl = ::fcntl(fd, F_GETFL);
        if (fl >= 0) (void)::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    }
    return fd;
}

std::string OwnFileRefusalText(OwnFileRefusal refusal, int error) {
    switch (refusal) {
    case OwnFileRefusal::None:
        return "taken";
    case OwnFileRefusal::CannotOpen:
        return std::strerror(error);
    case OwnFileRefusal::Link:
        return "a symbolic link";
    case OwnFileRefusal::NotRegular:
        return "not a regular file";
    case OwnFileRefusal::MoreNames:
        return "a file with more than one name (a hard link)";
    }
    return {};
}

bool LinkOpenFile(int fd, const std::filesystem::path& to) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    // AT_SYMLINK_FOLLOW makes linkat go through the /proc entry to the open file instead of
    // linking the entry itself.
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

} // namespace orvane
