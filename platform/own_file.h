#pragma once
// Opening a file that one acquisition owns alone: a regular file under a single name.
// A symbolic link in its place, or a file that has further names (a hard link, such as
// another acquisition's raw file planted under this name), is refused, so that results
// made from it never share a file with anything else. The decisive check is made on the
// opened descriptor (the open does not follow a link), so nothing can be swapped in
// between a look at the name and its use.
#include <filesystem>
#include <string>

namespace orvane {

enum class OwnFileRefusal {
    None,
    CannotOpen, // missing, no permission, ... (errno tells)
    Link,       // a symbolic link
    NotRegular, // a folder, FIFO, device or socket
    MoreNames,  // the file has further names (hard links)
};

// Opens `file` with the open(2) `flags` (O_CLOEXEC, O_NOCTTY and O_NOFOLLOW added; the
// open never blocks on a special file) when it is a regular file with one name. One
// further name is allowed when it is `secondName` itself (a name this system gave the
// same file, such as a result put in place by a run that was stopped). Returns the
// descriptor, or -1 with `refusal` set (and errno for CannotOpen).
int OpenOwnFile(const std::filesystem::path& file, int flags, OwnFileRefusal* refusal,
                const std::filesystem::path& secondName = {});

// A short text for one log line: "a symbolic link", "a file with 2 names", ...
std::string OwnFileRefusalText(OwnFileRefusal refusal, int error);

// Gives the file open as `fd` the further name `to` (never over an existing name:
// EEXIST), the very file that was opened whatever has become of its first name since.
// False with errno set; ENOENT or EXDEV/EPERM when the system cannot do it (no /proc, a
// file system without links): the caller copies instead.
bool LinkOpenFile(int fd, const std::filesystem::path& to);

} // namespace orvane
