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

} // namespace

void Median3Row(const std::uint8_t* r0, const std::uint8_t* r1, const std::uint8_t* r2, int count,
                std::uint8_t* out) {
    if (count <= 0) return;
    // Each column sorted once (low, middle, high); the median of the window is the
    // median of the largest low, the middle middle and the smallest high.
    const int columns = count + 2;
    std::vector<std::uint8_t> sorted(3 * static_cast<std::size_t>(columns));
    std::uint8_t* lo = sorted.data();
    std::uint8_t* mid = lo + columns;
    std::uint8_t* hi = mid + columns;
    for (int x = 0; x < columns; ++x) {
        std::uint8_t a = r0[x], b = r1[x], c = r2[x];
        Sort2(a, b);
        Sort2(b, c);
        Sort2(a, b);
        lo[x] = a;
        mid[x] = b;
        hi[x] = c;
    }
    for (int x = 0; x < count; ++x) {
        const std::uint8_t maxLo = std::max(std::max(lo[x], lo[x + 1]), lo[x + 2]);
        const std::uint8_t minHi = std::min(std::min(hi[x], hi[x + 1]), hi[x + 2]);
        std::uint8_t a = mid[x], b = mid[x + 1], c = mid[x + 2];
        Sort2(a, b);
        Sort2(b, c);
        Sort2(a, b);
        std::uint8_t p = maxLo, q = b, r = minHi;
        Sort2(p, q);
        Sort2(q, r);
        Sort2(p, q);
        out[x] = q;
    }
}

void Median3Plane(std::uint8_t* plane, int width, int height) {
    if (plane == nullptr || width < 3 || height < 3) return;
    const std::size_t w = static_cast<std::size_t>(width);
    const std::vector<std::uint8_t> source(plane, plane + w * static_cast<std::size_t>(height));
    for (int y = 1; y < height - 1; ++y) {
        const std::uint8_t* r0 = source.data() + (y - 1) * w;
        Median3Row(r0, r0 + w, r0 + 2 * w, width - 2, plane + y * w + 1);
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
