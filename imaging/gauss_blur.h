#pragma once
// Separable Gaussian blur of a plane of doubles: the half kernel with its
// flattened tail, and one blur pass along the rows or the columns.
#include <cstddef>
#include <vector>

namespace orvane {

// Half of a symmetric 1-D kernel: taps[0] is the centre; n = taps.size().
struct GaussKernel {
    std::vector<double> taps;
    int Length() const { return static_cast<int>(taps.size()); }
};

// n = ceil(sigma x sqrt(-2 ln eps)) + 1, at most max(lineLength, 50). When n is
// below that limit and above 3, the tail is replaced by a parabola that meets the
// curve, and the kernel is normalised by its own sum; otherwise by sqrt(2 pi) sigma.
// Sigma 8 with eps 0.01 gives 26 taps, tail from index 20, norm 19.97908.
GaussKernel MakeGaussKernel(double sigma, double eps, int lineLength);

enum class BlurAxis { Rows, Columns };

// Blurs the width x height plane (row after row) in place along one axis. Each
// line is extended by copies of its first and last values; out = G[0] x p[j] +
// sum over i = 1..n-1 of G[i] x (p[j - i] + p[j + i]), summed in that order.
void GaussBlurPass(double* plane, int width, int height, BlurAxis axis, double sigma, double eps);

// The same sum for one line at a time, for blurs computed row block by row block:
//  - BlurLine: along a line whose values lie one after the other; centre[-(n-1)] to
//    centre[count + n - 2] must be readable (the line extended by its end values).
//  - BlurAcross: across lines: out[j] = G[0] x centre[k] + sum over i = 1..n-1 of
//    G[i] x (before[i][k] + after[i][k]) with k = offset + j, before[i] and after[i]
//    being the lines i away on either side (entries 1..n-1 of the two arrays are used).
void BlurLine(const double* centre, int count, const GaussKernel& kernel, double* out);
void BlurAcross(const double* centre, const double* const* before, const double* const* after,
                std::ptrdiff_t offset, int count, const GaussKernel& kernel, double* out);

} // namespace orvane
