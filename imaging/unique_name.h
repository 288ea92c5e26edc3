#pragma once
// A free numbered file name: name_001.ext, name_002.ext, ...
#include <filesystem>

namespace orvane {

// Replaces `path` by the first of path-without-extension + "_%03d" + extension
// (i = 1, 2, ...) for which neither a file nor a folder exists. The unnumbered
// name is never used; numbers from 1000 on have four digits or more.
void UniqueNumberedName(std::filesystem::path& path);

} // namespace orvane
