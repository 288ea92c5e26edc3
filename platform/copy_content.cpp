#include "platform/copy_content.h"

#include "platform/file_io.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orvane {

// Copies everything readable from `from` (from its start) to `to`.
bool CopyContent(int from, int to) {
    struct stat st {};
    if (::fstat(from, &st) != 0) return false;
    off_t in = 0;
    while (in < st.st_size) {
        const ssize_t n =
            ::copy_file_range(from, &in, to, nullptr, static_cast<std::size_t>(st.st_size - in), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) continue;
        if (n == 0) return false;
        // A file system that cannot copy between the two: through a buffer.
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
        std::vector<char> buffer(std::size_t(1) << 16);
        while (in < st.st_size) {
            const ssize_t r = ::pread(from, buffer.data(), buffer.size(), in);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0 || !WriteAll(to, buffer.data(), static_cast<std::size_t>(r))) return false;
            in += r;
        }
    }
    return true;
}

} // namespace orvane
