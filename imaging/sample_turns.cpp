#include "imaging/sample_turns.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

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
void TurnBlock(const std::uint16_t* in, std::size_t w, std::size_t h, int bx, int ex, int by, int ey,
               std::uint16_t* out) {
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

// Eight samples side by side (GCC and Clang vector extensions: one SSE2 or NEON
// register). The helpers take references so that no vector crosses a call by value.
using Eight = std::uint16_t __attribute__((vector_size(16)));

#define ORVANE_INLINE inline __attribute__((always_inline))

// Interleaves the low (or high) halves of a and b: a0 b0 a1 b1 ... (x86 punpcklwd).
ORVANE_INLINE void Interleave(const Eight& a, const Eight& b, Eight& low, Eight& high) {
    low = __builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11);
    high = __builtin_shufflevector(a, b, 4, 12, 5, 13, 6, 14, 7, 15);
}

// The 8 x 8 samples at (x, y) turned into place: rows of the source become columns of
// `out` (a transpose in three rounds of interleaving), each written where TurnBlock
// would write its samples.
template <bool ReverseRows, bool ReverseColumns>
ORVANE_INLINE void TurnEight(const std::uint16_t* in, std::size_t w, std::size_t h, int x, int y,
                             std::uint16_t* out) {
    // With the columns running backwards the rows are taken bottom first, so that each
    // column comes out reversed.
    Eight r[8];
    for (int i = 0; i < 8; ++i) {
        const int row = ReverseColumns ? y + 7 - i : y + i;
        std::memcpy(&r[i], in + static_cast<std::size_t>(row) * w + x, sizeof(Eight));
    }
    Eight a[8], b[8];
    for (int i = 0; i < 4; ++i) Interleave(r[i], r[i + 4], a[2 * i], a[2 * i + 1]);
    for (int i = 0; i < 4; ++i) Interleave(a[i], a[i + 4], b[2 * i], b[2 * i + 1]);
    for (int i = 0; i < 4; ++i) Interleave(b[i], b[i + 4], r[2 * i], r[2 * i + 1]);
    // r[j] now holds column x + j, rows y .. y + 7 (or y + 7 .. y).
    for (int j = 0; j < 8; ++j) {
        const Eight column = r[j];
        const std::size_t newRow =
            ReverseRows ? w - 1 - static_cast<std::size_t>(x + j) : static_cast<std::size_t>(x + j);
        const std::size_t first =
            ReverseColumns ? h - 1 - static_cast<std::size_t>(y + 7) : static_cast<std::size_t>(y);
        std::memcpy(out + newRow * h + first, &column, sizeof column);
    }
}

template <bool ReverseRows, bool ReverseColumns>
void Turn(const std::uint16_t* in, int width, int height, std::uint16_t* out) {
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t h = static_cast<std::size_t>(height);
    // The part made of whole 8 x 8 tiles, in blocks; what is left at the right and the
    // bottom one sample at a time.
    const int fullWidth = width & ~7;
    const int fullHeight = height & ~7;
    for (int by = 0; by < fullHeight; by += kBlock) {
        const int ey = std::min(by + kBlock, fullHeight);
        for (int bx = 0; bx < fullWidth; bx += kBlock) {
            const int ex = std::min(bx + kBlock, fullWidth);
            for (int y = by; y < ey; y += 8)
                for (int x = bx; x < ex; x += 8) TurnEight<ReverseRows, ReverseColumns>(in, w, h, x, y, out);
        }
    }
    TurnBlock<ReverseRows, ReverseColumns>(in, w, h, fullWidth, width, 0, fullHeight, out);
    TurnBlock<ReverseRows, ReverseColumns>(in, w, h, 0, width, fullHeight, height, out);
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
