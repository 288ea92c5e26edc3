#pragma once
// The in-place neighbourhood filters of the raw image correction: 5 x 5 mean,
// 3 x 3 median and 5 x 5 median.
//
// Each filter visits its windows row by row from the bottom of the buffer up
// (window top rows n from height - K down to 1) and, in each row, from left to
// right over W - K windows; the centre pixel of each window is replaced at once,
// so later windows read values already replaced. For window rows n below the
// corner size M, the row's windows start M - n pixels further right and stop
// M - n pixels earlier. The fast forms below give exactly the results of that
// sequential definition.
#include <cstdint>
#include <span>

namespace orvane {

void Mean5x5InPlace(std::span<std::uint16_t> pixels, int width, int height, int cornerSize);
void Median3x3InPlace(std::span<std::uint16_t> pixels, int width, int height, int cornerSize);
void Median5x5InPlace(std::span<std::uint16_t> pixels, int width, int height, int cornerSize);

} // namespace orvane
