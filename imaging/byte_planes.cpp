#include "imaging/byte_planes.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace orvane {

namespace {

inline void Sort2(std::uint8_t& a, std::uint8_t& b) {
    const std::uint8_t lo = std::min(a, b);
    const std::uint8_t hi = std::max(a, b);
    a = lo;
    b = hi;
}

// The median of the 3 x 3 window at x, the plain way: each column sorted (low,
// middle, high); the median is the median of the largest low, the middle middle and
// the smallest high.
std::uint8_t WindowMedian(const std::uint8_t* r0, const std::uint8_t* r1, const std::uint8_t* r2, int x) {
    std::uint8_t lo[3], mid[3], hi[3];
    for (int i = 0; i < 3; ++i) {
        std::uint8_t a = r0[x + i], b = r1[x + i], c = r2[x + i];
        Sort2(a, b);
        Sort2(b, c);
        Sort2(a, b);
        lo[i] = a;
        mid[i] = b;
        hi[i] = c;
    }
    const std::uint8_t maxLo = std::max(std::max(lo[0], lo[1]), lo[2]);
    const std::uint8_t minHi = std::min(std::min(hi[0], hi[1]), hi[2]);
    std::uint8_t a = mid[0], b = mid[1], c = mid[2];
    Sort2(a, b);
    Sort2(b, c);
    Sort2(a, b);
    std::uint8_t p = maxLo, q = b, r = minHi;
    Sort2(p, q);
    Sort2(q, r);
    Sort2(p, q);
    return q;
}

// 32 windows side by side, one per byte lane (GCC and Clang vector extensions: two SSE2
// or NEON registers, one AVX2 register in the AVX2 build below). The helpers take
// references so that no vector crosses a call by value.
using Bytes = std::uint8_t __attribute__((vector_size(32)));
constexpr int kByteLanes = 32;

#define ORVANE_INLINE inline __attribute__((always_inline))

ORVANE_INLINE void LoadBytes(Bytes& v, const std::uint8_t* p) {
    std::memcpy(&v, p, sizeof v);
}
ORVANE_INLINE void SortPair(Bytes& a, Bytes& b) {
    const Bytes lo = a < b ? a : b;
    b = a < b ? b : a;
    a = lo;
}
// a, b, c sorted in place.
ORVANE_INLINE void SortThree(Bytes& a, Bytes& b, Bytes& c) {
    SortPair(a, b);
    SortPair(b, c);
    SortPair(a, b);
}

// The same as WindowMedian for the 32 windows x .. x + 31: the columns of each offset
// sorted, then the largest low, the median of the middles and the smallest high.
ORVANE_INLINE void WindowMedians(const std::uint8_t* r0, const std::uint8_t* r1, const std::uint8_t* r2,
                                 int x, std::uint8_t* out) {
    // Written out (no arrays) so that every value stays in a register.
    Bytes lo0, mid0, hi0, lo1, mid1, hi1, lo2, mid2, hi2;
    LoadBytes(lo0, r0 + x);
    LoadBytes(mid0, r1 + x);
    LoadBytes(hi0, r2 + x);
    LoadBytes(lo1, r0 + x + 1);
    LoadBytes(mid1, r1 + x + 1);
    LoadBytes(hi1, r2 + x + 1);
    LoadBytes(lo2, r0 + x + 2);
    LoadBytes(mid2, r1 + x + 2);
    LoadBytes(hi2, r2 + x + 2);
    SortThree(lo0, mid0, hi0);
    SortThree(lo1, mid1, hi1);
    SortThree(lo2, mid2, hi2);
    Bytes maxLo = lo0 < lo1 ? lo1 : lo0;
    maxLo = maxLo < lo2 ? lo2 : maxLo;
    Bytes minHi = hi0 < hi1 ? hi0 : hi1;
    minHi = minHi < hi2 ? minHi : hi2;
    SortThree(mid0, mid1, mid2);
    SortThree(maxLo, mid1, minHi);
    std::memcpy(out + x, &mid1, sizeof(Bytes));
}

} // namespace

// Compiled for AVX2 and the baseline, picked at load time.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void Median3Row(const std::uint8_t* r0, const std::uint8_t* r1, const std::uint8_t* r2, int count,
                std::uint8_t* out) {
    if (count <= 0) return;
    if (count < kByteLanes) {
        for (int x = 0; x < count; ++x) out[x] = WindowMedian(r0, r1, r2, x);
        return;
    }
    // Blocks of 32 windows; the last block ends at the last window and may overlap the
    // one before it (the rows are only read, so a window computed twice is the same).
    for (int x = 0;; x += kByteLanes) {
        const int at = std::min(x, count - kByteLanes);
        WindowMedians(r0, r1, r2, at, out);
        if (at == count - kByteLanes) break;
    }
}

void Median3Plane(std::uint8_t* plane, int width, int height) {
    if (plane == nullptr || width < 3 || height < 3) return;
    const std::size_t w = static_cast<std::size_t>(width);
    // The original rows above and at the row being replaced (the row below is still
    // original in the plane).
    std::vector<std::uint8_t> rows(2 * w);
    std::uint8_t* above = rows.data();
    std::uint8_t* centre = above + w;
    std::memcpy(above, plane, w);
    for (int y = 1; y < height - 1; ++y) {
        std::uint8_t* row = plane + y * w;
        std::memcpy(centre, row, w);
        Median3Row(above, centre, row + w, width - 2, row + 1);
        std::swap(above, centre);
    }
}

void Mean5Plane(std::uint8_t* plane, int width, int height) {
    if (plane == nullptr || width < 5 || height < 5) return;
    const std::size_t w = static_cast<std::size_t>(width);
    const std::vector<std::uint8_t> source(plane, plane + w * static_cast<std::size_t>(height));
    std::vector<std::uint32_t> columnSums(w, 0);
    // Sums of five rows per column, moved down one row at a time.
    for (int y = 0; y < 5; ++y) {
        const std::uint8_t* row = source.data() + y * w;
        for (std::size_t x = 0; x < w; ++x) columnSums[x] += row[x];
    }
    for (int y = 2; y < height - 2; ++y) {
        if (y > 2) {
            const std::uint8_t* leaving = source.data() + (y - 3) * w;
            const std::uint8_t* entering = source.data() + (y + 2) * w;
            for (std::size_t x = 0; x < w; ++x) columnSums[x] += entering[x] - leaving[x];
        }
        std::uint8_t* out = plane + y * w;
        std::uint32_t sum = columnSums[0] + columnSums[1] + columnSums[2] + columnSums[3] + columnSums[4];
        out[2] = static_cast<std::uint8_t>(sum / 25);
        for (int x = 3; x < width - 2; ++x) {
            sum += columnSums[x + 2] - columnSums[x - 3];
            out[x] = static_cast<std::uint8_t>(sum / 25);
        }
    }
}

} // namespace orvane
