#include "image/neighbourhood_filters.h"

#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "image/filter_windows.h"
#include "image/mean5x5_lanes.h"

namespace orvane {

using namespace filter_windows;

// The 5 x 5 mean. Of the 25 values of window c only two depend on the sequential order:
// the centre-row values at columns c and c + 1, replaced by the two windows before. With
// A[c] the sum of the other 23 (the four outer rows over the five columns and the
// centre row's original values at c + 2 .. c + 4), the new centre is
//   y[c + 2] = (A[c] + y[c] + y[c + 1]) / 25,
// so a row is A for every window (sums over whole rows, vectorised), then this short
// recurrence, with y[first] and y[first + 1] the original values.
//
// The recurrence is solved by fixed-point sweeps over the whole row, each one vectorised:
// every y from the values of the sweep before. Its solution is the only fixed point (each
// value follows from the two before it), and a sweep never loses what is settled: when a
// sweep leaves y unchanged up to column f - 1, everything up to f is exact (f's inputs
// were), and the next sweep starts after f. Starting from A / 23 (each y near the mean of
// its window), an error shrinks by 2 / 25 per sweep, so a row settles in a few sweeps;
// after kSweeps the rest is finished in order, one value at a time.
namespace {

constexpr int kSweeps = 8;

// The sums of five consecutive values of `rows` summed column by column, plus the
// centre row's values at c + 2 .. c + 4: out[c] for c in [first, end).
// (Inlined into each build of its caller, so that the AVX2 build vectorises it too.)
template <int RowCount>
inline __attribute__((always_inline)) void
OuterSums(const std::uint16_t* const* rows, const std::uint16_t* centre, std::size_t first, std::size_t end,
          std::int32_t* __restrict column, std::int32_t* __restrict out) {
    for (std::size_t x = first; x < end + 4; ++x) {
        std::int32_t sum = 0;
        for (int k = 0; k < RowCount; ++k) sum += rows[k][x];
        column[x] = sum;
    }
    for (std::size_t c = first; c < end; ++c)
        out[c] = column[c] + column[c + 1] + column[c + 2] + column[c + 3] + column[c + 4] + centre[c + 2] +
                 centre[c + 3] + centre[c + 4];
}

// x / 25 for the window sums (x <= 25 * 65535 < 2^21), in single precision, which
// vectorises to four instructions: x + 1/2 lies at least 1/50 from a multiple of 25, and
// the product's error stays below 1/100 in this range (checked for every such x).
inline __attribute__((always_inline)) std::uint32_t DivideBy25(std::uint32_t x) {
    const float shifted = static_cast<float>(static_cast<std::int32_t>(x)) + 0.5f;
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(shifted * (1.0f / 25.0f)));
}

// One sweep: next[c + 2] from y[c] and y[c + 1], for c in [from, end).
inline __attribute__((always_inline)) void MeanSweep(const std::uint32_t* __restrict known,
                                                     const std::uint32_t* __restrict y,
                                                     std::uint32_t* __restrict next, std::size_t from,
                                                     std::size_t end) {
    for (std::size_t c = from; c < end; ++c) next[c + 2] = DivideBy25(known[c] + y[c] + y[c + 1]);
}

// The first x in [from, end) with a[x] != b[x], or end.
inline __attribute__((always_inline)) std::size_t
FirstDifference(const std::uint32_t* a, const std::uint32_t* b, std::size_t from, std::size_t end) {
    // Sixteen values at a time, as two vectors of eight (never passed by value: their
    // layout depends on the build's instruction set).
    using Eight = std::uint32_t __attribute__((vector_size(32)));
    constexpr std::size_t kBlock = 16;
    std::size_t x = from;
    for (; x + kBlock <= end; x += kBlock) {
        Eight a0, a1, b0, b1;
        std::memcpy(&a0, a + x, sizeof a0);
        std::memcpy(&a1, a + x + 8, sizeof a1);
        std::memcpy(&b0, b + x, sizeof b0);
        std::memcpy(&b1, b + x + 8, sizeof b1);
        const Eight differ = (a0 ^ b0) | (a1 ^ b1);
        std::uint64_t words[4];
        std::memcpy(words, &differ, sizeof words);
        if ((words[0] | words[1] | words[2] | words[3]) != 0) break;
    }
    for (; x < end; ++x)
        if (a[x] != b[x]) return x;
    return end;
}

} // namespace

namespace mean5x5 {

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void InPlaceSweeps(std::span<std::uint16_t> pixels, int width, int height, int cornerSize) {
    if (!Usable(pixels, width, height, 5)) return;
    std::uint16_t* p = pixels.data();
    const std::size_t w = std::size_t(width);
    auto row = [&](int r) { return p + std::size_t(r) * w; };
    std::vector<std::int32_t> column(w), known(w);
    std::vector<std::uint32_t> ys[2] = {std::vector<std::uint32_t>(w), std::vector<std::uint32_t>(w)};
    for (int n = height - 5; n >= 1; --n) {
        const WindowRange r = RangeOf(n, width, 5, cornerSize);
        if (r.first >= r.end) continue;
        const std::size_t a = std::size_t(r.first), e = std::size_t(r.end);
        const std::uint16_t* outer[] = {row(n), row(n + 1), row(n + 3), row(n + 4)};
        std::uint16_t* cy = row(n + 2);
        OuterSums<4>(outer, cy, a, e, column.data(), known.data());
        const std::uint32_t* k = reinterpret_cast<const std::uint32_t*>(known.data());
        // y[x] is the centre at column x; y[a] and y[a + 1] stay the original values. The
        // sweeps alternate between two buffers, which agree up to `settled`, the last exact
        // column.
        std::uint32_t* y = ys[0].data();
        std::uint32_t* next = ys[1].data();
        y[a] = next[a] = cy[a];
        y[a + 1] = next[a + 1] = cy[a + 1];
        for (std::size_t c = a; c < e; ++c) y[c + 2] = k[c] / 23U;
        std::size_t settled = a + 1;
        for (int sweep = 0; sweep < kSweeps && settled + 1 < e + 2; ++sweep) {
            const std::size_t from = settled - 1; // the first window whose centre may change
            MeanSweep(k, y, next, from, e);
            const std::size_t f = FirstDifference(y, next, from + 2, e + 2);
            std::swap(y, next);
            if (f == e + 2) {
                settled = e + 1;
                break;
            }
            next[f] = y[f];
            settled = f;
        }
        for (std::size_t c = settled - 1; c < e; ++c) y[c + 2] = (k[c] + y[c] + y[c + 1]) / 25U;
        for (std::size_t c = a; c < e; ++c) cy[c + 2] = static_cast<std::uint16_t>(y[c + 2]);
    }
}

} // namespace mean5x5

void Mean5x5InPlace(std::span<std::uint16_t> pixels, int width, int height, int cornerSize) {
#ifdef ORVANE_MEAN5X5_LANES
    if (mean5x5::LanesSupported()) return mean5x5::InPlaceLanes(pixels, width, height, cornerSize);
#endif
    mean5x5::InPlaceSweeps(pixels, width, height, cornerSize);
}

} // namespace orvane
