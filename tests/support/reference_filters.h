#pragma once
// Straightforward forms of the raw image correction's neighbourhood filters
// (image/neighbourhood_filters.h): each window copied and reduced, visited in the
// order of the definition (window rows from the bottom up, each row left to right,
// the rows below the corner size shortened at both ends), the centre replaced at once.
// For checking and timing the fast forms.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace orvane::reference {

template <int K, typename Reduce>
void NeighbourhoodInPlace(std::span<std::uint16_t> pixels, int width, int height, int cornerSize,
                          Reduce reduce) {
    if (width < K || height < K || pixels.size() < std::size_t(width) * std::size_t(height)) return;
    std::uint16_t* p = pixels.data();
    const std::size_t w = std::size_t(width);
    std::array<std::uint16_t, K * K> window;
    for (int n = height - K; n >= 1; --n) {
        const int shift = n < cornerSize ? cornerSize - n : 0;
        for (int c = shift; c < width - K - shift; ++c) {
            for (int dy = 0; dy < K; ++dy)
                for (int dx = 0; dx < K; ++dx)
                    window[std::size_t(dy * K + dx)] = p[std::size_t(n + dy) * w + std::size_t(c + dx)];
            p[std::size_t(n + K / 2) * w + std::size_t(c + K / 2)] = reduce(window);
        }
    }
}

inline void Mean5x5InPlace(std::span<std::uint16_t> pixels, int width, int height, int cornerSize) {
    NeighbourhoodInPlace<5>(pixels, width, height, cornerSize, [](const std::array<std::uint16_t, 25>& v) {
        int sum = 0;
        for (std::uint16_t x : v) sum += x;
        return static_cast<std::uint16_t>(sum / 25);
    });
}

inline void Median3x3InPlace(std::span<std::uint16_t> pixels, int width, int height, int cornerSize) {
    NeighbourhoodInPlace<3>(pixels, width, height, cornerSize, [](std::array<std::uint16_t, 9> v) {
        std::sort(v.begin(), v.end());
        return v[4];
    });
}

inline void Median5x5InPlace(std::span<std::uint16_t> pixels, int width, int height, int cornerSize) {
    NeighbourhoodInPlace<5>(pixels, width, height, cornerSize, [](std::array<std::uint16_t, 25> v) {
        std::sort(v.begin(), v.end());
        return v[12];
    });
}

} // namespace orvane::reference
