#include "platform/same_file.h"

#include "platform/fd.h"
#include "platform/file_io.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orvane {
namespace fs = std::filesystem;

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

// True when `file` is a regular file holding exactly the bytes readable from `fd` (from
// its start, whatever its offset).
bool SameBytes(const fs::path& file, int fd) {
    // A link in place of `file` is never taken for the file it points to.
    Fd mine(OpenRegularFile(file, O_RDONLY | O_NOFOLLOW));
    struct stat a {
    }, b{};
    if (mine.get() < 0 || fd < 0 || ::fstat(mine.get(), &a) != 0 || ::fstat(fd, &b) != 0 ||
        a.st_size != b.st_size)
        return false;
    std::vector<char> ours(std::size_t(1) << 16), theirs(std::size_t(1) << 16);
    off_t at = 0;
    while (at < a.st_size) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<off_t>(a.st_size - at, off_t(ours.size())));
        const ssize_t n = ::pread(mine.get(), ours.data(), want, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        std::size_t got = 0;
        while (got < static_cast<std::size_t>(n)) {
            const ssize_t m =
                ::pread(fd, theirs.data() + got, static_cast<std::size_t>(n) - got, at + off_t(got));
            if (m < 0 && errno == EINTR) continue;
            if (m <= 0) return false;
            got += static_cast<std::size_t>(m);
        }
        if (std::memcmp(ours.data(), theirs.data(), static_cast<std::size_t>(n)) != 0) return false;
        at += n;
    }
    char extra = 0;
    return ::pread(mine.get(), &extra, 1, at) == 0;
}

// True when the two files hold the same bytes.
bool SameContent(const fs::path& file, const fs::path& other) {
    const Fd fd(OpenRegularFile(other, O_RDONLY));
    return fd.get() >= 0 && SameBytes(file, fd.get());
}

} // namespace orvane
