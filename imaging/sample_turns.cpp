#include "imaging/sample_turns.h"

#include <algorithm>
#include <cstddef>

namespace orvane {

namespace {

// Blocks of 32 x 32 samples: a block's source rows and destination rows both stay in
// the first-level cache while it is copied.
constexpr int kBlock = 32;

bool Fits(std::size_t size, int width, int height) {
    return width > 0 && height > 0 &&
           static_cast<std::size_t>(width) * static_cast<std::size_t>(height) <= size;
}

template <bool ReverseRows, bool ReverseColumns>
void Turn(const std::uint16_t* in, int width, int height, std::uint16_t* out) {
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t h = static_cast<std::size_t>(height);
    for (int by = 0; by < height; by += kBlock) {
        const int ey = std::min(by + kBlock, height);
        for (int bx = 0; bx < width; bx += kBlock) {
            const int ex = std::min(bx + kBlock, width);
            for (int y = by; y < ey; ++y) {
                const std::uint16_t* row = in + static_cast<std::size_t>(y) * w;
                const std::size_t column =
                    ReverseColumns ? h - 1 - static_cast<std::size_t>(y) : static_cast<std::size_t>(y);
                for (int x = bx; x < ex; ++x) {
                    const std::size_t newRow =
                        ReverseRows ? w - 1 - static_cast<std::size_t>(x) : static_cast<std::size_t>(x);
                    out[newRow * h + column] = row[x];
                }
            }
        }
    }
}

} // namespace

void TurnSamples(const std::uint16_t* in, int width, int height, SampleTurn turn, std::uint16_t* out) {
    if (in == nullptr || out == nullptr || width <= 0 || height <= 0) return;
    switch (turn) {
    case SampleTurn::Transpose:
        return Turn<false, false>(in, width, height, out);
    case SampleTurn::Clockwise:
        return Turn<true, false>(in, width, height, out);
    case SampleTurn::CounterClockwise:
        return Turn<false, true>(in, width, height, out);
    case SampleTurn::AntiTranspose:
        return Turn<true, true>(in, width, height, out);
    }
}

void TurnRaw(std::vector<std::uint16_t>& samples, int& width, int& height) {
    if (!Fits(samples.size(), width, height)) return;
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<std::uint16_t> turned(samples.size());
    TurnSamples(samples.data(), width, height, SampleTurn::Clockwise, turned.data());
    // Samples past the picture (if any) stay where they are.
    std::copy(samples.begin() + static_cast<std::ptrdiff_t>(n), samples.end(),
              turned.begin() + static_cast<std::ptrdiff_t>(n));
    samples.swap(turned);
    std::swap(width, height);
}

void FlipRawRows(std::span<std::uint16_t> samples, int width, int height) {
    if (!Fits(samples.size(), width, height)) return;
    const std::size_t w = static_cast<std::size_t>(width);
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
