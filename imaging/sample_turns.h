#pragma once
// Quarter turns and mirrors of 16-bit sample buffers: width x height samples, row after
// row, row 0 first (row 0 is the bottom row on screen and in every bitmap). The sensor
// orientation of the acquisition and the orientation dialog of OrvaneRbld both turn
// their samples with these.
#include <cstdint>
#include <span>
#include <vector>

namespace orvane {

// Where the sample old[y][x] (row y, column x of a width x height buffer) goes in the
// turned buffer, which has `height` columns and `width` rows:
enum class SampleTurn {
    Transpose,        // new[x][y]
    Clockwise,        // new[W-1-x][y]: a quarter turn clockwise as seen on screen
    CounterClockwise, // new[x][H-1-y]: a quarter turn counter-clockwise on screen
    AntiTranspose,    // new[W-1-x][H-1-y]
};

// Writes the turned samples of `in` to `out` (width x height samples each, not
// overlapping), in blocks that stay in the caches.
void TurnSamples(const std::uint16_t* in, int width, int height, SampleTurn turn, std::uint16_t* out);

// A quarter turn clockwise as seen on screen: the result has `height` columns and
// `width` rows, new[(width - 1 - j) x height + i] = old[i x width + j]. Width and
// height are swapped. Nothing happens when the buffer does not hold width x height.
void TurnRaw(std::vector<std::uint16_t>& samples, int& width, int& height);

// Swaps row i with row height - 1 - i (upside down).
void FlipRawRows(std::span<std::uint16_t> samples, int width, int height);

// Reverses the samples of every row (left and right swapped).
void MirrorRawRows(std::span<std::uint16_t> samples, int width, int height);

} // namespace orvane
