#pragma once
// The four sensor orientations applied at the end of the correction.
#include <cstdint>
#include <span>
#include <vector>

namespace orvane {

class RawImage;

// Orientation of `pixels` (width x height, row 0 first) into `out` (same count):
// 0 = flip top to bottom; 1 = new[W-1-x][H-1-y] = old[y][x] (new size H wide, W high);
// 2 = mirror each row; 3 = transpose (H wide, W high); other values copy unchanged.
// Returns the new width and height through the out parameters.
void Orient(std::span<const std::uint16_t> pixels, int width, int height, int orientation,
            std::span<std::uint16_t> out, int& newWidth, int& newHeight);

// The same on an image record, in place; the header's width and height are swapped
// for 1 and 3, the trailer stays behind the pixels.
void OrientImage(RawImage& image, int orientation);

} // namespace orvane
