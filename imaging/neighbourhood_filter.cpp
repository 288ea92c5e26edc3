/*
 * Applies square-window filters to 24-bit pictures, either by calling a rule for each pixel or by
 * running an equivalent algorithm on whole channel planes. NeighbourhoodFilter lets Identify match
 * the rule pointer and window size; a known pair goes through RunPlane one channel at a time,
 * anything else through NeighbourhoodFilterDirect. Both routes have to give the same numbers, so a
 * change to a rule's arithmetic must be made in its plane form too. Pixels closer to an edge than
 * half the window keep their values. BoxSharpen and TwoScaleSharpen run these filters on a working
 * copy and return it.
 */
#include "imaging/neighbourhood_filter.h"

#include "imaging/byte_planes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <vector>

namespace orvane {

namespace {

// An N x N Gaussian table scaled by 1000 and rounded, with its sum as the divisor. For s = 1 the
// centre is 1000, a direct neighbour 607, a diagonal one 368 and a corner of the 5 x 5 table 18.
// Integer weights keep the sums exact, so WeightedMean and WeightedSums agree although they add in
// different orders.
template <int N> struct Weights {
    std::array<int, N * N> w{};
    int sum = 0;
    explicit Weights(double s) {
        constexpr int half = N / 2;
        for (int dy = -half; dy <= half; ++dy) {
            for (int dx = -half; dx <= half; ++dx) {
                const int value =
                    static_cast<int>(std::lround(1000.0 * std::exp(-(dx * dx + dy * dy) / (2.0 * s * s))));
                w[(dy + half) * N + (dx + half)] = value;
                sum += value;
            }
        }
    }
    // Takes offsets from the centre, -N/2 to N/2. The weight depends only on dx² + dy², so
    // changing a sign or swapping the two offsets gives the same value.
    int At(int dx, int dy) const { return w[(dy + N / 2) * N + (dx + N / 2)]; }
};

// The table is built on the first call and then shared; C++ makes the initialisation of a local
// static thread-safe.
const Weights<5>& W5() {
    static const Weights<5> weights(1.0);
    return weights;
}

const Weights<17>& W17() {
    static const Weights<17> weights(4.0);
    return weights;
}

// `centre` points at one channel's byte of the middle pixel, and the window must lie wholly inside
// the picture because nothing is checked here. The sum cannot exceed 289 x 1000 x 255 = 73,695,000
// even for the 17 x 17 table, so an int holds it.
template <int N>
int WeightedMean(const std::uint8_t* centre, std::ptrdiff_t stride, const Weights<N>& weights) {
    constexpr int half = N / 2;
    int sum = 0;
    for (int dy = -half; dy <= half; ++dy) {
        for (int dx = -half; dx <= half; ++dx) {
            sum += weights.At(dx, dy) * centre[dy * stride + dx * kPixelStep];
        }
    }
    return std::clamp(sum / weights.sum, 0, 255);
}

// One pixel with differing bytes is enough to return false. The three-byte step presumes the
// format that Usable checks, so callers run Usable first.
bool IsGrey(const Picture& picture) {
    const int width = picture.Width();
    for (int y = 0; y < picture.Height(); ++y) {
        const std::uint8_t* row = picture.Row(y);
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = row + 3 * x;
            if (p[0] != p[1] || p[1] != p[2]) return false;
        }
    }
    return true;
}

// The picture is not const because a refusal is recorded in its status, the only sign of it that
// the filters leave, as they return nothing.
bool Usable(Picture& picture) {
    if (picture.IsEmpty() || picture.Format() != PixelFormat::Rgb24) {
        picture.SetStatus(PictureStatus::LockFailed);
        return false;
    }
    return true;
}

// ---- Plane forms of the rules -------------------------------------------------
// Each computes the interior of `dst` (a copy of `src`, width x height bytes).

void BoxSharpenPlane(const std::uint8_t* src, int width, int height, int k, std::uint8_t* dst) {
    const int half = k / 2;
    const std::size_t w = static_cast<std::size_t>(width);
    const int area = k * k;
    // columns[x] holds the sum of k bytes above one another. Moving down a row changes it by one
    // byte in and one out, and the window sum then slides sideways in the same way, so the work
    // per pixel does not grow with k. Width and height must be at least k.
    std::vector<std::int32_t> columns(w, 0);
    for (int y = 0; y < k; ++y) {
        for (std::size_t x = 0; x < w; ++x) columns[x] += src[y * w + x];
    }
    for (int y = half; y < height - half; ++y) {
        // The first output row uses the sums as filled above. After that, for k = 3 and y = 2, row
        // 0 leaves and row 3 enters.
        if (y > half) {
            const std::uint8_t* leaving = src + (y - half - 1) * w;
            const std::uint8_t* entering = src + (y + half) * w;
            for (std::size_t x = 0; x < w; ++x) columns[x] += entering[x] - leaving[x];
        }
        const std::uint8_t* centre = src + y * w;
        std::uint8_t* out = dst + y * w;
        std::int32_t sum = 0;
        for (int x = 0; x < k; ++x) sum += columns[x];
        for (int x = half;; ++x) {
            const int mean = sum / area;
            // Doubling the centre and subtracting the mean adds the difference from the
            // surroundings: 100 over a mean of 90 gives 110, while 200 over 120 gives 280 and is
            // held at 255.
            out[x] = static_cast<std::uint8_t>(std::clamp(2 * centre[x] - mean, 0, 255));
            // The exit stands before the slide so that no column past the last is read: with width
            // 5 and k = 3 the loop ends at x = 3, where the next column would be 5.
            if (x + half + 1 >= width) break;
            sum += columns[x + half + 1] - columns[x - half];
        }
    }
}

void MedianPlane(const std::uint8_t* src, int width, int height, std::uint8_t* dst) {
    const std::size_t w = static_cast<std::size_t>(width);
    for (int y = 1; y < height - 1; ++y) {
        const std::uint8_t* r0 = src + (y - 1) * w;
        // The row pointers start at column 0 but the output starts at column 1, since each window
        // begins one pixel left of its result. The count of width - 2 leaves both edge columns
        // alone.
        Median3Row(r0, r0 + w, r0 + 2 * w, width - 2, dst + y * w + 1);
    }
}

// acc[x] += w[0] x pair[x] + sum over dx = 1..half of w[dx] x (pair[x - dx] + pair[x + dx])
// (integer sums: any order gives the same value). Compiled for AVX2 and the
// baseline, picked at load time.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void AddSymmetricTaps(const std::int32_t* __restrict pair, const std::int32_t* __restrict w, int half, int xFirst,
                      int xEnd, std::int32_t* __restrict acc) {
    // The centre tap is added on its own because the mirrored loop below would count it twice.
    // `pair` must be filled from xFirst - half up to xEnd + half - 1.
    for (int x = xFirst; x < xEnd; ++x) acc[x] += w[0] * pair[x];
    for (int dx = 1; dx <= half; ++dx) {
        const std::int32_t wx = w[dx];
        const std::int32_t* left = pair - dx;
        const std::int32_t* right = pair + dx;
        for (int x = xFirst; x < xEnd; ++x) acc[x] += wx * (left[x] + right[x]);
    }
}

// Adds the Gaussian-weighted sums of window N around (x, y) for x = half..width-1-half
// to acc: the rows dy and -dy are added first (equal weights), then the symmetric
// row kernel is applied tap by tap.
template <int N>
void WeightedSums(const std::uint8_t* src, int width, int y, const Weights<N>& weights, int xFirst, int xEnd,
                  std::int32_t* acc, std::int32_t* pair) {
    constexpr int half = N / 2;
    const std::size_t w = static_cast<std::size_t>(width);
    // The taps reach `half` columns beyond the output range on both sides, so `pair` is filled
    // that much wider. With xFirst = 8, the 17-wide window starts at column 0 and the 5-wide one
    // at column 6.
    const int lo = xFirst - half;
    const int hi = xEnd + half;
    for (int x = xFirst; x < xEnd; ++x) acc[x] = 0;
    for (int dy = 0; dy <= half; ++dy) {
        const std::uint8_t* up = src + (y - dy) * w;
        const std::uint8_t* down = src + (y + dy) * w;
        // The middle row is its own mirror image and must enter once, not doubled.
        if (dy == 0) {
            for (int x = lo; x < hi; ++x) pair[x] = up[x];
        } else {
            for (int x = lo; x < hi; ++x) pair[x] = up[x] + down[x];
        }
        std::int32_t rowWeights[N / 2 + 1];
        for (int dx = 0; dx <= half; ++dx) rowWeights[dx] = weights.At(dx, dy);
        AddSymmetricTaps(pair, rowWeights, half, xFirst, xEnd, acc);
    }
}

void TwoScalePlane(const std::uint8_t* src, int width, int height, const RuleParameters& parameters,
                   std::uint8_t* dst) {
    // The margin of the larger window applies to both scales, so the same pixels change as in the
    // direct route with k = 17.
    constexpr int half = 8;
    const std::size_t w = static_cast<std::size_t>(width);
    // One `pair` buffer serves both windows because WeightedSums refills the part it reads for
    // each row pair.
    std::vector<std::int32_t> acc5(w), acc17(w), pair(w);
    const int sum5 = W5().sum;
    const int sum17 = W17().sum;
    for (int y = half; y < height - half; ++y) {
        WeightedSums(src, width, y, W5(), half, width - half, acc5.data(), pair.data());
        WeightedSums(src, width, y, W17(), half, width - half, acc17.data(), pair.data());
        const std::uint8_t* centre = src + y * w;
        std::uint8_t* out = dst + y * w;
        for (int x = half; x < width - half; ++x) {
            const int c = centre[x];
            const int b5 = std::clamp(acc5[x] / sum5, 0, 255);
            const int b17 = std::clamp(acc17[x] / sum17, 0, 255);
            // `second` scales the difference from the narrow mean and `first` the one from the
            // wide mean. With second = 2, first = 4, c = 100, b5 = 98 and b17 = 95 this is 100 + 4
            // + 20 = 124. The formula has to match TwoScaleRule.
            const int v = c + parameters.second * (c - b5) + parameters.first * (c - b17);
            out[x] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
        }
    }
}

enum class KnownRule { Box, Median, TwoScale, None };

// Rules are compared by address, so a wrapper around a known rule is not recognised and takes the
// direct route. The sizes 3 and 17 are required because those plane forms have their margins built
// in.
KnownRule Identify(PixelRule rule, int k) {
    if (rule == &BoxSharpenRule && k >= 1 && k % 2 == 1) return KnownRule::Box;
    if (rule == &MedianRule && k == 3) return KnownRule::Median;
    if (rule == &TwoScaleRule && k == 17) return KnownRule::TwoScale;
    return KnownRule::None;
}

void RunPlane(KnownRule known, const std::uint8_t* src, int width, int height, int k,
              const RuleParameters& parameters, std::uint8_t* dst) {
    // `dst` must already hold a copy of `src`, since the plane forms write only the interior.
    switch (known) {
    case KnownRule::Box:
        BoxSharpenPlane(src, width, height, k, dst);
        break;
    case KnownRule::Median:
        MedianPlane(src, width, height, dst);
        break;
    case KnownRule::TwoScale:
        TwoScalePlane(src, width, height, parameters, dst);
        break;
    case KnownRule::None:
        break;
    }
}

} // namespace

// `leftCentre` is the leftmost pixel of the window's middle row, so columns run from 0 to k - 1
// while rows run from -half to half.
int BoxSharpenRule(const std::uint8_t* leftCentre, std::ptrdiff_t stride, int k, const RuleParameters&) {
    const int half = k / 2;
    int sum = 0;
    for (int dy = -half; dy <= half; ++dy) {
        for (int dx = 0; dx < k; ++dx) sum += leftCentre[dy * stride + dx * kPixelStep];
    }
    const int mean = sum / (k * k);
    const int centre = leftCentre[half * kPixelStep];
    return std::clamp(2 * centre - mean, 0, 255);
}

int MedianRule(const std::uint8_t* leftCentre, std::ptrdiff_t stride, int, const RuleParameters&) {
    std::array<int, 9> v{};
    int n = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = 0; dx < 3; ++dx) v[n++] = leftCentre[dy * stride + dx * kPixelStep];
    }
    // Each pass of this bubble sort moves the largest remaining value to the end, so after eight
    // passes all nine are in order and index 4 is the median.
    for (int pass = 0; pass < 8; ++pass) {
        for (int i = 0; i + 1 < 9 - pass; ++i) {
            if (v[i] > v[i + 1]) std::swap(v[i], v[i + 1]);
        }
    }
    return v[4];
}

int TwoScaleRule(const std::uint8_t* leftCentre, std::ptrdiff_t stride, int k,
                 const RuleParameters& parameters) {
    // WeightedMean counts from the middle pixel, hence the move of k / 2 pixels to the right; for
    // k = 17 that is 8.
    const std::uint8_t* centre = leftCentre + (k / 2) * kPixelStep;
    const int c = *centre;
    const int b5 = WeightedMean(centre, stride, W5());
    const int b17 = WeightedMean(centre, stride, W17());
    return std::clamp(c + parameters.second * (c - b5) + parameters.first * (c - b17), 0, 255);
}

// The pointer leads into the shared static table, 25 weights row by row, and stays valid after the
// call.
const int* TwoScaleWeights5() {
    return W5().w.data();
}
const int* TwoScaleWeights17() {
    return W17().w.data();
}
int TwoScaleWeightSum5() {
    return W5().sum;
}
int TwoScaleWeightSum17() {
    return W17().sum;
}

void NeighbourhoodFilterDirect(Picture& rgb24, PixelRule rule, int k, const RuleParameters& parameters) {
    if (!Usable(rgb24) || rule == nullptr || k < 1) return;
    const int width = rgb24.Width();
    const int height = rgb24.Height();
    const int half = k / 2;
    if (width < k || height < k) return;
    const std::ptrdiff_t stride = rgb24.Stride();
    // Rules read from this copy while results go into the picture; otherwise later windows would
    // include pixels already filtered.
    const QImage untouched = rgb24.Image().copy();
    const bool grey = IsGrey(rgb24);
    for (int y = half; y <= height - 1 - half; ++y) {
        const std::uint8_t* row = untouched.constScanLine(y);
        std::uint8_t* out = rgb24.Row(y);
        for (int x = half; x <= width - 1 - half; ++x) {
            const std::uint8_t* left = row + (x - half) * kPixelStep;
            std::uint8_t* pixel = out + x * kPixelStep;
            if (grey) {
                // Equal channels give equal results, so one rule call fills all three bytes.
                pixel[0] = pixel[1] = pixel[2] = static_cast<std::uint8_t>(rule(left, stride, k, parameters));
            } else {
                for (int channel = 0; channel < 3; ++channel) {
                    // Shifting the start by the channel is enough, because the rules step by whole
                    // pixels and so stay on that channel.
                    pixel[channel] = static_cast<std::uint8_t>(rule(left + channel, stride, k, parameters));
                }
            }
        }
    }
}

void NeighbourhoodFilter(Picture& rgb24, PixelRule rule, int k, const RuleParameters& parameters) {
    const KnownRule known = Identify(rule, k);
    // This comes before the checks because the direct route makes its own, including the one for a
    // null rule.
    if (known == KnownRule::None) {
        NeighbourhoodFilterDirect(rgb24, rule, k, parameters);
        return;
    }
    if (!Usable(rgb24)) return;
    const int width = rgb24.Width();
    const int height = rgb24.Height();
    if (width < k || height < k) return;
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t size = w * static_cast<std::size_t>(height);
    // Each channel as a plane; a grey picture needs only its blue plane, and its
    // three channels would give the same result anyway.
    const int channels = IsGrey(rgb24) ? 1 : 3;
    std::vector<std::uint8_t> src(size), dst(size);
    for (int channel = 0; channel < channels; ++channel) {
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* row = rgb24.Row(y) + channel;
            std::uint8_t* plane = src.data() + y * w;
            for (int x = 0; x < width; ++x) plane[x] = row[kPixelStep * x];
        }
        // The copy supplies the border pixels that RunPlane leaves untouched; without it they
        // would be zero or left over from the previous channel.
        dst = src;
        RunPlane(known, src.data(), width, height, k, parameters, dst.data());
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = rgb24.Row(y);
            const std::uint8_t* plane = dst.data() + y * w;
            if (channels == 1) {
                for (int x = 0; x < width; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = plane[x];
            } else {
                // Only this channel's byte is written, so the channels still to be read keep their
                // original values.
                for (int x = 0; x < width; ++x) row[3 * x + channel] = plane[x];
            }
        }
    }
}

PicturePtr BoxSharpen(const Picture* picture, int k) {
    // Odd sizes from 3 to 49 are accepted. A picture narrower or lower than k still yields a copy,
    // with its pixels unfiltered.
    if (picture == nullptr || k % 2 == 0 || k < 3 || k > 49) return nullptr;
    try {
        PicturePtr copy = MakeWorkingCopy(*picture);
        if (!copy) return nullptr;
        NeighbourhoodFilter(*copy, &BoxSharpenRule, k, {});
        return copy;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

PicturePtr TwoScaleSharpen(const Picture* picture) {
    if (picture == nullptr) return nullptr;
    try {
        PicturePtr copy = MakeWorkingCopy(*picture);
        if (!copy) return nullptr;
        // The median result is the input of the sharpening, so single outlying pixels are removed
        // before differences are amplified. If the shorter side is 3 to 16 pixels, only the median
        // takes effect, as the second window does not fit.
        NeighbourhoodFilter(*copy, &MedianRule, 3, {});
        NeighbourhoodFilter(*copy, &TwoScaleRule, 17, RuleParameters{4, 2});
        return copy;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace orvane
