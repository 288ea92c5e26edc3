#pragma once
// Point steps of the raw image correction: dark subtraction, the five-dark median,
// the fill level and the corner fill.
#include <cstddef>
#include <cstdint>
#include <span>

namespace orvane {

constexpr std::uint16_t kMaxPixel = 16383;

// out[i] = 16383 - max(0, xray[i] - dark[i]); with `darkOnly`, out[i] = 16383 - dark[i].
// Inputs are 14-bit values; out may alias xray.
void SubtractDark(std::span<const std::uint16_t> xray, std::span<const std::uint16_t> dark,
                  std::span<std::uint16_t> out, bool darkOnly);

// out[i] = 16383 - xray[i] (the image without dark). out may alias xray.
void InvertImage(std::span<const std::uint16_t> xray, std::span<std::uint16_t> out);

// Median (third smallest) of five values.
inline std::uint16_t MedianOf5(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d,
                               std::uint16_t e) {
    auto sort2 = [](std::uint16_t& x, std::uint16_t& y) {
        const std::uint16_t lo = x < y ? x : y;
        const std::uint16_t hi = x < y ? y : x;
        x = lo;
        y = hi;
    };
    // Five-input median network (7 exchanges).
    sort2(a, b);
    sort2(c, d);
    sort2(a, c); // a = min of the four: not the median
    sort2(b, d); // d = max of the four: not the median
    // Median of b, c, e.
    sort2(b, c);
    sort2(c, e);
    sort2(b, c);
    return c;
}

// The darks stored before the last one of a five-dark read.
inline constexpr std::size_t kStoredDarkCount = 4;

// dark[i] = median of the five values dark[i], stored0[i] .. stored3[i].
void MedianOfFiveDarks(std::span<std::uint16_t> dark, std::span<const std::uint16_t> stored0,
                       std::span<const std::uint16_t> stored1, std::span<const std::uint16_t> stored2,
                       std::span<const std::uint16_t> stored3);

// The first value whose count exceeds 50 in the histogram of the pixels, 16384 if none.
int FillLevel(std::span<const std::uint16_t> pixels);

// For each row r < M, the first M - r and the last M - r pixels get `level`
// (16384 is stored as 16383, the largest pixel value).
void FillCorners(std::span<std::uint16_t> pixels, int width, int height, int cornerSize, int level);

} // namespace orvane
