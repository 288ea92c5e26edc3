#pragma once
// Turns and mirrors of the 16-bit samples (width x height, row 0 first, row 0 being
// the bottom row on screen), matching the turns of the shown picture.
#include <cstdint>
#include <span>
#include <vector>

namespace orvane {

// A quarter turn clockwise as seen on screen: the result has `height` columns and
// `width` rows, new[(width - 1 - j) x height + i] = old[i x width + j]. Width and
// height are swapped. Nothing happens when the buffer does not hold width x height.
void TurnRaw(std::vector<std::uint16_t>& samples, int& width, int& height);

// Swaps row i with row height - 1 - i (upside down).
void FlipRawRows(std::span<std::uint16_t> samples, int width, int height);

// Reverses the samples of every row (left and right swapped).
void MirrorRawRows(std::span<std::uint16_t> samples, int width, int height);

} // namespace orvane
