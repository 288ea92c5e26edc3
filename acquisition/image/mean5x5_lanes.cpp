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
constexpr std::size_t kPad = 8; // room before the sums for lane 0's warm-up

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

// Eight 16-bit values widened to 32-bit integers.
__attribute__((target("avx2,fma"), always_inline)) inline __m256i Widen(const std::uint16_t* p) {
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

__attribute__((target("avx2,fma"), always_inline)) inline __m256i Load(const std::int32_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// sums[i] = A[first + i] for i in [0, count): the four outer rows over the window's five
// columns and the centre row's values at c + 2 .. c + 4. `column` holds the outer rows'
// column sums, `withCentre` the same plus the centre row.
__attribute__((target("avx2,fma"))) void OuterSums(const std::uint16_t* const* rows,
                                                   const std::uint16_t* centre, std::size_t first,
                                                   std::size_t count, std::int32_t* column,
                                                   std::int32_t* withCentre, float* sums) {
    const std::size_t end = first + count + 4;
    std::size_t x = first;
    for (; x + 8 <= end; x += 8) {
        const __m256i s = _mm256_add_epi32(_mm256_add_epi32(Widen(rows[0] + x), Widen(rows[1] + x)),
                                           _mm256_add_epi32(Widen(rows[2] + x), Widen(rows[3] + x)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(column + x), s);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(withCentre + x),
                            _mm256_add_epi32(s, Widen(centre + x)));
    }
    for (; x < end; ++x) {
        column[x] = rows[0][x] + rows[1][x] + rows[2][x] + rows[3][x];
        withCentre[x] = column[x] + centre[x];
    }
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const std::size_t c = first + i;
        const __m256i s =
            _mm256_add_epi32(_mm256_add_epi32(_mm256_add_epi32(Load(column + c), Load(column + c + 1)),
                                              Load(withCentre + c + 2)),
                             _mm256_add_epi32(Load(withCentre + c + 3), Load(withCentre + c + 4)));
        _mm256_storeu_ps(sums + i, _mm256_cvtepi32_ps(s));
    }
    for (; i < count; ++i) {
        const std::size_t c = first + i;
        sums[i] =
            float(column[c] + column[c + 1] + withCentre[c + 2] + withCentre[c + 3] + withCentre[c + 4]);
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
    std::vector<std::int32_t> column(w), withCentre(w);
    std::vector<float> sums(kPad + span + 8, 0.0f);                // A[first + i] at kPad + i
    std::vector<float> laneSums((maxChunk + kWarmUp) * kMaxLanes); // step-major
    std::vector<float> laneValues(maxChunk * kMaxLanes);           // step-major
    std::vector<float> u(span + 2 + 8);
    float startLow[kMaxLanes], startHigh[kMaxLanes];
    float* const a = sums.data() + kPad;
    for (int n = height - 5; n >= 1; --n) {
        const WindowRange r = RangeOf(n, width, 5, cornerSize);
        if (r.first >= r.end) continue;
        const std::size_t first = std::size_t(r.first), count = std::size_t(r.end - r.first);
        const std::uint16_t* outer[] = {row(n), row(n + 1), row(n + 3), row(n + 4)};
        std::uint16_t* cy = row(n + 2);
        OuterSums(outer, cy, first, count, column.data(), withCentre.data(), a);

        const std::size_t chunk = chunkOf(count);
        const std::size_t chunks = (count + chunk - 1) / chunk; // lanes holding windows
        const std::size_t groups = (chunks + kLanes - 1) / kLanes;
        const std::size_t lanes = groups * kLanes;
        const std::size_t steps = chunk + kWarmUp;
        // Lane j's step s is window j * chunk - kWarmUp + s.
        for (std::size_t s = 0; s < steps; s += 8)
            for (std::size_t g = 0; g < groups; ++g)
                TransposeBlock(a + g * kLanes * chunk + s - kWarmUp, chunk,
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
                const std::uint32_t z = std::uint32_t(a[i]) + std::uint32_t(u[i]) + std::uint32_t(u[i + 1]);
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
