#pragma once
// The program's file version: the project version compiled into the build.
#include <cstdint>
#include <string>

namespace orvane::version {

struct FileVersion {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint16_t patch = 0;
    std::uint16_t build = 0;
};

FileVersion GetFileVersion();

// "major.minor.patch.build".
std::string VersionText();

} // namespace orvane::version
