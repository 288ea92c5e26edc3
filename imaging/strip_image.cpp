/*
 * Measures and shifts the rows of a 16-bit strip, packs a histogram into bytes and narrows an
 * 8-bit picture. StripEdgeTable finds the bright run of each row, StripSlope fits a line to those
 * lengths, and StraightenStrip moves the rows in place from both results. The table and slope have
 * to be taken before the rows move, since shifting changes the samples they are measured from.
 */
#include "imaging/strip_image.h"

#include "imaging/little_endian.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvane {

StripEdges StripEdgeTable(const std::uint16_t* strip) {
    StripEdges edges{};
    for (int i = 0; i < kStripHeight; ++i) {
        const std::uint16_t* row = strip + static_cast<std::size_t>(i) * kStripWidth;
        // The run ends at the first darker sample, and bright samples after it do not count: 8000,
        // 7750, 7749, 9000 gives 2.
        int count = 0;
        while (count < kStripWidth && row[count] >= kStripEdgeLevel) ++count;
        edges[static_cast<std::size_t>(i)] = count;
    }
    return edges;
}

double StripSlope(const StripEdges& edges) {
    // The sums are exact in 64 bits: See is at most 200 x 9960^2.
    std::int64_t se = 0, see = 0, sn = 0, sne = 0;
    for (int i = 0; i < kStripHeight; ++i) {
        const std::int64_t e = edges[static_cast<std::size_t>(i)];
        const std::int64_t n = kStripHeight - i;
        se += e;
        see += e * e;
        sn += n;
        sne += n * e;
    }
    const std::int64_t num = kStripHeight * sne - sn * se;
    const std::int64_t den = kStripHeight * see - se * se;
    // Going through atan2 avoids dividing 0 by 0 when all edges are equal. For edges falling by
    // one per row (1000, 999, ...), num equals den and the slope is 1 / 200 = 0.005.
    return std::tan(std::atan2(static_cast<double>(num), static_cast<double>(den))) / kStripHeight;
}

int StripRowShift(const StripEdges& edges, int row, double slope) {
    if (row <= 0 || row >= kStripHeight) return 0;
    // With edges[0] = 1000, edges[10] = 990 and slope 0.005, m is 10 + 0.05 and the shift becomes
    // 10.
    const double m = static_cast<double>(edges[0] - edges[static_cast<std::size_t>(row)]) + row * slope;
    if (std::isnan(m)) return 0;
    // Beyond a whole row the result is the same as for a whole row; limiting first
    // keeps the conversion to int defined.
    const double limited =
        std::clamp(std::trunc(m), -static_cast<double>(kStripWidth), static_cast<double>(kStripWidth));
    return static_cast<int>(limited);
}

void ShiftStripRow(std::uint16_t* row, int width, int shift) {
    if (shift == 0 || width <= 0) return;
    // No sample has a source inside the row at such a shift, so the row stays as it is. The check
    // also keeps the unsigned count below from wrapping.
    if (shift >= width || shift <= -width) return;
    const std::size_t moved = static_cast<std::size_t>(width - std::abs(shift));
    if (shift > 0) {
        // Source and destination overlap, hence memmove. Samples a b c d e become c d e d e for
        // shift 2, and a b a b c for shift -2.
        std::memmove(row, row + shift, moved * sizeof(std::uint16_t));
    } else {
        std::memmove(row - shift, row, moved * sizeof(std::uint16_t));
    }
}

void StraightenStrip(std::uint16_t* strip, const StripEdges& edges, double slope) {
    for (int i = 1; i < kStripHeight; ++i) {
        ShiftStripRow(strip + static_cast<std::size_t>(i) * kStripWidth, kStripWidth,
                      StripRowShift(edges, i, slope));
    }
}

std::vector<std::uint8_t> HistogramFileBytes(const GreyHistogram& histogram) {
    std::vector<std::uint8_t> bytes(histogram.size() * 4);
    for (std::size_t v = 0; v < histogram.size(); ++v) {
        PutU32(bytes.data() + 4 * v, static_cast<std::uint32_t>(histogram[v]));
    }
    return bytes;
}

namespace {

// Keys' cubic convolution kernel with a = -0.5.
double Cubic(double x) {
    // The kernel is 1 at 0, 0.5625 at 0.5 and 0 at 1 and from 2 on; between 1 and 2 it is
    // negative.
    constexpr double a = -0.5;
    x = std::fabs(x);
    if (x < 1.0) return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
    if (x < 2.0) return ((a * x - 5.0 * a) * x + 8.0 * a) * x - 4.0 * a;
    return 0.0;
}

struct Tap {
    int first = 0;               // first source column (may lie outside; clamped when used)
    std::vector<double> weights; // normalised
};

} // namespace

std::vector<std::uint8_t> ReduceWidthBicubic(const std::uint8_t* picture, int width, int height, int factor) {
    if (picture == nullptr || width <= 0 || height <= 0 || factor <= 0 || width / factor <= 0) return {};
    const int outWidth = width / factor;
    // The true ratio is used, not the factor: 11 columns at factor 5 give 2 columns and a scale of
    // 5.5, so the leftover column still contributes.
    const double scale = static_cast<double>(width) / outWidth;
    const double support = 2.0 * scale;

    // The weights depend on the column only: compute them once.
    std::vector<Tap> taps(static_cast<std::size_t>(outWidth));
    for (int x = 0; x < outWidth; ++x) {
        const double centre = (x + 0.5) * scale - 0.5;
        Tap& tap = taps[static_cast<std::size_t>(x)];
        // At scale 5, output column 0 has its centre at 2 and support 10, so the taps run from -7
        // to 11. The end points at exactly the support are left out because their weight is 0.
        tap.first = static_cast<int>(std::floor(centre - support)) + 1;
        const int last = static_cast<int>(std::ceil(centre + support)) - 1;
        double sum = 0.0;
        for (int s = tap.first; s <= last; ++s) {
            const double w = Cubic((s - centre) / scale);
            tap.weights.push_back(w);
            sum += w;
        }
        // Weights that sum to 1 keep an even grey area at its value.
        for (double& w : tap.weights) w /= sum;
    }

    std::vector<std::uint8_t> out(static_cast<std::size_t>(outWidth) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = picture + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        std::uint8_t* outRow = out.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(outWidth);
        for (int x = 0; x < outWidth; ++x) {
            const Tap& tap = taps[static_cast<std::size_t>(x)];
            double value = 0.0;
            for (std::size_t k = 0; k < tap.weights.size(); ++k) {
                const int s = std::clamp(tap.first + static_cast<int>(k), 0, width - 1);
                value += tap.weights[k] * row[s];
            }
            // Negative weights can push the sum below 0 or above 255 beside a sharp edge, so it is
            // limited before narrowing to a byte.
            outRow[x] = static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
        }
    }
    return out;
}

} // namespace orvane
