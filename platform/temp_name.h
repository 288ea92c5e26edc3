#pragma once
// Unique temporary file names in a given folder (the GetTempFileName stand-in).
#include <filesystem>
#include <optional>
#include <string_view>

namespace orvane::temp_name {

// Creates a new empty file "<folder>/<prefix><hex>.TMP" and returns its path, where
// <prefix> is the first three characters of `prefix` and <hex> one to four upper-case
// hexadecimal digits (1..FFFF). The file is created exclusively, so two callers never
// get the same name. None when no name is free or the folder cannot be written.
std::optional<std::filesystem::path> CreateTempFile(const std::filesystem::path& folder,
                                                    std::string_view prefix);

} // namespace orvane::temp_name
