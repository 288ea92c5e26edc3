#pragma once
// The four sensor orientations applied at the end of the correction.
#include "config/sensor_orientation.h"

#include <cstdint>
#include <span>
#include <vector>

namespace orvane {

class RawImage;

// Orientation of `pixels` (width x height, row 0 first) into `out` (same count):
// Up = flip top to bottom; Left = new[W-1-x][H-1-y] = old[y][x] (new size H wide, W high);
// Down = mirror each row; Right = transpose (H wide, W high); None and NotChosen copy
// unchanged. Returns the new width and height through the out parameters.
void Orient(std::span<const std::uint16_t> pixels, int width, int height, Orientation orientation,
            std::span<std::uint16_t> out, int& newWidth, int& newHeight);

// The same on an image record, in place; the header's width and height are swapped
// for Left and Right, the trailer stays behind the pixels.
void OrientImage(RawImage& image, Orientation orientation);

} // namespace orvane
