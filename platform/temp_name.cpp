/*
 * Finds a free name by trying to create it: open with O_EXCL both tests and claims the name in one
 * step, so no other process can slip in between. The file stays behind, closed and empty, for the
 * caller to fill or remove.
 */
#include "platform/temp_name.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace orvane::temp_name {

std::optional<std::filesystem::path> CreateTempFile(const std::filesystem::path& folder,
                                                    std::string_view prefix) {
    const std::string head(prefix.substr(0, 3));
    // Start from a time-based number, as GetTempFileName does, and walk on while taken.
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    unsigned start = static_cast<unsigned>((now ^ (static_cast<long long>(::getpid()) << 16)) % 0xFFFF) + 1;
    for (unsigned k = 0; k < 0xFFFF; ++k) {
        // Wraps within 1..FFFF and skips 0: from a start of FFFF, k = 0 gives FFFF and k = 1 gives
        // 1.
        const unsigned unique = (start + k - 1) % 0xFFFF + 1;
        char hex[8];
        std::snprintf(hex, sizeof hex, "%X", unique);
        const std::filesystem::path path = folder / (head + hex + ".TMP");
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

} // namespace orvane::temp_name
