#pragma once
// Smoothing steps on a plane of bytes (width x height, row after row).
#include <cstdint>

namespace orvane {

// Every interior byte (rows 1..H-2, columns 1..W-2) becomes the median of its 3 x 3
// neighbourhood in the original plane; the border keeps its values.
void Median3Plane(std::uint8_t* plane, int width, int height);

// Every byte with a full 5 x 5 neighbourhood (rows 2..H-3, columns 2..W-3) becomes
// the sum of the 25 original values divided by 25, truncated; the two outermost
// rows and columns keep their values.
void Mean5Plane(std::uint8_t* plane, int width, int height);

// The median of the 3 x 3 windows of three rows: out[x] for x = 0..count-1 is the
// median of the columns x, x + 1, x + 2 of rows r0, r1, r2. `out` must not overlap the
// rows.
void Median3Row(const std::uint8_t* r0, const std::uint8_t* r1, const std::uint8_t* r2, int count,
                std::uint8_t* out);

} // namespace orvane
