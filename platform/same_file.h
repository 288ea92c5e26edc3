#pragma once
// Whether two names, or a name and an open file, are the same file or hold the same bytes.
#include <filesystem>

namespace orvane {

// The same path once folders and links are resolved.
bool SamePath(const std::filesystem::path& a, const std::filesystem::path& b);

// Two names of one file: the same path, or the same device and inode.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// True when `file` is a regular file holding exactly the bytes readable from `fd` (from
// its start, whatever its offset).
bool SameBytes(const std::filesystem::path& file, int fd);

// True when the two files hold the same bytes.
bool SameContent(const std::filesystem::path& file, const std::filesystem::path& other);

} // namespace orvane
