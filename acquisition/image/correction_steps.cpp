/*
 * Does the per-pixel arithmetic of the correction on plain spans and keeps no state between calls.
 * Subtraction and inversion turn the scale over, so a larger signal gives a smaller value. The
 * corner fill paints the two top corners with a level the caller passes in, which the histogram
 * search can supply. Steps that combine several spans stop at the end of the shortest.
 */
#include "image/correction_steps.h"

#include <algorithm>
#include <vector>

namespace orvane {

void SubtractDark(std::span<const std::uint16_t> xray, std::span<const std::uint16_t> dark,
                  std::span<std::uint16_t> out, bool darkOnly) {
    const std::size_t n = std::min({xray.size(), dark.size(), out.size()});
    const std::uint16_t* x = xray.data();
    const std::uint16_t* d = dark.data();
    std::uint16_t* o = out.data();
    if (darkOnly) {
        for (std::size_t i = 0; i < n; ++i) o[i] = static_cast<std::uint16_t>(kMaxPixel - d[i]);
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        // Signed, so a dark above the signal shows as negative and counts as 0: 5000 - 300 gives
        // 16383 - 4700 = 11683, while 200 - 300 gives 16383.
        const int diff = int(x[i]) - int(d[i]);
        o[i] = static_cast<std::uint16_t>(kMaxPixel - (diff > 0 ? diff : 0));
    }
}

void InvertImage(std::span<const std::uint16_t> xray, std::span<std::uint16_t> out) {
    const std::size_t n = std::min(xray.size(), out.size());
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint16_t>(kMaxPixel - xray[i]);
}

void MedianOfFiveDarks(std::span<std::uint16_t> dark, std::span<const std::uint16_t> stored0,
                       std::span<const std::uint16_t> stored1, std::span<const std::uint16_t> stored2,
                       std::span<const std::uint16_t> stored3) {
    const std::size_t n =
        std::min({dark.size(), stored0.size(), stored1.size(), stored2.size(), stored3.size()});
    for (std::size_t i = 0; i < n; ++i)
        dark[i] = MedianOf5(dark[i], stored0[i], stored1[i], stored2[i], stored3[i]);
}

int FillLevel(std::span<const std::uint16_t> pixels) {
    std::vector<std::uint32_t> histogram(16384, 0);
    // Values above 16383 count in the last bin, which keeps the index in range.
    for (std::uint16_t v : pixels) ++histogram[std::min<std::uint16_t>(v, kMaxPixel)];
    for (int v = 0; v < 16384; ++v)
        if (histogram[std::size_t(v)] > 50) return v;
    return 16384;
}

void FillCorners(std::span<std::uint16_t> pixels, int width, int height, int cornerSize, int level) {
    if (width <= 0 || height <= 0 || pixels.size() < std::size_t(width) * std::size_t(height)) return;
    const auto value = static_cast<std::uint16_t>(std::clamp(level, 0, int(kMaxPixel)));
    for (int r = 0; r < cornerSize && r < height; ++r) {
        // The fill narrows by one pixel per row: with a corner size of 3 the rows get 3, 2 and 1
        // pixels at each end, capped at the width.
        const int n = std::min(cornerSize - r, width);
        std::uint16_t* row = pixels.data() + std::size_t(r) * std::size_t(width);
        std::fill(row, row + n, value);
        std::fill(row + (width - n), row + width, value);
    }
}

} // namespace orvane
