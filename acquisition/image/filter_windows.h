#pragma once
// What the three in-place neighbourhood filters share: the window range of a row and
// the value ordering the median forms use.
#include <cstddef>
#include <cstdint>
#include <span>

namespace orvane::filter_windows {

// Column range [first, end) of the windows of window row n for a K-wide window.
struct WindowRange {
    int first;
    int end;
};

inline WindowRange RangeOf(int n, int width, int k, int cornerSize) {
    int first = 0;
    int end = width - k;
    if (n < cornerSize) {
        first += cornerSize - n;
        end -= cornerSize - n;
    }
    return {first, end};
}

inline bool Usable(std::span<std::uint16_t> pixels, int width, int height, int k) {
    return width >= k && height >= k && pixels.size() >= std::size_t(width) * std::size_t(height);
}

// Values kept with their top bit flipped, as signed 16-bit numbers: the order is the
// same and signed minimum and maximum are single vector instructions everywhere.
inline std::int16_t ToOrdered(std::uint16_t v) {
    return static_cast<std::int16_t>(v ^ 0x8000U);
}
inline std::uint16_t FromOrdered(std::int16_t v) {
    return static_cast<std::uint16_t>(static_cast<std::uint16_t>(v) ^ 0x8000U);
}
inline std::int16_t MinS(std::int16_t a, std::int16_t b) {
    return a < b ? a : b;
}
inline std::int16_t MaxS(std::int16_t a, std::int16_t b) {
    return a < b ? b : a;
}

} // namespace orvane::filter_windows
