#include "image/neighbourhood_filters.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ORVANE_FILTERS_AVX2_DISPATCH 1
#include <immintrin.h>
#endif

namespace orvane {

namespace {

// Column range [first, end) of the windows of window row n for a K-wide window.
struct WindowRange {
    int first;
    int end;
};

WindowRange RangeOf(int n, int width, int k, int cornerSize) {
    int first = 0;
    int end = width - k;
    if (n < cornerSize) {
        first += cornerSize - n;
        end -= cornerSize - n;
    }
    return {first, end};
}

bool Usable(std::span<std::uint16_t> pixels, int width, int height, int k) {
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

} // namespace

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

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void Mean5x5InPlace(std::span<std::uint16_t> pixels, int width, int height, int cornerSize) {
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

namespace {

// Eight consecutive windows' values, one per lane (GCC and Clang vector extensions: SSE2
// on x86-64, NEON on ARM).
using Lanes = std::int16_t __attribute__((vector_size(16)));
constexpr int kLaneCount = 8;

inline Lanes MinV(Lanes a, Lanes b) {
    return a < b ? a : b;
}
inline Lanes MaxV(Lanes a, Lanes b) {
    return a < b ? b : a;
}
inline Lanes Load(const std::int16_t* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline Lanes Broadcast(std::int16_t v) {
    return Lanes{} + v;
}
inline Lanes BroadcastLast(Lanes v) {
    return __builtin_shufflevector(v, v, 7, 7, 7, 7, 7, 7, 7, 7);
}

// Lane i takes lane i - S; the first S lanes take `fill`. With kByteAlign, one
// two-register shuffle (a single byte-align instruction from SSSE3 on, and on NEON);
// without, a byte shift and an or (what the SSE2 baseline does well: it has no byte
// align, and the shuffle would be spelled out lane by lane).
template <int S, bool kByteAlign> inline __attribute__((always_inline)) Lanes ShiftUp(Lanes v, Lanes fill) {
    if constexpr (kByteAlign) {
        if constexpr (S == 1)
            return __builtin_shufflevector(v, fill, 8, 0, 1, 2, 3, 4, 5, 6);
        else if constexpr (S == 2)
            return __builtin_shufflevector(v, fill, 8, 9, 0, 1, 2, 3, 4, 5);
        else
            return __builtin_shufflevector(v, fill, 8, 9, 10, 11, 0, 1, 2, 3);
    } else {
        const Lanes zero{};
        Lanes moved;
        if constexpr (S == 1)
            moved = __builtin_shufflevector(v, zero, 8, 0, 1, 2, 3, 4, 5, 6);
        else if constexpr (S == 2)
            moved = __builtin_shufflevector(v, zero, 8, 9, 0, 1, 2, 3, 4, 5);
        else
            moved = __builtin_shufflevector(v, zero, 8, 9, 10, 11, 0, 1, 2, 3);
        Lanes first{};
        for (int i = 0; i < S; ++i) first[i] = fill[0];
        return moved | first;
    }
}

// Clamping to [l1, h1] and then to [l2, h2] is clamping to [clamp(l1, l2, h2),
// clamp(h1, l2, h2)]; no clamp at all is clamping to the whole range. One doubling step:
// each lane's bounds are joined with those of the lane S before it.
template <int S, bool kByteAlign>
inline __attribute__((always_inline)) void JoinEarlier(Lanes& low, Lanes& high) {
    const Lanes earlierLow = ShiftUp<S, kByteAlign>(low, Broadcast(INT16_MIN));
    const Lanes earlierHigh = ShiftUp<S, kByteAlign>(high, Broadcast(INT16_MAX));
    const Lanes joinedLow = MinV(MaxV(earlierLow, low), high);
    high = MinV(MaxV(earlierHigh, low), high);
    low = joinedLow;
}

} // namespace

// The 3 x 3 median. The median of nine values, as a function of one of them (x) with the
// other eight fixed, is x clamped between the 4th and 5th smallest of those eight. Of the
// window at c only the left centre-row value (the centre just replaced by the window
// before) depends on the sequential order; the other eight (the original top row and
// centre-row values at c + 1 and c + 2, and the finished lower row) are known before the
// row is filtered. So each row first finds the two bounds of every window at once
// (vectorised passes), and then replaces the centres in order, eight per step.
//
// The bounds are ranks of merged sorted runs: the k-th smallest (from 0) of sorted X and
// Y is min over i + j = k + 1 of max(X[i - 1], Y[j - 1]), index -1 standing for minus
// infinity. The sorted columns c + 1 and c + 2 (B and C) merge into ranks S1..S4, and
// the sorted pair (top, bottom) of column c joins them.
//
// The values are kept with their top bit flipped, as signed 16-bit numbers (see
// ToOrdered above): the order is the same, and signed minimum and maximum are single
// vector instructions everywhere.
namespace {

#ifdef ORVANE_FILTERS_AVX2_DISPATCH
// One doubling step on sixteen lanes as two groups of eight (each 128-bit half on its
// own): lane i of a group is joined with lane i - S of the same group.
template <int S>
__attribute__((target("avx2"), always_inline)) inline void JoinEarlierInHalves(__m256i& low, __m256i& high) {
    const __m256i earlierLow = _mm256_alignr_epi8(low, _mm256_set1_epi16(INT16_MIN), 16 - 2 * S);
    const __m256i earlierHigh = _mm256_alignr_epi8(high, _mm256_set1_epi16(INT16_MAX), 16 - 2 * S);
    const __m256i joinedLow = _mm256_min_epi16(_mm256_max_epi16(earlierLow, low), high);
    high = _mm256_min_epi16(_mm256_max_epi16(earlierHigh, low), high);
    low = joinedLow;
}

__attribute__((target("avx2"), always_inline)) inline __m256i Halves(const std::int16_t* first,
                                                                     const std::int16_t* second) {
    const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first));
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(f), s, 1);
}

// The in-order centres of windows a .. a + 2h - 1 (h the largest multiple of 8 with
// 2h <= e - a) as two chains side by side, the first half of those windows in the low
// 128 bits of each register and the second half in the high 128 bits, so that each
// instruction serves sixteen windows. The first chain carries the centre, as in the
// eight-lane form. The second cannot (its entering value is the first chain's last
// centre): it carries the joined bounds of its windows from its start instead, stored
// per window, and its centres are that value clamped by them once the first chain is
// done. Returns 2h, the windows done.
__attribute__((target("avx2"))) std::size_t
OrderedCentresTwoChains(const std::int16_t* lower, const std::int16_t* upper, std::uint16_t* mid,
                        std::size_t a, std::size_t e, std::int16_t* joinedLow, std::int16_t* joinedHigh) {
    const std::size_t h = (e - a) / 16 * 8;
    if (h == 0) return 0;
    const __m256i lastOfEachHalf = _mm256_set1_epi16(0x0F0E);
    const __m256i flip = _mm256_set1_epi16(INT16_MIN);
    const __m128i v0 = _mm_set1_epi16(ToOrdered(mid[a]));
    // Low half: the centre entering the step; high half: the joined bounds entering it
    // (no clamp at all to begin with).
    __m256i carryLow = _mm256_inserti128_si256(_mm256_castsi128_si256(v0), _mm_set1_epi16(INT16_MIN), 1);
    __m256i carryHigh = _mm256_inserti128_si256(_mm256_castsi128_si256(v0), _mm_set1_epi16(INT16_MAX), 1);
    for (std::size_t j = 0; j < h; j += 8) {
        const std::size_t c = a + j;
        __m256i low = Halves(lower + c, lower + c + h);
        __m256i high = Halves(upper + c, upper + c + h);
        JoinEarlierInHalves<1>(low, high);
        JoinEarlierInHalves<2>(low, high);
        JoinEarlierInHalves<4>(low, high);
        const __m256i r1 = _mm256_min_epi16(_mm256_max_epi16(carryLow, low), high);
        const __m256i r2 = _mm256_min_epi16(_mm256_max_epi16(carryHigh, low), high);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(mid + c + 1),
                         _mm256_castsi256_si128(_mm256_xor_si256(r1, flip)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(joinedLow + j), _mm256_extracti128_si256(r1, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(joinedHigh + j), _mm256_extracti128_si256(r2, 1));
        carryLow = _mm256_shuffle_epi8(r1, lastOfEachHalf);
        carryHigh = _mm256_shuffle_epi8(r2, lastOfEachHalf);
    }
    // The second chain's centres: the first chain's last centre through their joined bounds.
    const __m256i entering = _mm256_broadcastw_epi16(_mm256_castsi256_si128(carryLow));
    std::size_t j = 0;
    for (; j + 16 <= h; j += 16) {
        __m256i l, u;
        std::memcpy(&l, joinedLow + j, sizeof l);
        std::memcpy(&u, joinedHigh + j, sizeof u);
        const __m256i centres = _mm256_min_epi16(_mm256_max_epi16(entering, l), u);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(mid + a + h + j + 1), _mm256_xor_si256(centres, flip));
    }
    for (; j < h; j += 8) {
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(joinedLow + j));
        const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(joinedHigh + j));
        const __m128i centres = _mm_min_epi16(_mm_max_epi16(_mm256_castsi256_si128(entering), l), u);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(mid + a + h + j + 1),
                         _mm_xor_si128(centres, _mm256_castsi256_si128(flip)));
    }
    return 2 * h;
}
#endif

template <bool kByteAlign, bool kTwoChains = false>
inline __attribute__((always_inline)) void Median3x3Rows(std::span<std::uint16_t> pixels, int width,
                                                         int height, int cornerSize) {
    if (!Usable(pixels, width, height, 3)) return;
    std::uint16_t* p = pixels.data();
    const std::size_t w = std::size_t(width);
    std::vector<std::int16_t> lo(w), hi(w), mn(w), md(w), mx(w);
    std::vector<std::int16_t> lower(w), upper(w);
    std::vector<std::int16_t> joinedLow(kTwoChains ? w : 0), joinedHigh(kTwoChains ? w : 0);
    for (int n = height - 3; n >= 1; --n) {
        const WindowRange r = RangeOf(n, width, 3, cornerSize);
        if (r.first >= r.end) continue;
        const std::uint16_t* top = p + std::size_t(n) * w;
        std::uint16_t* mid = p + std::size_t(n + 1) * w;
        const std::uint16_t* bottom = mid + w;
        const std::size_t a = std::size_t(r.first), e = std::size_t(r.end);
        // Column pairs (top, bottom) and the columns sorted with their original middle value.
        for (std::size_t x = a; x < e + 2; ++x) {
            const std::int16_t t = ToOrdered(top[x]), b = ToOrdered(bottom[x]), m = ToOrdered(mid[x]);
            const std::int16_t l = MinS(t, b);
            const std::int16_t h = MaxS(t, b);
            lo[x] = l;
            hi[x] = h;
            mn[x] = MinS(l, m);
            mx[x] = MaxS(h, m);
            md[x] = MaxS(l, MinS(m, h));
        }
        // The 4th and 5th smallest of the eight values of window c other than its left
        // centre-row value.
        for (std::size_t c = a; c < e; ++c) {
            const std::int16_t b0 = mn[c + 1], b1 = md[c + 1], b2 = mx[c + 1];
            const std::int16_t c0 = mn[c + 2], c1 = md[c + 2], c2 = mx[c + 2];
            const std::int16_t s1 = MinS(MinS(b1, c1), MaxS(b0, c0));
            const std::int16_t s2 = MinS(MinS(b2, c2), MinS(MaxS(b1, c0), MaxS(b0, c1)));
            const std::int16_t s3 = MinS(MaxS(b2, c0), MinS(MaxS(b1, c1), MaxS(b0, c2)));
            const std::int16_t s4 = MinS(MaxS(b2, c1), MaxS(b1, c2));
            const std::int16_t p0 = lo[c], p1 = hi[c];
            lower[c] = MinS(s3, MinS(MaxS(s2, p0), MaxS(s1, p1)));
            upper[c] = MinS(s4, MinS(MaxS(s3, p0), MaxS(s2, p1)));
        }
        // The centres in order, eight windows per step: within a step each window's bounds
        // are joined with those of the windows before it in the step (three doubling
        // steps), so that all eight centres are the value entering the step clamped once.
        std::size_t c = a;
#ifdef ORVANE_FILTERS_AVX2_DISPATCH
        if constexpr (kTwoChains)
            c += OrderedCentresTwoChains(lower.data(), upper.data(), mid, a, e, joinedLow.data(),
                                         joinedHigh.data());
#endif
        Lanes v = Broadcast(ToOrdered(mid[c]));
        for (; c + kLaneCount <= e; c += kLaneCount) {
            Lanes low = Load(&lower[c]), high = Load(&upper[c]);
            JoinEarlier<1, kByteAlign>(low, high);
            JoinEarlier<2, kByteAlign>(low, high);
            JoinEarlier<4, kByteAlign>(low, high);
            const Lanes centres = MinV(MaxV(v, low), high);
            const Lanes stored = centres ^ Broadcast(INT16_MIN);
            std::memcpy(mid + c + 1, &stored, sizeof stored);
            v = BroadcastLast(centres);
        }
        std::int16_t last = v[0];
        for (; c < e; ++c) {
            last = MinS(MaxS(last, lower[c]), upper[c]);
            mid[c + 1] = FromOrdered(last);
        }
    }
}

} // namespace

// Compiled for AVX2 and the SSE2 baseline on x86-64 with GCC (picked once, by what the
// processor runs), otherwise for the build's own instruction set.
#ifdef ORVANE_FILTERS_AVX2_DISPATCH
namespace {
__attribute__((target("avx2"))) void Median3x3Avx2(std::span<std::uint16_t> pixels, int width, int height,
                                                   int cornerSize) {
    Median3x3Rows<true, true>(pixels, width, height, cornerSize);
}
void Median3x3Baseline(std::span<std::uint16_t> pixels, int width, int height, int cornerSize) {
    Median3x3Rows<false>(pixels, width, height, cornerSize);
}
} // namespace

void Median3x3InPlace(std::span<std::uint16_t> pixels, int width, int height, int cornerSize) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    (avx2 ? Median3x3Avx2 : Median3x3Baseline)(pixels, width, height, cornerSize);
}
#else
void Median3x3InPlace(std::span<std::uint16_t> pixels, int width, int height, int cornerSize) {
#if defined(__x86_64__) && !defined(__SSSE3__)
    Median3x3Rows<false>(pixels, width, height, cornerSize);
#else
    Median3x3Rows<true>(pixels, width, height, cornerSize);
#endif
}
#endif

// The 5 x 5 median. Of the 25 values of window c only two depend on the sequential
// order: the centre-row pixels at columns c and c + 1, replaced by the two windows
// before. The other 23 (the four outer rows of the five columns, and the centre row at
// columns c + 2 .. c + 4, still original) are known before the row is filtered. With
// s11, s12, s13 their 11th to 13th smallest, the 13th smallest of all 25 is found by
// inserting the two remaining values a and b one after the other:
//   t12 = max(s11, min(a, s12)), t13 = max(s12, min(a, s13)), median = max(t12, min(b, t13)).
// So each row is done in blocks of windows: first s11..s13 of every window of the block
// (a selection network, sixteen windows at a time, one per vector lane), then the
// sequential replacement with the formula above.
namespace {

constexpr int kLanes = 64;           // windows per block
constexpr int kWires = 32;           // 23 values, padded to a power of two
constexpr int kColumns = kLanes + 8; // covers the count + 4 columns of a full block

// One step of the selection network on two wires: `a` receives the minimum and/or `b`
// the maximum.
struct NetworkOp {
    std::uint8_t a = 0, b = 0;
    bool min = false, max = false;
};

// Batcher's odd-even merge sort of 32 wires has 191 comparators.
constexpr int kMaxOps = 191;

struct NetworkOps {
    std::array<NetworkOp, kMaxOps> ops{};
    int count = 0;
    std::array<int, 3> out{}; // wires holding ranks 10, 11, 12: s11, s12, s13
};

// The selection network over 32 wires: wires 0-3 and 4-7 hold the sorted four outer values
// of columns c and c + 1; wires 8-12, 16-20 and 24-28 the sorted five values (centre row
// included) of columns c + 2, c + 3 and c + 4; the other wires are +infinity. It is
// Batcher's odd-even merge sort of the sorted runs, with the comparators on +infinity
// resolved while it is built and only what reaches ranks 10..12 (counted from 0) kept.
// Built at compile time, so that every step's wires are constants and the wires of a
// group of windows stay in registers.
class SelectionNetwork {
public:
    constexpr SelectionNetwork() {
        for (int w = 0; w < kWires; ++w) wire_[std::size_t(w)] = Real(w) ? w : kPad;
        Sort(0, kWires);
    }

    constexpr NetworkOps Pruned() const {
        NetworkOps result;
        for (int k = 0; k < 3; ++k) result.out[std::size_t(k)] = wire_[std::size_t(10 + k)];
        // Keep only the steps whose results reach the three outputs (found backwards).
        std::array<bool, kWires> live{};
        for (int k : result.out) live[std::size_t(k)] = true;
        std::array<NetworkOp, kMaxOps> kept{};
        int keptCount = 0;
        for (int i = count_ - 1; i >= 0; --i) {
            NetworkOp op = all_[std::size_t(i)];
            op.min = live[op.a];
            op.max = live[op.b];
            if (!op.min && !op.max) continue;
            live[op.a] = live[op.b] = true;
            kept[std::size_t(keptCount++)] = op;
        }
        for (int i = 0; i < keptCount; ++i) result.ops[std::size_t(i)] = kept[std::size_t(keptCount - 1 - i)];
        result.count = keptCount;
        return result;
    }

private:
    static constexpr int kPad = -1;
    static constexpr bool Real(int w) {
        if (w < 8) return true;
        return (w % 8) < 5;
    }
    static constexpr bool Presorted(int lo, int n) { return (n == 4 && lo < 8) || (n == 8 && lo >= 8); }
    constexpr void Compare(int i, int j) {
        const int a = wire_[std::size_t(i)], b = wire_[std::size_t(j)];
        if (b == kPad) return; // min(a, inf) = a stays, inf stays
        if (a == kPad) {       // the real value moves down
            wire_[std::size_t(i)] = b;
            wire_[std::size_t(j)] = kPad;
            return;
        }
        all_[std::size_t(count_++)] = {std::uint8_t(a), std::uint8_t(b), true, true};
    }
    constexpr void Merge(int lo, int n, int r) {
        const int m = r * 2;
        if (m < n) {
            Merge(lo, n, m);
            Merge(lo + r, n, m);
            for (int i = lo + r; i + r < lo + n; i += m) Compare(i, i + r);
        } else {
            Compare(lo, lo + r);
        }
    }
    constexpr void Sort(int lo, int n) {
        if (n <= 1 || Presorted(lo, n)) return;
        Sort(lo, n / 2);
        Sort(lo + n / 2, n / 2);
        Merge(lo, n, 1);
    }

    std::array<int, kWires> wire_{};
    std::array<NetworkOp, kMaxOps> all_{};
    int count_ = 0;
};

constexpr NetworkOps kNetwork = SelectionNetwork().Pruned();

// Sixteen windows' values of one wire, one per lane (two SSE2 registers in the baseline
// build, one AVX2 register in the AVX2 build).
using Wire = std::int16_t __attribute__((vector_size(32)));
constexpr int kWireLanes = 16;

// (Vectors of this size are never passed or returned by value: that would depend on
// the build's instruction set.)
inline __attribute__((always_inline)) void LoadWire(Wire& v, const std::int16_t* p) {
    std::memcpy(&v, p, sizeof v);
}

template <std::size_t I> inline __attribute__((always_inline)) void NetworkStep(Wire* wires) {
    constexpr NetworkOp op = kNetwork.ops[I];
    const Wire x = wires[op.a], y = wires[op.b];
    if constexpr (op.min) wires[op.a] = x < y ? x : y;
    if constexpr (op.max) wires[op.b] = x < y ? y : x;
}

template <std::size_t... I>
inline __attribute__((always_inline)) void RunNetwork(Wire* wires, std::index_sequence<I...>) {
    (NetworkStep<I>(wires), ...);
}

// The wires of windows g .. g + 15 (every index a constant, so that the wires can live in
// registers): columns c and c + 1 without, c + 2 .. c + 4 with the centre row.
template <std::size_t... K>
inline __attribute__((always_inline)) void LoadWires(Wire* wires, const std::int16_t (&outer)[4][kColumns],
                                                     const std::int16_t (&full)[5][kColumns], int g,
                                                     std::index_sequence<K...>) {
    ((K < 4 ? (LoadWire(wires[K], &outer[K][g]), LoadWire(wires[4 + K], &outer[K][g + 1])) : void()), ...);
    (LoadWire(wires[8 + K], &full[K][g + 2]), ...);
    (LoadWire(wires[16 + K], &full[K][g + 3]), ...);
    (LoadWire(wires[24 + K], &full[K][g + 4]), ...);
}

inline void Exchange(std::int16_t& x, std::int16_t& y) {
    const std::int16_t lo = x < y ? x : y, hi = x < y ? y : x;
    x = lo;
    y = hi;
}

} // namespace

// Compiled for AVX2 and the baseline, picked at load time.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void Median5x5InPlace(std::span<std::uint16_t> pixels, int width, int height, int cornerSize) {
    if (!Usable(pixels, width, height, 5)) return;
    std::uint16_t* p = pixels.data();
    const std::size_t w = std::size_t(width);
    // Per column of the block (c0 + i): the four outer values sorted, and the five with
    // the centre row.
    alignas(64) std::int16_t outer[4][kColumns] = {};
    alignas(64) std::int16_t full[5][kColumns] = {};
    // s11..s13 (ordered values) of two blocks: the one the network fills and the one before,
    // whose centres are replaced meanwhile.
    alignas(64) std::int16_t rank[2][3][kLanes] = {};
    for (int n = height - 5; n >= 1; --n) {
        const WindowRange r = RangeOf(n, width, 5, cornerSize);
        if (r.first >= r.end) continue;
        const std::uint16_t* r0 = p + std::size_t(n) * w;
        const std::uint16_t* r1 = r0 + w;
        std::uint16_t* r2 = p + std::size_t(n + 2) * w;
        const std::uint16_t* r3 = r2 + w;
        const std::uint16_t* r4 = r3 + w;
        // The sequential part, one chain along the row: the two centre-row values left of
        // window c's centre, as replaced, carried from window to window. It is latency
        // bound, so it runs one block behind the network, a group of windows after each
        // group of the next block, and the two overlap. (A block's network reads the centre
        // row only from its first window's centre on, beyond what the block before writes.)
        std::int16_t a = ToOrdered(r2[r.first]), b = ToOrdered(r2[r.first + 1]);
        auto replace = [&](const std::int16_t(&s)[3][kLanes], int blockStart, int from, int to) {
            for (int i = from; i < to; ++i) {
                const std::int16_t t12 = MaxS(s[0][i], MinS(a, s[1][i]));
                const std::int16_t t13 = MaxS(s[1][i], MinS(a, s[2][i]));
                const std::int16_t y = MaxS(t12, MinS(b, t13));
                r2[std::size_t(blockStart + i + 2)] = FromOrdered(y);
                a = b;
                b = y;
            }
        };
        int previousStart = -1, previousCount = 0, previousDone = 0, fill = 0;
        for (int c0 = r.first; c0 < r.end; c0 += kLanes) {
            const int count = std::min(kLanes, r.end - c0);
            // Columns c0 .. c0 + count + 3 (a fixed kColumns where the row has them). The
            // centre row is used from c0 + 2 on, where the windows before this block have not
            // written yet (their centres end at c0 + 1).
            auto columns = [&](auto columnCount) {
                for (int i = 0; i < int(columnCount); ++i) {
                    const std::size_t x = std::size_t(c0 + i);
                    std::int16_t v0 = ToOrdered(r0[x]), v1 = ToOrdered(r1[x]), v3 = ToOrdered(r3[x]),
                                 v4 = ToOrdered(r4[x]), e = ToOrdered(r2[x]);
                    Exchange(v0, v1);
                    Exchange(v3, v4);
                    Exchange(v0, v3);
                    Exchange(v1, v4);
                    Exchange(v1, v3);
                    outer[0][i] = v0;
                    outer[1][i] = v1;
                    outer[2][i] = v3;
                    outer[3][i] = v4;
                    // Insert the centre row value.
                    const std::int16_t f0 = v0 < e ? v0 : e;
                    e = v0 < e ? e : v0;
                    const std::int16_t f1 = v1 < e ? v1 : e;
                    e = v1 < e ? e : v1;
                    const std::int16_t f2 = v3 < e ? v3 : e;
                    e = v3 < e ? e : v3;
                    const std::int16_t f3 = v4 < e ? v4 : e;
                    e = v4 < e ? e : v4;
                    full[0][i] = f0;
                    full[1][i] = f1;
                    full[2][i] = f2;
                    full[3][i] = f3;
                    full[4][i] = e;
                }
            };
            if (c0 + kColumns <= width)
                columns(std::integral_constant<int, kColumns>{});
            else
                columns(count + 4);
            // The network's inputs for windows c0 + g .. c0 + g + 15: columns c and c + 1
            // without, c + 2 .. c + 4 with the centre row. (Lanes past `count` read columns
            // that are left over from before and give ranks that are not used.)
            for (int g = 0; g < count; g += kWireLanes) {
                Wire wires[kWires];
                LoadWires(wires, outer, full, g, std::make_index_sequence<5>{});
                RunNetwork(wires, std::make_index_sequence<std::size_t(kNetwork.count)>{});
                std::memcpy(&rank[fill][0][g], &wires[kNetwork.out[0]], sizeof(Wire));
                std::memcpy(&rank[fill][1][g], &wires[kNetwork.out[1]], sizeof(Wire));
                std::memcpy(&rank[fill][2][g], &wires[kNetwork.out[2]], sizeof(Wire));
                if (previousStart >= 0) {
                    const int to = std::min(previousDone + kWireLanes, previousCount);
                    replace(rank[fill ^ 1], previousStart, previousDone, to);
                    previousDone = to;
                }
            }
            if (previousStart >= 0) replace(rank[fill ^ 1], previousStart, previousDone, previousCount);
            previousStart = c0;
            previousCount = count;
            previousDone = 0;
            fill ^= 1;
        }
        replace(rank[fill ^ 1], previousStart, 0, previousCount);
    }
}

} // namespace orvane
