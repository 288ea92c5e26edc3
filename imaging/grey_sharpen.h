#pragma once
// The sharpening pass of GreyPass computed row by row: blur (sigma 0.8 x radius, along
// the rows, then along the columns), unsharp mask, 3 x 3 median, 5 x 5 mean, and
// optionally a table applied to every result. Only rings of rows are kept (the blurred
// rows the column sums need, a few sharpened and median rows), never a plane of the
// whole picture: the same values as the plane-by-plane steps of gauss_blur.h and
// byte_planes.h, in a fraction of the memory.
#include <array>
#include <cstddef>
#include <cstdint>

namespace orvane {

// The grey values of a picture in memory: pixel (x, y) is first[y x stride + x x step]
// (step 1 for an 8-bit grey picture, 3 for the blue byte of a 24-bit one; no other step is
// taken). Results are
// written to all `step` bytes of the pixel.
struct GreyRows {
    std::uint8_t* first = nullptr;
    std::ptrdiff_t stride = 0;
    int step = 1;
    int width = 0;
    int height = 0;
};

// In place: v = trunc((grey - strength x blurred) / (1 - strength)) clamped to 0..255,
// then the median and the mean of Median3Plane and Mean5Plane, then `after` (when not
// null). A radius of 0 changes nothing. The scratch memory is taken before the first
// pixel changes: std::bad_alloc leaves the picture as it was.
void SharpenGreyRows(const GreyRows& rows, int radius, double strength,
                     const std::array<std::uint8_t, 256>* after = nullptr);

} // namespace orvane
