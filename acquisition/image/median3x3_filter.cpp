#include "image/neighbourhood_filters.h"

#include "image/median_forms.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#ifdef ORVANE_MEDIAN_FORMS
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
// vector instructions everywhere. (The AVX2 chunked form below, for rows of at least
// 259 columns, uses unsigned minimum and maximum instead.)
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
                                                         int lastRow, int cornerSize) {
    std::uint16_t* p = pixels.data();
    const std::size_t w = std::size_t(width);
    std::vector<std::int16_t> lo(w), hi(w), mn(w), md(w), mx(w);
    std::vector<std::int16_t> lower(w), upper(w);
    std::vector<std::int16_t> joinedLow(kTwoChains ? w : 0), joinedHigh(kTwoChains ? w : 0);
    for (int n = lastRow; n >= 1; --n) {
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
// The AVX2 form of full window rows: the row's windows as 16 chunks of L in the 16 lanes
// of a register (lane j holds windows j * L .. j * L + L - 1, step t of the chunk pass
// window j * L + t). Each lane runs its chunk in order, carrying the clamp its windows
// so far make of the value entering the chunk (clamping to [a1, b1] and then to
// [lo, hi] is clamping to [clamp(a1, lo, hi), clamp(b1, lo, hi)]): four minimum/maximum
// instructions a step for sixteen windows, nothing moved across lanes. The values
// entering the chunks are then found in order (16 steps), and one more pass clamps each
// chunk's entering value by the clamps of its windows.
//
// The rows are kept chunk-major (vector t holds the values at j * L + t, t = 0 .. L + 1)
// from one window row to the next: the top row is turned once (16 x 16 transposes), the
// centre row is the previous top row and the bottom row is the previous result, which
// is written back to the image by one more transpose. The windows after the 16 chunks
// (fewer than 16) follow in order.
constexpr std::size_t kChunks = 16;
// Shortest chunk: the transposes work on 16 steps.
constexpr std::size_t kMinChunk = 16;

struct alignas(32) ChunkLanes {
    std::uint16_t v[kChunks];
};

__attribute__((target("avx2"), always_inline)) inline __m256i LoadLanes(const ChunkLanes& x) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(x.v));
}
__attribute__((target("avx2"), always_inline)) inline void StoreLanes(ChunkLanes& x, __m256i v) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(x.v), v);
}
__attribute__((target("avx2"), always_inline)) inline __m256i MinU(__m256i a, __m256i b) {
    return _mm256_min_epu16(a, b);
}
__attribute__((target("avx2"), always_inline)) inline __m256i MaxU(__m256i a, __m256i b) {
    return _mm256_max_epu16(a, b);
}

__attribute__((target("avx2"), always_inline)) inline __m256i Median3(__m256i a, __m256i b, __m256i c) {
    return MaxU(MinU(a, b), MinU(MaxU(a, b), c));
}

// Eight 8 x 8 matrices of 16-bit values, one per 128-bit half of v[0..7], transposed.
__attribute__((target("avx2"), always_inline)) inline void TransposeHalves(__m256i (&v)[8]) {
    __m256i a[8], b[8];
    for (int i = 0; i < 4; ++i) {
        a[2 * i] = _mm256_unpacklo_epi16(v[2 * i], v[2 * i + 1]);
        a[2 * i + 1] = _mm256_unpackhi_epi16(v[2 * i], v[2 * i + 1]);
    }
    for (int i = 0; i < 2; ++i) {
        b[4 * i] = _mm256_unpacklo_epi32(a[4 * i], a[4 * i + 2]);
        b[4 * i + 1] = _mm256_unpackhi_epi32(a[4 * i], a[4 * i + 2]);
        b[4 * i + 2] = _mm256_unpacklo_epi32(a[4 * i + 1], a[4 * i + 3]);
        b[4 * i + 3] = _mm256_unpackhi_epi32(a[4 * i + 1], a[4 * i + 3]);
    }
    for (int i = 0; i < 4; ++i) {
        v[2 * i] = _mm256_unpacklo_epi64(b[i], b[i + 4]);
        v[2 * i + 1] = _mm256_unpackhi_epi64(b[i], b[i + 4]);
    }
}

__attribute__((target("avx2"), always_inline)) inline __m256i LoadHalves(const std::uint16_t* low,
                                                                         const std::uint16_t* high) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

// The 16 x 16 matrix whose row i is src[i * srcStride .. + 15], transposed: row k goes to
// dst[k * dstStride .. + 15].
__attribute__((target("avx2"), always_inline)) inline void
Transpose16(const std::uint16_t* src, std::size_t srcStride, std::uint16_t* dst, std::size_t dstStride) {
    __m256i left[8], right[8];
    for (std::size_t i = 0; i < 8; ++i) {
        const std::uint16_t* upperRow = src + i * srcStride;
        const std::uint16_t* lowerRow = src + (i + 8) * srcStride;
        left[i] = LoadHalves(upperRow, lowerRow);
        right[i] = LoadHalves(upperRow + 8, lowerRow + 8);
    }
    TransposeHalves(left);
    TransposeHalves(right);
    for (std::size_t k = 0; k < 8; ++k) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + k * dstStride), left[k]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + (k + 8) * dstStride), right[k]);
    }
}

// The values of one image row at j * chunk + t for t in [0, steps), chunk-major:
// out[t].v[j]. The last 16 steps are turned as one block, overlapping the one before.
__attribute__((target("avx2"))) void ToChunkMajor(const std::uint16_t* row, std::size_t chunk,
                                                  std::size_t steps, ChunkLanes* out) {
    for (std::size_t t = 0;; t += 16) {
        if (t + 16 > steps) t = steps - 16;
        Transpose16(row + t, chunk, out[t].v, kChunks);
        if (t + 16 == steps) break;
    }
}

// Back: row[j * chunk + t] = in[t].v[j] for t in [first, end).
__attribute__((target("avx2"))) void FromChunkMajor(const ChunkLanes* in, std::size_t first, std::size_t end,
                                                    std::size_t chunk, std::uint16_t* row) {
    for (std::size_t t = first;; t += 16) {
        if (t + 16 > end) t = end - 16;
        Transpose16(in[t].v, kChunks, row + t, chunk);
        if (t + 16 == end) break;
    }
}

// Column c sorted: (min, middle, max) of top, centre and bottom, and the pair (top, bottom).
struct SortedColumn {
    __m256i low, high, min, middle, max;
};
__attribute__((target("avx2"), always_inline)) inline SortedColumn SortColumn(__m256i top, __m256i centre,
                                                                              __m256i bottom) {
    const __m256i l = MinU(top, bottom), h = MaxU(top, bottom);
    return {l, h, MinU(l, centre), MaxU(l, MinU(centre, h)), MaxU(h, centre)};
}

// The scalar bounds of window c (row order), as in the row-order form.
inline void WindowBounds(const std::uint16_t* top, const std::uint16_t* mid, const std::uint16_t* bottom,
                         std::size_t c, std::uint16_t& lower, std::uint16_t& upper) {
    std::int16_t mn[2], md[2], mx[2];
    for (int i = 0; i < 2; ++i) {
        const std::size_t x = c + 1 + std::size_t(i);
        const std::int16_t t = ToOrdered(top[x]), b = ToOrdered(bottom[x]), m = ToOrdered(mid[x]);
        const std::int16_t l = MinS(t, b), h = MaxS(t, b);
        mn[i] = MinS(l, m);
        mx[i] = MaxS(h, m);
        md[i] = MaxS(l, MinS(m, h));
    }
    const std::int16_t b0 = mn[0], b1 = md[0], b2 = mx[0], c0 = mn[1], c1 = md[1], c2 = mx[1];
    const std::int16_t s1 = MinS(MinS(b1, c1), MaxS(b0, c0));
    const std::int16_t s2 = MinS(MinS(b2, c2), MinS(MaxS(b1, c0), MaxS(b0, c1)));
    const std::int16_t s3 = MinS(MaxS(b2, c0), MinS(MaxS(b1, c1), MaxS(b0, c2)));
    const std::int16_t s4 = MinS(MaxS(b2, c1), MaxS(b1, c2));
    const std::int16_t t = ToOrdered(top[c]), b = ToOrdered(bottom[c]);
    const std::int16_t p0 = MinS(t, b), p1 = MaxS(t, b);
    lower = FromOrdered(MinS(s3, MinS(MaxS(s2, p0), MaxS(s1, p1))));
    upper = FromOrdered(MinS(s4, MinS(MaxS(s3, p0), MaxS(s2, p1))));
}

// The bounds of the windows of 16 chunks, step by step (chunk-major rows T, M, B: top,
// original centre, bottom). With kRange, the windows outside [a, e) are clamped to their
// own centre, which keeps it.
template <bool kRange> class WindowSteps {
public:
    __attribute__((target("avx2"), always_inline))
    WindowSteps(const ChunkLanes* T, const ChunkLanes* M, const ChunkLanes* B, std::size_t chunk,
                std::size_t a, std::size_t e)
        : T_(T), M_(M), B_(B) {
        pairLow_ = MinU(LoadLanes(T[0]), LoadLanes(B[0]));
        pairHigh_ = MaxU(LoadLanes(T[0]), LoadLanes(B[0]));
        next_ = SortColumn(LoadLanes(T[1]), LoadLanes(M[1]), LoadLanes(B[1]));
        window_ = _mm256_mullo_epi16(_mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                     _mm256_set1_epi16(std::int16_t(chunk)));
        rangeFirst_ = _mm256_set1_epi16(std::int16_t(a));
        rangeEnd_ = _mm256_set1_epi16(std::int16_t(e));
    }

    // Step t (each step once, in order): window j * chunk + t in lane j.
    __attribute__((target("avx2"), always_inline)) void Bounds(std::size_t t, __m256i& lower,
                                                               __m256i& upper) {
        const SortedColumn after =
            SortColumn(LoadLanes(T_[t + 2]), LoadLanes(M_[t + 2]), LoadLanes(B_[t + 2]));
        // Three sorted columns have the median of their nine values between the largest
        // minimum, the middle middle and the smallest maximum (the median of those
        // three). Window c's left centre-row value x at its extremes: column c is
        // (x, low, high) or (low, high, x).
        const __m256i largestMin = MaxU(next_.min, after.min), smallestMax = MinU(next_.max, after.max);
        const __m256i middleLow = MinU(next_.middle, after.middle),
                      middleHigh = MaxU(next_.middle, after.middle);
        lower =
            Median3(largestMin, MinU(MaxU(pairLow_, middleLow), middleHigh), MinU(pairHigh_, smallestMax));
        upper =
            Median3(MaxU(pairLow_, largestMin), MinU(MaxU(pairHigh_, middleLow), middleHigh), smallestMax);
        if constexpr (kRange) {
            const __m256i inside = _mm256_andnot_si256(_mm256_cmpgt_epi16(rangeFirst_, window_),
                                                       _mm256_cmpgt_epi16(rangeEnd_, window_));
            const __m256i own = LoadLanes(M_[t + 1]);
            lower = _mm256_blendv_epi8(own, lower, inside);
            upper = _mm256_blendv_epi8(own, upper, inside);
            window_ = _mm256_add_epi16(window_, _mm256_set1_epi16(1));
        }
        pairLow_ = next_.low;
        pairHigh_ = next_.high;
        next_ = after;
    }

private:
    const ChunkLanes *T_, *M_, *B_;
    __m256i pairLow_, pairHigh_;
    SortedColumn next_;
    __m256i window_, rangeFirst_, rangeEnd_;
};

class ChunkedRows {
public:
    // For rows of `width` columns (Fits).
    explicit ChunkedRows(std::size_t width)
        : width_(width), chunk_((width - 3) / kChunks), top_(chunk_ + 2), centre_(chunk_ + 2),
          bottom_(chunk_ + 2), low_(chunk_), high_(chunk_) {}

    // At least kMinChunk windows per chunk, and every column index a 16-bit lane value.
    static bool Fits(std::size_t width) { return width >= kChunks * kMinChunk + 3 && width <= INT16_MAX; }

    // Window row n, windows [first, end) of its W - 3 (the others keep their centres).
    // `continued`: row n + 1 was the last row done here.
    __attribute__((target("avx2"))) void Row(std::uint16_t* p, int n, int first, int end, bool continued) {
        const std::size_t w = width_, L = chunk_, steps = L + 2, windows = w - 3;
        const std::uint16_t* top = p + std::size_t(n) * w;
        std::uint16_t* mid = p + std::size_t(n + 1) * w;
        const std::uint16_t* bottom = mid + w;
        if (!continued) {
            ToChunkMajor(mid, L, steps, centre_.data());
            ToChunkMajor(bottom, L, steps, bottom_.data());
        }
        ToChunkMajor(top, L, steps, top_.data());
        const std::size_t a = std::size_t(std::clamp(first, 0, int(windows)));
        const std::size_t e = std::size_t(std::clamp(end, int(a), int(windows)));
        const std::size_t entered = a == 0 && e == windows ? ChunkPass<false>(0, 0) : ChunkPass<true>(a, e);

        // The value entering each chunk: the one before it through that chunk's clamp.
        std::uint16_t value = mid[0];
        ChunkLanes entering;
        for (std::size_t j = 0; j < kChunks; ++j) {
            entering.v[j] = value;
            value = std::min(std::max(value, lastLow_.v[j]), lastHigh_.v[j]);
        }

        // The new centres, kept chunk-major as the next row's bottom row (in the centre
        // row's place, no longer needed): vector t holds the values at j * L + t.
        ChunkLanes* Y = centre_.data();
        const __m256i start = LoadLanes(entering);
        Y[0] = entering;
        for (std::size_t t = 0; t < entered; ++t)
            StoreLanes(Y[t + 1], MinU(MaxU(start, LoadLanes(low_[t])), LoadLanes(high_[t])));
        FromChunkMajor(Y, 1, L + 1, L, mid);

        // The windows after the chunks, in order.
        for (std::size_t c = kChunks * L; c < windows; ++c) {
            if (c < a || c >= e) {
                value = mid[c + 1];
                continue;
            }
            std::uint16_t lower, upper;
            WindowBounds(top, mid, bottom, c, lower, upper);
            value = std::min(std::max(value, lower), upper);
            mid[c + 1] = value;
        }
        for (std::size_t j = 0; j + 1 < kChunks; ++j) Y[L + 1].v[j] = Y[1].v[j + 1];
        Y[L + 1].v[kChunks - 1] = mid[kChunks * L + 1];

        // Next row: centre = this top row, bottom = the new centres.
        std::swap(centre_, top_);
        std::swap(top_, bottom_);
    }

private:
    // Each chunk's windows in order: their bounds and the clamp they make so far (low_,
    // high_; the whole chunk's in lastLow_, lastHigh_). Once that clamp has become a
    // single value in every lane, the centres no longer depend on the values entering
    // the chunks: from there on one bound is carried, and the centres are stored straight
    // into the centre row's place (each step after that step's last read of it).
    // Returns the steps before that (whose centres the entering values still give).
    template <bool kRange>
    __attribute__((target("avx2"), always_inline)) std::size_t ChunkPass(std::size_t a, std::size_t e) {
        const std::size_t L = chunk_;
        ChunkLanes *low = low_.data(), *high = high_.data(), *Y = centre_.data();
        WindowSteps<kRange> steps(top_.data(), centre_.data(), bottom_.data(), L, a, e);
        __m256i lowSoFar = _mm256_setzero_si256(), highSoFar = _mm256_set1_epi16(-1);
        std::size_t t = 0;
        while (t < L) {
            __m256i lower, upper;
            steps.Bounds(t, lower, upper);
            lowSoFar = MinU(MaxU(lowSoFar, lower), upper);
            highSoFar = MinU(MaxU(highSoFar, lower), upper);
            StoreLanes(low[t], lowSoFar);
            StoreLanes(high[t], highSoFar);
            ++t;
            if (_mm256_movemask_epi8(_mm256_cmpeq_epi16(lowSoFar, highSoFar)) == -1) break;
        }
        const std::size_t entered = t;
        for (; t < L; ++t) {
            __m256i lower, upper;
            steps.Bounds(t, lower, upper);
            lowSoFar = MinU(MaxU(lowSoFar, lower), upper);
            StoreLanes(Y[t + 1], lowSoFar);
        }
        if (entered < L) highSoFar = lowSoFar;
        StoreLanes(lastLow_, lowSoFar);
        StoreLanes(lastHigh_, highSoFar);
        return entered;
    }

    std::size_t width_, chunk_;
    std::vector<ChunkLanes> top_, centre_, bottom_, low_, high_;
    ChunkLanes lastLow_, lastHigh_;
};

} // namespace

namespace median_forms {

bool Avx2Supported() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

__attribute__((target("avx2"))) void Median3x3Avx2(std::span<std::uint16_t> pixels, int width, int height,
                                                   int cornerSize) {
    if (!Usable(pixels, width, height, 3)) return;
    if (!ChunkedRows::Fits(std::size_t(width))) {
        Median3x3Rows<true, true>(pixels, width, height - 3, cornerSize);
        return;
    }
    ChunkedRows chunked{std::size_t(width)};
    for (int n = height - 3; n >= 1; --n) {
        const WindowRange r = RangeOf(n, width, 3, cornerSize);
        chunked.Row(pixels.data(), n, r.first, r.end, n < height - 3);
    }
}
void Median3x3Baseline(std::span<std::uint16_t> pixels, int width, int height, int cornerSize) {
    if (Usable(pixels, width, height, 3)) Median3x3Rows<false>(pixels, width, height - 3, cornerSize);
}

} // namespace median_forms

void Median3x3InPlace(std::span<std::uint16_t> pixels, int width, int height, int cornerSize) {
    (median_forms::Avx2Supported() ? median_forms::Median3x3Avx2
                                   : median_forms::Median3x3Baseline)(pixels, width, height, cornerSize);
}
#else
void Median3x3InPlace(std::span<std::uint16_t> pixels, int width, int height, int cornerSize) {
#if defined(__x86_64__) && !defined(__SSSE3__)
    if (Usable(pixels, width, height, 3)) Median3x3Rows<false>(pixels, width, height - 3, cornerSize);
#else
    if (Usable(pixels, width, height, 3)) Median3x3Rows<true>(pixels, width, height - 3, cornerSize);
#endif
}
#endif

} // namespace orvane
