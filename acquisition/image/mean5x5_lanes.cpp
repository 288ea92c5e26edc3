#include "image/mean5x5_lanes.h"

#ifdef ORVANE_MEAN5X5_LANES

#include <algorithm>
#include <cstddef>
#include <vector>

#include "image/filter_windows.h"

namespace orvane::mean5x5 {

using namespace filter_windows;

// The chunked form of the 5 x 5 mean. As in the sweeps, a row is A[c] (the 23 values of
// window c known before the row) and then the recurrence
//   u[i + 2] = floor((A[i] + u[i] + u[i + 1]) / 25),
// u[i] the centre at column first + i, u[0] and u[1] the original values. The row's
// windows are split into chunks of L, one per vector lane (up to 64 lanes, eight
// vectors of eight), and all lanes step through their chunks together, so each step is
// a few vector instructions for up to 64 windows and one chain's latency is hidden by
// the others.
//
// Lane j starts kWarmUp windows before its chunk from a guess (A / 23 for both
// predecessors); an error shrinks about fivefold per step, so by the chunk's start the
// lane almost always holds the exact pair (u[jL], u[jL + 1]). That is then checked, not
// assumed: lane 0 starts from the original values, and when the pair lane j reached
// equals the last two values of chunk j - 1, which is exact, every value of chunk j is
// exact (each value follows from the two before it). Where a pair differs, chunk j is
// recomputed in order from chunk j - 1's values until two consecutive values agree with
// the lane's again; the rest of the chunk is then exact as it stands.
namespace {

constexpr int kLanes = 8;       // floats per vector
constexpr int kMaxGroups = 8;   // vectors of lanes in flight
constexpr int kWarmUp = 8;      // windows run before each chunk (a multiple of 8)
constexpr std::size_t kPad = 8; // room before the sums for lane 0's warm-up (kWarmUp / 2)

__attribute__((target("avx2,fma"), always_inline)) inline void Transpose8(__m256* r) {
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
    const __m256 s0 = _mm256_shuffle_ps(t0, t2, 0x44), s1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    const __m256 s2 = _mm256_shuffle_ps(t1, t3, 0x44), s3 = _mm256_shuffle_ps(t1, t3, 0xEE);
    const __m256 s4 = _mm256_shuffle_ps(t4, t6, 0x44), s5 = _mm256_shuffle_ps(t4, t6, 0xEE);
    const __m256 s6 = _mm256_shuffle_ps(t5, t7, 0x44), s7 = _mm256_shuffle_ps(t5, t7, 0xEE);
    r[0] = _mm256_permute2f128_ps(s0, s4, 0x20);
    r[1] = _mm256_permute2f128_ps(s1, s5, 0x20);
    r[2] = _mm256_permute2f128_ps(s2, s6, 0x20);
    r[3] = _mm256_permute2f128_ps(s3, s7, 0x20);
    r[4] = _mm256_permute2f128_ps(s0, s4, 0x31);
    r[5] = _mm256_permute2f128_ps(s1, s5, 0x31);
    r[6] = _mm256_permute2f128_ps(s2, s6, 0x31);
    r[7] = _mm256_permute2f128_ps(s3, s7, 0x31);
}

// Sixteen 16-bit values as two vectors of 32-bit integers: the even and the odd ones.
__attribute__((target("avx2,fma"), always_inline)) inline void Split(const std::uint16_t* p, __m256i& even,
                                                                     __m256i& odd) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    // Kept in a register: otherwise GCC loads it again for each use (ten loads instead of
    // five per block in OuterSums, about 7 % of the filter's time).
    __asm__("" : "+x"(v));
    even = _mm256_and_si256(v, _mm256_set1_epi32(0xFFFF));
    odd = _mm256_srli_epi32(v, 16);
}

// The column sums of columns x .. x + 15 split into even and odd columns: the four outer
// rows (column) and the same plus the centre row (withCentre).
struct ColumnBlock {
    __m256i columnEven, columnOdd, withCentreEven, withCentreOdd;
};

__attribute__((target("avx2,fma"), always_inline)) inline ColumnBlock
ColumnSums(const std::uint16_t* const* rows, const std::uint16_t* centre, std::size_t x) {
    __m256i e[5], o[5];
    for (int k = 0; k < 4; ++k) Split(rows[k] + x, e[k], o[k]);
    Split(centre + x, e[4], o[4]);
    ColumnBlock b;
    b.columnEven = _mm256_add_epi32(_mm256_add_epi32(e[0], e[1]), _mm256_add_epi32(e[2], e[3]));
    b.columnOdd = _mm256_add_epi32(_mm256_add_epi32(o[0], o[1]), _mm256_add_epi32(o[2], o[3]));
    b.withCentreEven = _mm256_add_epi32(b.columnEven, e[4]);
    b.withCentreOdd = _mm256_add_epi32(b.columnOdd, o[4]);
    return b;
}

// v shifted down by one and by two values, the values after it taken from `next`.
__attribute__((target("avx2,fma"), always_inline)) inline __m256i By1(__m256i v, __m256i next) {
    return _mm256_alignr_epi8(_mm256_permute2x128_si256(v, next, 0x21), v, 4);
}
__attribute__((target("avx2,fma"), always_inline)) inline __m256i By2(__m256i v, __m256i next) {
    return _mm256_alignr_epi8(_mm256_permute2x128_si256(v, next, 0x21), v, 8);
}

// even[k] = A[first + 2k] and odd[k] = A[first + 2k + 1] for the windows in [first,
// first + count): the four outer rows over the window's five columns (c .. c + 4) and
// the centre row's values at c + 2 .. c + 4, that is the column sums at c and c + 1 and
// the column sums with the centre at c + 2 .. c + 4. Sixteen windows at a time, in even
// and odd columns (so that widening the values takes no shuffles), from the column sums
// of their sixteen columns and the sixteen after, shifted across in registers:
//   A[2k]     = column[2k] + column[2k + 1] + withCentre[2k + 2 .. 2k + 4]
//   A[2k + 1] = column[2k + 1] + column[2k + 2] + withCentre[2k + 3 .. 2k + 5],
// with the even and odd values of withCentre summed in pairs.
__attribute__((target("avx2,fma"))) void OuterSums(const std::uint16_t* const* rows,
                                                   const std::uint16_t* centre, std::size_t first,
                                                   std::size_t count, float* even, float* odd) {
    const std::size_t columnsEnd = first + count + 4;
    std::size_t i = 0;
    if (count + 4 >= 32) {
        ColumnBlock b = ColumnSums(rows, centre, first);
        for (; first + i + 32 <= columnsEnd; i += 16) {
            const ColumnBlock n = ColumnSums(rows, centre, first + i + 16);
            const __m256i pairs = _mm256_add_epi32(b.withCentreEven, b.withCentreOdd);
            const __m256i nextPairs = _mm256_add_epi32(n.withCentreEven, n.withCentreOdd);
            const __m256i a0 = _mm256_add_epi32(
                _mm256_add_epi32(b.columnEven, b.columnOdd),
                _mm256_add_epi32(By1(pairs, nextPairs), By2(b.withCentreEven, n.withCentreEven)));
            const __m256i a1 = _mm256_add_epi32(
                _mm256_add_epi32(b.columnOdd, By1(_mm256_add_epi32(b.columnEven, b.withCentreOdd),
                                                  _mm256_add_epi32(n.columnEven, n.withCentreOdd))),
                By2(pairs, nextPairs));
            _mm256_storeu_ps(even + i / 2, _mm256_cvtepi32_ps(a0));
            _mm256_storeu_ps(odd + i / 2, _mm256_cvtepi32_ps(a1));
            b = n;
        }
    }
    // The last windows (fewer than 28) one at a time.
    std::int32_t column[32], withCentre[32];
    const std::size_t x0 = first + i;
    for (std::size_t x = x0; x < columnsEnd; ++x) {
        column[x - x0] = rows[0][x] + rows[1][x] + rows[2][x] + rows[3][x];
        withCentre[x - x0] = column[x - x0] + centre[x];
    }
    for (std::size_t k = 0; i < count; ++i, ++k) {
        const float sum =
            float(column[k] + column[k + 1] + withCentre[k + 2] + withCentre[k + 3] + withCentre[k + 4]);
        if (i % 2 == 0)
            even[i / 2] = sum;
        else
            odd[i / 2] = sum;
    }
}

// The lanes' steps: `steps` rows of kLanes * Groups sums in lane order (row s holds step
// s of every lane), the first kWarmUp of them the warm-up. Writes each lane's values of
// its chunk to `out` (same layout, without the warm-up) and the pair each lane reached
// at its chunk's start to startLow / startHigh. Lane 0 starts its chunk from u0, u1.
template <int Groups>
__attribute__((target("avx2,fma"))) void RunLanes(const float* sums, std::size_t steps, float u0, float u1,
                                                  float* out, float* startLow, float* startHigh) {
    constexpr std::size_t kStride = std::size_t(kLanes) * Groups;
    __m256 low[Groups], high[Groups];
    const __m256 guess = _mm256_set1_ps(1.0f / 23.0f);
    for (int g = 0; g < Groups; ++g)
        low[g] = high[g] = _mm256_mul_ps(_mm256_loadu_ps(sums + g * kLanes), guess);
    std::size_t s = 0;
    for (; s < std::size_t(kWarmUp); ++s) {
        const float* a = sums + s * kStride;
        for (int g = 0; g < Groups; ++g) {
            const __m256 next =
                DivideBy25(_mm256_add_ps(_mm256_add_ps(_mm256_loadu_ps(a + g * kLanes), low[g]), high[g]));
            low[g] = high[g];
            high[g] = next;
        }
    }
    for (int g = 0; g < Groups; ++g) {
        _mm256_storeu_ps(startLow + g * kLanes, low[g]);
        _mm256_storeu_ps(startHigh + g * kLanes, high[g]);
    }
    low[0] = _mm256_blend_ps(low[0], _mm256_set1_ps(u0), 1);
    high[0] = _mm256_blend_ps(high[0], _mm256_set1_ps(u1), 1);
    for (; s < steps; ++s) {
        const float* a = sums + s * kStride;
        float* o = out + (s - std::size_t(kWarmUp)) * kStride;
        for (int g = 0; g < Groups; ++g) {
            const __m256 next =
                DivideBy25(_mm256_add_ps(_mm256_add_ps(_mm256_loadu_ps(a + g * kLanes), low[g]), high[g]));
            _mm256_storeu_ps(o + g * kLanes, next);
            low[g] = high[g];
            high[g] = next;
        }
    }
}

using RunLanesForm = void (*)(const float*, std::size_t, float, float, float*, float*, float*);
constexpr RunLanesForm kRunLanes[kMaxGroups] = {RunLanes<1>, RunLanes<2>, RunLanes<3>, RunLanes<4>,
                                                RunLanes<5>, RunLanes<6>, RunLanes<7>, RunLanes<8>};

// Blocks of 8 x 8 between the two layouts: `rows` values of `from` (row r of length 8 at
// from + r * fromStride) become the columns of `to`.
__attribute__((target("avx2,fma"), always_inline)) inline void
TransposeBlock(const float* from, std::size_t fromStride, float* to, std::size_t toStride) {
    __m256 r[8];
    for (std::size_t k = 0; k < 8; ++k) r[k] = _mm256_loadu_ps(from + k * fromStride);
    Transpose8(r);
    for (std::size_t k = 0; k < 8; ++k) _mm256_storeu_ps(to + k * toStride, r[k]);
}

// The sums of windows w0 .. w0 + 7 (w0 even) of eight lanes (lane r's w0 at r * stride)
// to the steps of those lanes: step k of lane r at to[k * toStride + r]. Each lane's
// eight sums are loaded as its four even then its four odd windows, so the rows of the
// transposed block come out as steps 0, 2, 4, 6, 1, 3, 5, 7.
__attribute__((target("avx2,fma"), always_inline)) inline void
TransposeSums(const float* even, const float* odd, std::size_t stride, float* to, std::size_t toStride) {
    __m256 r[8];
    for (std::size_t k = 0; k < 8; ++k) r[k] = _mm256_loadu2_m128(odd + k * stride, even + k * stride);
    Transpose8(r);
    constexpr std::size_t kStep[8] = {0, 2, 4, 6, 1, 3, 5, 7};
    for (std::size_t k = 0; k < 8; ++k) _mm256_storeu_ps(to + kStep[k] * toStride, r[k]);
}

} // namespace

bool LanesSupported() {
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

__attribute__((target("avx2,fma"))) void InPlaceLanes(std::span<std::uint16_t> pixels, int width, int height,
                                                      int cornerSize) {
    if (!Usable(pixels, width, height, 5)) return;
    std::uint16_t* p = pixels.data();
    const std::size_t w = std::size_t(width);
    auto row = [&](int r) { return p + std::size_t(r) * w; };
    constexpr std::size_t kMaxLanes = std::size_t(kLanes) * kMaxGroups;
    // The chunk length: the windows over kMaxLanes lanes, rounded up to whole blocks of 8.
    auto chunkOf = [](std::size_t windows) {
        return ((windows + kMaxLanes - 1) / kMaxLanes + 7) & ~std::size_t(7);
    };
    const std::size_t maxChunk = chunkOf(w);
    const std::size_t span = kMaxLanes * maxChunk;
    // A[first + i] for even i at evenSums[kPad + i / 2], for odd i at oddSums[kPad + i / 2].
    std::vector<float> evenSums(kPad + span / 2 + 8, 0.0f), oddSums(kPad + span / 2 + 8, 0.0f);
    std::vector<float> laneSums((maxChunk + kWarmUp) * kMaxLanes); // step-major
    std::vector<float> laneValues(maxChunk * kMaxLanes);           // step-major
    std::vector<float> u(span + 2 + 8);
    float startLow[kMaxLanes], startHigh[kMaxLanes];
    float* const even = evenSums.data() + kPad;
    float* const odd = oddSums.data() + kPad;
    auto a = [&](std::size_t i) { return i % 2 == 0 ? even[i / 2] : odd[i / 2]; };
    for (int n = height - 5; n >= 1; --n) {
        const WindowRange r = RangeOf(n, width, 5, cornerSize);
        if (r.first >= r.end) continue;
        const std::size_t first = std::size_t(r.first), count = std::size_t(r.end - r.first);
        const std::uint16_t* outer[] = {row(n), row(n + 1), row(n + 3), row(n + 4)};
        std::uint16_t* cy = row(n + 2);
        OuterSums(outer, cy, first, count, even, odd);

        const std::size_t chunk = chunkOf(count);
        const std::size_t chunks = (count + chunk - 1) / chunk; // lanes holding windows
        const std::size_t groups = (chunks + kLanes - 1) / kLanes;
        const std::size_t lanes = groups * kLanes;
        const std::size_t steps = chunk + kWarmUp;
        // Lane j's step s is window j * chunk - kWarmUp + s.
        for (std::size_t s = 0; s < steps; s += 8)
            for (std::size_t g = 0; g < groups; ++g)
                TransposeSums(even + (g * kLanes * chunk + s) / 2 - kWarmUp / 2,
                              odd + (g * kLanes * chunk + s) / 2 - kWarmUp / 2, chunk / 2,
                              laneSums.data() + s * lanes + g * kLanes, lanes);
        u[0] = cy[first];
        u[1] = cy[first + 1];
        kRunLanes[groups - 1](laneSums.data(), steps, u[0], u[1], laneValues.data(), startLow, startHigh);
        for (std::size_t s = 0; s < chunk; s += 8)
            for (std::size_t g = 0; g < groups; ++g)
                TransposeBlock(laneValues.data() + s * lanes + g * kLanes, lanes,
                               u.data() + 2 + g * kLanes * chunk + s, chunk);

        // Chunk j is exact when the pair its lane started from is u[j * chunk], u[j * chunk + 1].
        for (std::size_t j = 1; j < chunks; ++j) {
            const std::size_t i0 = j * chunk;
            if (startLow[j] == u[i0] && startHigh[j] == u[i0 + 1]) continue;
            const std::size_t stop = std::min(i0 + chunk, count);
            int agreeing = 0;
            for (std::size_t i = i0; i < stop; ++i) {
                const std::uint32_t z = std::uint32_t(a(i)) + std::uint32_t(u[i]) + std::uint32_t(u[i + 1]);
                const float exact = float(z / 25U);
                if (exact == u[i + 2]) {
                    if (++agreeing == 2) break;
                } else {
                    agreeing = 0;
                    u[i + 2] = exact;
                }
            }
        }
        for (std::size_t i = 0; i < count; ++i) cy[first + 2 + i] = static_cast<std::uint16_t>(u[2 + i]);
    }
}

} // namespace orvane::mean5x5

#endif
