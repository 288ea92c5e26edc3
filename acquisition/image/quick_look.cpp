/*
 * Turns raw pixels into an 8-bit picture by way of a histogram, a window found from both of its
 * ends, and a lookup table, so the scaling is done once per bin and not per pixel. A separate
 * helper gives the screen rectangle.
 */
#include "image/quick_look.h"

#include "imaging/mul_div.h"

#include <algorithm>

namespace orvane {

std::vector<std::uint8_t> QuickLookBytes(std::span<const std::uint16_t> pixels, int bins) {
    bins = std::clamp(bins, 1, 65536);
    const auto last = static_cast<std::uint16_t>(bins - 1);
    std::vector<std::uint32_t> histogram(std::size_t(bins), 0);
    for (std::uint16_t v : pixels) ++histogram[std::min(v, last)];
    const auto count = static_cast<std::int32_t>(std::min<std::size_t>(pixels.size(), INT32_MAX));
    // For 1,500,000 pixels this is 300; a threshold of 0 leaves the window at the full range.
    const std::int64_t t = MulDiv(count, 2, 10000);
    int lo = 0;
    std::int64_t sum = 0;
    for (int v = 0; v < bins; ++v) {
        sum += histogram[std::size_t(v)];
        if (sum >= t) {
            lo = v;
            break;
        }
    }
    int hi = bins - 1;
    sum = 0;
    for (int v = bins - 1; v >= 0; --v) {
        sum += histogram[std::size_t(v)];
        if (sum >= t) {
            hi = v;
            break;
        }
    }
    std::vector<std::uint8_t> table(static_cast<std::size_t>(bins));
    // With lo 1000 and hi 6100, value 2020 gives level 51 and byte 204. If lo equals hi the
    // division is never reached.
    for (int v = 0; v < bins; ++v) {
        int level;
        if (v < lo)
            level = 0;
        else if (v < hi)
            level = MulDiv(v - lo, 255, hi - lo);
        else
            level = 255;
        table[std::size_t(v)] = static_cast<std::uint8_t>(~static_cast<std::uint8_t>(level));
    }
    std::vector<std::uint8_t> out(pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) out[i] = table[std::min(pixels[i], last)];
    return out;
}

ScreenRect QuickLookRect(int x, int y, int width, int height) {
    return {x - 50, y, 100, width > 0 ? 100 * height / width : 0};
}

} // namespace orvane
