#include "imaging/gauss_blur.h"

#include <algorithm>
#include <cmath>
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

// One padded line, blurred into `out`; the accumulation runs tap by tap over the
// whole line so that it vectorises, with the same order of additions per value.
void BlurLine(const double* __restrict padded, int length, const GaussKernel& kernel,
              double* __restrict out) {
    const double* g = kernel.taps.data();
    const int n = kernel.Length();
    const double* p = padded + n;
    for (int j = 0; j < length; ++j) out[j] = g[0] * p[j];
    for (int i = 1; i < n; ++i) {
        const double gi = g[i];
        const double* left = p - i;
        const double* right = p + i;
        for (int j = 0; j < length; ++j) out[j] += gi * (left[j] + right[j]);
    }
}

void BlurRows(double* plane, int width, int height, const GaussKernel& kernel) {
    const int n = kernel.Length();
    std::vector<double> padded(static_cast<std::size_t>(width) + 2 * n);
    for (int y = 0; y < height; ++y) {
        double* row = plane + static_cast<std::size_t>(y) * width;
        std::fill(padded.begin(), padded.begin() + n, row[0]);
        std::copy(row, row + width, padded.begin() + n);
        std::fill(padded.begin() + n + width, padded.end(), row[width - 1]);
        BlurLine(padded.data(), width, kernel, row);
    }
}

// Along the columns: each output row is accumulated from whole input rows (a row
// outside the plane is its first or last row), tap by tap, into a separate plane,
// in strips of columns that keep the rows in use in the cache.
void BlurColumns(double* plane, int width, int height, const GaussKernel& kernel) {
    const double* g = kernel.taps.data();
    const int n = kernel.Length();
    const std::size_t w = static_cast<std::size_t>(width);
    std::vector<double> out(w * static_cast<std::size_t>(height));
    constexpr int kStrip = 256;
    for (int x0 = 0; x0 < width; x0 += kStrip) {
        const int count = std::min(kStrip, width - x0);
        for (int y = 0; y < height; ++y) {
            double* acc = out.data() + y * w + x0;
            const double* centre = plane + y * w + x0;
            for (int x = 0; x < count; ++x) acc[x] = g[0] * centre[x];
            for (int i = 1; i < n; ++i) {
                const double gi = g[i];
                const double* up = plane + static_cast<std::size_t>(std::max(y - i, 0)) * w + x0;
                const double* down = plane + static_cast<std::size_t>(std::min(y + i, height - 1)) * w + x0;
                for (int x = 0; x < count; ++x) acc[x] += gi * (up[x] + down[x]);
            }
        }
    }
    std::copy(out.begin(), out.end(), plane);
}

} // namespace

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
