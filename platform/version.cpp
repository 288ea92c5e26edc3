/*
 * Exposes the four version numbers fixed at compile time, as a struct and as text built from that
 * struct, so that the two agree.
 */
#include "platform/version.h"

#ifndef ORVANE_VERSION_MAJOR
#error "ORVANE_VERSION_* come from the build (platform/CMakeLists.txt)"
#endif

namespace orvane::version {

FileVersion GetFileVersion() {
    // Brace initialisation refuses narrowing: a number above 65535 does not compile.
    return FileVersion{ORVANE_VERSION_MAJOR, ORVANE_VERSION_MINOR, ORVANE_VERSION_PATCH,
                       ORVANE_VERSION_BUILD};
}

std::string VersionText() {
    const FileVersion v = GetFileVersion();
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch) + "." +
           std::to_string(v.build);
}

} // namespace orvane::version
