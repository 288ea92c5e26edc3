#include "imaging/gauss_blur.h"

#include "platform/multiversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace orvane {

GaussKernel MakeGaussKernel(double sigma, double eps, int lineLength) {
    const int limit = std::max(lineLength, 50);
    const double reach = sigma * std::sqrt(-2.0 * std::log(eps));
    // A sigma or eps outside their sensible ranges gives a single tap (no blur).
    int n = 1;
    if (std::isfinite(reach) && reach > 0.0) {
        n = static_cast<int>(std::min<double>(std::ceil(reach) + 1.0, limit));
    }
    n = std::min(n, limit);
    GaussKernel kernel;
    kernel.taps.resize(static_cast<std::size_t>(n));
    std::vector<double>& g = kernel.taps;
    for (int i = 0; i < n; ++i) g[i] = std::exp(-0.5 * i * i / (sigma * sigma));
    if (n < limit && n > 3) {
        double best = std::numeric_limits<double>::max();
        int j = n - 1;
        for (int m = 1;; ++m) {
            j = n - m;
            const double q = std::sqrt(g[j]) / m;
            if (!(best > q)) break;
            best = q;
            if (!(j > n / 2)) break;
        }
        for (int k = j + 2; k < n; ++k) g[k] = static_cast<double>((n - k) * (n - k)) * best * best;
    }
    double norm;
    if (n < limit) {
        double tail = 0.0;
        for (int i = 1; i < n; ++i) tail += g[i];
        norm = g[0] + 2.0 * tail;
    } else {
        norm = std::sqrt(2.0 * std::numbers::pi) * sigma;
    }
    for (double& tap : g) tap /= norm;
    return kernel;
}

namespace {

// The hot loops are compiled twice, for AVX2 and for the baseline, and picked at
// load time. Contraction into fused multiply-adds is off for this library, so both
// give the same bytes as the plain formula.
#if defined(__GNUC__)
// Four doubles; on the baseline target the compiler splits each operation in two.
// Vectors are only local variables (never passed or returned), loaded and stored
// with memcpy, so both clones keep one calling convention.
typedef double Vec4 __attribute__((vector_size(32)));
// Sixteen values per block: four independent sums per tap keep both adders busy.
constexpr int kBlock = 16;
#define ORVANE_LOAD4(v, p) std::memcpy(&(v), (p), sizeof(Vec4))
#define ORVANE_STORE4(p, v) std::memcpy((p), &(v), sizeof(Vec4))
#endif

// out[j] = g[0] x c[j] + sum over i = 1..n-1 of g[i] x (before_i[j] + after_i[j]) for
// j = 0..count-1, summed in that order for every value, where before_i and after_i are
// the lines i steps before and after the centre line; blocks of kBlock values stay in
// registers over all taps. `lines` gives the two neighbour lines of tap i.
template <class Lines>
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void
AccumulateLines(const double* __restrict centre, const Lines& lines, int count, const double* __restrict g,
                int n, double* __restrict out) {
    int j = 0;
#if defined(__GNUC__)
    for (; j + kBlock <= count; j += kBlock) {
        Vec4 c0, c1, c2, c3;
        ORVANE_LOAD4(c0, centre + j);
        ORVANE_LOAD4(c1, centre + j + 4);
        ORVANE_LOAD4(c2, centre + j + 8);
        ORVANE_LOAD4(c3, centre + j + 12);
        Vec4 a0 = g[0] * c0;
        Vec4 a1 = g[0] * c1;
        Vec4 a2 = g[0] * c2;
        Vec4 a3 = g[0] * c3;
        for (int i = 1; i < n; ++i) {
            const double* before = lines.Before(i) + j;
            const double* after = lines.After(i) + j;
            const double gi = g[i];
            Vec4 b0, b1, b2, b3, f0, f1, f2, f3;
            ORVANE_LOAD4(b0, before);
            ORVANE_LOAD4(b1, before + 4);
            ORVANE_LOAD4(b2, before + 8);
            ORVANE_LOAD4(b3, before + 12);
            ORVANE_LOAD4(f0, after);
            ORVANE_LOAD4(f1, after + 4);
            ORVANE_LOAD4(f2, after + 8);
            ORVANE_LOAD4(f3, after + 12);
            a0 += gi * (b0 + f0);
            a1 += gi * (b1 + f1);
            a2 += gi * (b2 + f2);
            a3 += gi * (b3 + f3);
        }
        ORVANE_STORE4(out + j, a0);
        ORVANE_STORE4(out + j + 4, a1);
        ORVANE_STORE4(out + j + 8, a2);
        ORVANE_STORE4(out + j + 12, a3);
    }
#endif
    for (; j < count; ++j) {
        double acc = g[0] * centre[j];
        for (int i = 1; i < n; ++i) acc += g[i] * (lines.Before(i)[j] + lines.After(i)[j]);
        out[j] = acc;
    }
}

// Neighbours at a fixed distance: `step` values apart.
struct SteppedLines {
    const double* centre;
    std::ptrdiff_t step;
    const double* Before(int i) const { return centre - i * step; }
    const double* After(int i) const { return centre + i * step; }
};

// Neighbours given line by line, each from `offset` on.
struct ListedLines {
    const double* const* before;
    const double* const* after;
    std::ptrdiff_t offset;
    const double* Before(int i) const { return before[i] + offset; }
    const double* After(int i) const { return after[i] + offset; }
};

ORVANE_MULTIVERSION
void Accumulate(const double* __restrict centre, std::ptrdiff_t step, int count, const double* __restrict g,
                int n, double* __restrict out) {
    AccumulateLines(centre, SteppedLines{centre, step}, count, g, n, out);
}

ORVANE_MULTIVERSION
void AccumulateListed(const double* __restrict centre, const double* const* before,
                      const double* const* after, std::ptrdiff_t offset, int count,
                      const double* __restrict g, int n, double* __restrict out) {
    AccumulateLines(centre + offset, ListedLines{before, after, offset}, count, g, n, out);
}

// Along the rows: each row is extended by n copies of its first and last values.
void BlurRows(double* plane, int width, int height, const GaussKernel& kernel) {
    const int n = kernel.Length();
    std::vector<double> padded(static_cast<std::size_t>(width) + 2 * n);
    for (int y = 0; y < height; ++y) {
        double* row = plane + static_cast<std::size_t>(y) * width;
        std::fill(padded.begin(), padded.begin() + n, row[0]);
        std::copy(row, row + width, padded.begin() + n);
        std::fill(padded.begin() + n + width, padded.end(), row[width - 1]);
        Accumulate(padded.data() + n, 1, width, kernel.taps.data(), n, row);
    }
}

// Along the columns, in strips of columns: a strip is copied out with n copies of
// its first and last rows above and below, then every output row of the strip is
// accumulated from the copy straight into the plane.
void BlurColumns(double* plane, int width, int height, const GaussKernel& kernel) {
    const int n = kernel.Length();
    const std::size_t w = static_cast<std::size_t>(width);
    constexpr int kStrip = 64;
    std::vector<double> strip(static_cast<std::size_t>(height + 2 * n) * kStrip);
    for (int x0 = 0; x0 < width; x0 += kStrip) {
        const int count = std::min(kStrip, width - x0);
        for (int r = 0; r < height + 2 * n; ++r) {
            const int y = std::clamp(r - n, 0, height - 1);
            std::copy(plane + y * w + x0, plane + y * w + x0 + count,
                      strip.data() + static_cast<std::size_t>(r) * kStrip);
        }
        for (int y = 0; y < height; ++y) {
            const double* centre = strip.data() + static_cast<std::size_t>(y + n) * kStrip;
            Accumulate(centre, kStrip, count, kernel.taps.data(), n, plane + y * w + x0);
        }
    }
}

} // namespace

void BlurLine(const double* centre, int count, const GaussKernel& kernel, double* out) {
    Accumulate(centre, 1, count, kernel.taps.data(), kernel.Length(), out);
}

void BlurAcross(const double* centre, const double* const* before, const double* const* after,
                std::ptrdiff_t offset, int count, const GaussKernel& kernel, double* out) {
    AccumulateListed(centre, before, after, offset, count, kernel.taps.data(), kernel.Length(), out);
}

void GaussBlurPass(double* plane, int width, int height, BlurAxis axis, double sigma, double eps) {
    if (plane == nullptr || width <= 0 || height <= 0) return;
    const int length = axis == BlurAxis::Rows ? width : height;
    const GaussKernel kernel = MakeGaussKernel(sigma, eps, length);
    if (axis == BlurAxis::Rows) {
        BlurRows(plane, width, height, kernel);
    } else {
        BlurColumns(plane, width, height, kernel);
    }
}

} // namespace orvane
