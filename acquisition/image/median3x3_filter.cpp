#include "image/neighbourhood_filters.h"

#include <climits>
#include <cstring>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ORVANE_FILTERS_AVX2_DISPATCH 1
#include <immintrin.h>
#endif

#include "image/filter_windows.h"

namespace orvane {

using namespace filter_windows;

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

} // namespace orvane
