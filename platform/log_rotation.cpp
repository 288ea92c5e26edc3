#include "platform/log_rotation.h"

#include <cstdio>

#include <sys/stat.h>

namespace orvane {

std::filesystem::path RotatedLogPath(const std::filesystem::path& file) {
    std::filesystem::path rotated = file;
    rotated += ".1";
    return rotated;
}

bool RotateLogWhenFull(const std::filesystem::path& file, std::uint64_t bound) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (static_cast<std::uint64_t>(info.st_size) < bound) return false;
    // One rename: a writer of another process appends either to the full log (which
    // then holds its entry as "<name>.1") or to the new one.
    return std::rename(file.c_str(), RotatedLogPath(file).c_str()) == 0;
}

} // namespace orvane
