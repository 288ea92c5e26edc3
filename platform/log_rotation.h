#pragma once
// Bounded logs: a log that has reached its bound is renamed to "<name>.1" (replacing
// the previous one) before the next entry is written, so that a log never takes more
// than about twice its bound and the newest entries are always in "<name>".
#include <cstdint>
#include <filesystem>

namespace orvane {

// The bound of the application log and of each sensor log.
inline constexpr std::uint64_t kLogBoundBytes = 1024 * 1024;

// The name the full log is kept under: "<file>.1".
std::filesystem::path RotatedLogPath(const std::filesystem::path& file);

// Renames `file` to RotatedLogPath(file) when it holds `bound` bytes or more; true when
// it did. A missing file, or a failed rename, leaves things as they are.
bool RotateLogWhenFull(const std::filesystem::path& file, std::uint64_t bound = kLogBoundBytes);

} // namespace orvane
