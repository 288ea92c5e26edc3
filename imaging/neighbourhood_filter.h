#pragma once
// Window filters on 24-bit pictures: a pixel rule applied to the k x k window of
// every pixel that has a full window, and the two sharpening filters built on it.
#include "imaging/picture.h"

#include <cstddef>
#include <cstdint>

namespace orvane {

struct RuleParameters {
    int first = 0;
    int second = 0;
};

// A pixel rule: `leftCentre` is the byte of the window's left column in its centre
// row; neighbours of the same channel lie kPixelStep bytes apart in a row and
// `stride` bytes apart in a column. Returns the new byte value.
using PixelRule = int (*)(const std::uint8_t* leftCentre, std::ptrdiff_t stride, int k,
                          const RuleParameters& parameters);

constexpr int kPixelStep = 3;

// clamp(2 x centre - mean, 0, 255), mean = sum of the k x k values / (k x k), truncated.
int BoxSharpenRule(const std::uint8_t* leftCentre, std::ptrdiff_t stride, int k, const RuleParameters&);
// The median of the 3 x 3 values (k is 3).
int MedianRule(const std::uint8_t* leftCentre, std::ptrdiff_t stride, int k, const RuleParameters&);
// clamp(c + second x (c - b5) + first x (c - b17), 0, 255), b5 and b17 being the
// 5 x 5 (s = 1) and 17 x 17 (s = 4) Gaussian-weighted means around the centre c
// (k is 17; the filter uses first = 4, second = 2).
int TwoScaleRule(const std::uint8_t* leftCentre, std::ptrdiff_t stride, int k,
                 const RuleParameters& parameters);

// The integer weights round(1000 x exp(-(dx^2 + dy^2) / (2 s^2))) of the two fixed
// kernels, row after row (5 x 5 with s = 1, sum 6168; 17 x 17 with s = 4, sum 93988).
const int* TwoScaleWeights5();
const int* TwoScaleWeights17();
int TwoScaleWeightSum5();
int TwoScaleWeightSum17();

// Applies `rule` with window k to every pixel of rows and columns k/2 .. size-1-k/2
// of the Rgb24 picture, reading an untouched copy; the border keeps its values. A
// grey picture (blue = green = red everywhere) gets one call per pixel written to
// all three bytes, a colour picture one call per channel. The three rules above run
// on faster equivalents with the same results; other rules are called per pixel.
// A picture that is not Rgb24 gets the status LockFailed and is not changed.
void NeighbourhoodFilter(Picture& rgb24, PixelRule rule, int k, const RuleParameters& parameters);

// The same, always calling the rule per pixel (the plain form of the operation).
void NeighbourhoodFilterDirect(Picture& rgb24, PixelRule rule, int k, const RuleParameters& parameters);

// Box sharpen with window k (odd, 3..49); none for another k or no picture.
PicturePtr BoxSharpen(const Picture* picture, int k);

// 3 x 3 median, then the two-scale sharpen; none only without a picture.
PicturePtr TwoScaleSharpen(const Picture* picture);

} // namespace orvane
