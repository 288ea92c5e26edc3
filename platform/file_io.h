#pragma once
// Whole-buffer writes on file descriptors.
#include <cstddef>

namespace orvane {

// Writes all `size` bytes to `fd`, retrying after interruptions and short writes.
// False on the first failed write (errno tells why).
bool WriteAll(int fd, const void* data, std::size_t size);

} // namespace orvane
