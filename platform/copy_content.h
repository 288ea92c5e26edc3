#pragma once
// Copies the content of one open file into another.

namespace orvane {

// Copies everything readable from `from` (from its start) to `to`.
bool CopyContent(int from, int to);

} // namespace orvane
