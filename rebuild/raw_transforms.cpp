/*
 * Three in-place rearrangements of a row-by-row sample buffer. Each one first asks Fits whether
 * the buffer holds the picture and otherwise returns with everything unchanged, so the index
 * arithmetic after that check stays inside the buffer.
 */
#include "raw_transforms.h"

#include <algorithm>

namespace orvane {
namespace {

// The signs are tested before the casts, because a negative int would become a huge size_t. A
// larger buffer is accepted.
bool Fits(std::size_t size, int width, int height) {
    return width > 0 && height > 0 &&
           static_cast<std::size_t>(width) * static_cast<std::size_t>(height) <= size;
}

} // namespace

void TurnRaw(std::vector<std::uint16_t>& samples, int& width, int& height) {
    if (!Fits(samples.size(), width, height)) return;
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t h = static_cast<std::size_t>(height);
    std::vector<std::uint16_t> turned(samples.size());
    for (std::size_t i = 0; i < h; ++i) {
        const std::uint16_t* row = samples.data() + i * w;
        // With width 3 and height 2, rows a b c and d e f become c f, b e and a d: a (i 0, j 0)
        // goes to index 2 x 2 + 0 = 4.
        for (std::size_t j = 0; j < w; ++j) turned[(w - 1 - j) * h + i] = row[j];
    }
    // Samples past the picture (if any) stay where they are.
    std::copy(samples.begin() + static_cast<std::ptrdiff_t>(w * h), samples.end(),
              turned.begin() + static_cast<std::ptrdiff_t>(w * h));
    samples.swap(turned);
    std::swap(width, height);
}

void FlipRawRows(std::span<std::uint16_t> samples, int width, int height) {
    if (!Fits(samples.size(), width, height)) return;
    const std::size_t w = static_cast<std::size_t>(width);
    // The two indexes meet in the middle: an odd height leaves the middle row alone, and height 1
    // swaps nothing.
    for (std::size_t i = 0, k = static_cast<std::size_t>(height) - 1; i < k; ++i, --k) {
        std::swap_ranges(samples.begin() + static_cast<std::ptrdiff_t>(i * w),
                         samples.begin() + static_cast<std::ptrdiff_t>((i + 1) * w),
                         samples.begin() + static_cast<std::ptrdiff_t>(k * w));
    }
}

void MirrorRawRows(std::span<std::uint16_t> samples, int width, int height) {
    if (!Fits(samples.size(), width, height)) return;
    const std::size_t w = static_cast<std::size_t>(width);
    for (std::size_t i = 0; i < static_cast<std::size_t>(height); ++i) {
        std::reverse(samples.begin() + static_cast<std::ptrdiff_t>(i * w),
                     samples.begin() + static_cast<std::ptrdiff_t>((i + 1) * w));
    }
}

} // namespace orvane
