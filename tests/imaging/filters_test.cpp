/*
 * Holds the blur, median, mean, sharpen and neighbourhood filters to slow reference forms that
 * follow the definitions step by step. The references build on one another: the sharpen reference
 * chains blur, median and mean, so an error in a basic step shows first in that step's own test.
 * Neighbourhood rules are compared through a second entry point that calls the rule for each
 * pixel. Other tests pin the kernels, the accepted parameter ranges, and the handling of borders
 * and of pictures that are empty or too small.
 */
#include "imaging/byte_planes.h"
#include "imaging/gauss_blur.h"
#include "imaging/gaussian_sharpen.h"
#include "imaging/neighbourhood_filter.h"
#include "test_pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace orvane {
namespace {

// ---- Plain forms of the steps, written straight from their definitions ----

void ReferenceBlur(std::vector<double>& plane, int width, int height, BlurAxis axis, double sigma) {
    const int length = axis == BlurAxis::Rows ? width : height;
    const int lines = axis == BlurAxis::Rows ? height : width;
    const GaussKernel kernel = MakeGaussKernel(sigma, 0.01, length);
    const int n = kernel.Length();
    // With Columns, a line is an x position and j walks down the rows, so the loop below serves
    // both axes.
    auto at = [&](int line, int j) -> double& {
        return axis == BlurAxis::Rows ? plane[static_cast<std::size_t>(line) * width + j]
                                      : plane[static_cast<std::size_t>(j) * width + line];
    };
    for (int line = 0; line < lines; ++line) {
        // The line is copied before it is overwritten, so finished outputs do not feed later sums.
        // Its end values are repeated n times, which covers the n - 1 samples the taps reach past
        // either end, even when the line is shorter than the kernel.
        std::vector<double> padded;
        for (int i = 0; i < n; ++i) padded.push_back(at(line, 0));
        for (int j = 0; j < length; ++j) padded.push_back(at(line, j));
        for (int i = 0; i < n; ++i) padded.push_back(at(line, length - 1));
        const double* p = padded.data() + n;
        for (int j = 0; j < length; ++j) {
            // The order of additions matters, because GaussBlurPass is compared bit for bit and
            // floating-point sums change with their grouping: centre first, then mirrored pairs
            // going outward.
            double out = kernel.taps[0] * p[j];
            for (int i = 1; i < n; ++i) out += kernel.taps[i] * (p[j - i] + p[j + i]);
            at(line, j) = out;
        }
    }
}

void ReferenceMedian3(std::vector<std::uint8_t>& plane, int width, int height) {
    // Windows read the untouched copy, so a pixel already replaced does not affect its neighbours.
    // The one-pixel border keeps its values, and a plane under 3 wide or high does not change.
    const auto copy = plane;
    for (int y = 1; y < height - 1; ++y) {
        for (int x = 1; x < width - 1; ++x) {
            std::vector<int> v;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) v.push_back(copy[(y + dy) * width + x + dx]);
            // Five times move the smallest remaining value forward.
            for (int i = 0; i < 5; ++i) std::swap(v[i], *std::min_element(v.begin() + i, v.end()));
            // The five smallest of nine values now stand in order at the front, so v[4] is the
            // median.
            plane[y * width + x] = static_cast<std::uint8_t>(v[4]);
        }
    }
}

void ReferenceMean5(std::vector<std::uint8_t>& plane, int width, int height) {
    const auto copy = plane;
    for (int y = 2; y < height - 2; ++y) {
        for (int x = 2; x < width - 2; ++x) {
            int sum = 0;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) sum += copy[(y + dy) * width + x + dx];
            // The mean is cut, not rounded: a sum of 49 gives 1. The largest sum, 25 x 255 = 6375,
            // gives 255, so the cast loses nothing.
            plane[y * width + x] = static_cast<std::uint8_t>(sum / 25);
        }
    }
}

std::vector<std::uint8_t> RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

TEST(MakeGaussKernel, SigmaEightTailAndNorm) {
    const GaussKernel kernel = MakeGaussKernel(8.0, 0.01, 1300);
    // The length fits ceil(sigma x sqrt(-2 ln 0.01)) + 1: 8 x 3.035 = 24.3 gives 25 + 1 = 26.
    ASSERT_EQ(kernel.Length(), 26);
    // Undo the normalisation through G[1], which is untouched by the tail.
    const double norm = std::exp(-0.5 / 64.0) / kernel.taps[1];
    EXPECT_NEAR(norm, 19.97908, 5e-6);
    EXPECT_NEAR(kernel.taps[0], 0.050052, 5e-7);
    const double best = 0.0348722;
    // Taps 0 to 19 follow the Gaussian; from 20 on a parabola takes over that would reach zero at
    // k = 26. At k = 20 it gives 36 x 0.0348722 squared = 0.0438 against 0.0439 on the curve, so
    // there is hardly a step at the join.
    for (int k = 0; k < 26; ++k) {
        const double raw = kernel.taps[k] * norm;
        if (k < 20) {
            EXPECT_NEAR(raw, std::exp(-0.5 * k * k / 64.0), 1e-12) << k;
        } else {
            EXPECT_NEAR(raw, (26 - k) * (26 - k) * best * best, 1e-7) << k;
        }
    }
    // The kernel stores one half of a symmetric window, so the centre counts once and the other
    // taps twice.
    double sum = kernel.taps[0];
    for (int k = 1; k < 26; ++k) sum += 2 * kernel.taps[k];
    EXPECT_NEAR(sum, 1.0, 1e-12);
}

TEST(MakeGaussKernel, LimitsAndNoTail) {
    // The limit is max(L, 50): sigma 30 wants 93 taps.
    EXPECT_EQ(MakeGaussKernel(30.0, 0.01, 10).Length(), 50);
    const GaussKernel atLimit = MakeGaussKernel(30.0, 0.01, 60);
    ASSERT_EQ(atLimit.Length(), 60);
    // When the limit cuts the kernel, the centre tap is the Gaussian's own factor, 1 / (30 x
    // sqrt(2 pi)) = 0.0133, not one over the sum of the taps.
    EXPECT_NEAR(atLimit.taps[0], 1.0 / (std::sqrt(2.0 * 3.14159265358979) * 30.0), 1e-12);
    // Three taps or fewer keep the plain curve.
    const GaussKernel small = MakeGaussKernel(0.5, 0.01, 100);
    ASSERT_EQ(small.Length(), 3);
    const double norm = 1.0 + 2.0 * (std::exp(-2.0) + std::exp(-8.0));
    EXPECT_NEAR(small.taps[2], std::exp(-8.0) / norm, 1e-15);
}

TEST(GaussBlurPass, EqualsThePlainFormBitForBit) {
    std::mt19937 random(3);
    for (const auto& [width, height] :
         {std::pair{300, 70}, std::pair{17, 260}, std::pair{1, 5}, std::pair{40, 1}}) {
        std::vector<double> plane(static_cast<std::size_t>(width) * height);
        for (auto& v : plane) v = random() % 256;
        auto expected = plane;
        // Both sides blur rows first, since swapping the axes can change the rounding. Sides of
        // 17, 5 and 1 are shorter than the 26 taps, so their sums take repeated edge values from
        // both ends.
        ReferenceBlur(expected, width, height, BlurAxis::Rows, 8.0);
        ReferenceBlur(expected, width, height, BlurAxis::Columns, 8.0);
        GaussBlurPass(plane.data(), width, height, BlurAxis::Rows, 8.0, 0.01);
        GaussBlurPass(plane.data(), width, height, BlurAxis::Columns, 8.0, 0.01);
        EXPECT_EQ(std::memcmp(plane.data(), expected.data(), plane.size() * sizeof(double)), 0)
            << width << "x" << height;
    }
}

TEST(BytePlanes, MedianAndMeanEqualThePlainForms) {
    for (const auto& [width, height] :
         {std::pair{131, 77}, std::pair{3, 3}, std::pair{5, 9}, std::pair{2, 40}}) {
        // A 3 x 3 plane has one full median window and no full 5 x 5 window, and 2 x 40 has
        // neither, so it must come back unchanged. The mean runs on the median's output in both
        // forms.
        auto plane = RandomBytes(static_cast<std::size_t>(width) * height, 11);
        auto expected = plane;
        ReferenceMedian3(expected, width, height);
        Median3Plane(plane.data(), width, height);
        EXPECT_EQ(plane, expected) << "median " << width << "x" << height;
        ReferenceMean5(expected, width, height);
        Mean5Plane(plane.data(), width, height);
        EXPECT_EQ(plane, expected) << "mean " << width << "x" << height;
    }
}

// The median's blocks of 32 windows: widths around one and two blocks (the last block
// overlapping the one before), single rows and columns, and planes of only a few
// values (runs of 0 and 255, ties everywhere).
TEST(BytePlanes, MedianEqualsThePlainFormOnBlockEdges) {
    std::mt19937 random(29);
    // A width w has w - 2 windows per row: 34 fills one block of 32, 66 two and 98 three, while 35
    // and 67 leave one window over.
    const int widths[] = {1, 2, 3, 4, 17, 33, 34, 35, 36, 63, 66, 67, 98, 1301};
    const int heights[] = {1, 2, 3, 4, 9};
    for (int width : widths) {
        for (int height : heights) {
            for (int levels : {256, 2}) {
                std::vector<std::uint8_t> plane(static_cast<std::size_t>(width) * height);
                for (auto& b : plane) b = levels == 2 ? (random() % 2 ? 255 : 0) : std::uint8_t(random());
                auto expected = plane;
                ReferenceMedian3(expected, width, height);
                Median3Plane(plane.data(), width, height);
                ASSERT_EQ(plane, expected) << width << "x" << height << " levels " << levels;
            }
        }
    }
}

TEST(BytePlanes, MedianRemovesAnImpulseAndKeepsTheBorder) {
    std::vector<std::uint8_t> plane(5 * 5, 10);
    plane[0] = 200;         // border: kept
    plane[2 * 5 + 2] = 250; // interior impulse: removed
    Median3Plane(plane.data(), 5, 5);
    EXPECT_EQ(plane[0], 200);
    EXPECT_EQ(plane[2 * 5 + 2], 10);
    // This window holds both 200 and 250 beside seven tens, and its fifth value is still 10.
    EXPECT_EQ(plane[1 * 5 + 1], 10);
}

// The whole sharpen written with the plain steps.
std::vector<std::uint8_t> ReferenceSharpen(const std::vector<std::uint8_t>& grey, int width, int height,
                                           int level, int type) {
    std::vector<double> plane(grey.begin(), grey.end());
    ReferenceBlur(plane, width, height, BlurAxis::Rows, 8.0);
    ReferenceBlur(plane, width, height, BlurAxis::Columns, 8.0);
    const double s = level / 100.0;
    std::vector<std::uint8_t> out(grey.size());
    for (std::size_t i = 0; i < grey.size(); ++i) {
        // A grey of 100 over a blur of 90 at level 50 gives (100 - 45) / 0.5 = 110. Level 93
        // divides by 0.07, so values can land far outside 0..255 and must be clamped before the
        // cast.
        const double v = std::trunc((grey[i] - s * plane[i]) / (1 - s));
        out[i] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
    }
    // The order is part of the result: median and mean work on bytes already cut and clamped, and
    // the gamma for types 2 and 3 comes last, rounded down.
    ReferenceMedian3(out, width, height);
    ReferenceMean5(out, width, height);
    if (type > 1) {
        const double g = type == 2 ? 1.7 : 2.6;
        for (auto& b : out) b = static_cast<std::uint8_t>(std::floor(255.0 * std::pow(b / 255.0, g)));
    }
    return out;
}

TEST(GaussianSharpen, EqualsThePlainStepsForEachType) {
    const int width = 97, height = 61;
    PicturePtr picture = test::RandomGrey(width, height, 5);
    std::vector<std::uint8_t> grey;
    // The reference works on the first of the three bytes per pixel; the result must then carry
    // the same grey in all three channels.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) grey.push_back(picture->Row(y)[3 * x]);
    for (const int type : {1, 2, 3}) {
        for (const int level : {33, 60, 93}) {
            PicturePtr result = GaussianSharpen(picture.get(), level, type);
            ASSERT_TRUE(result);
            const auto expected = ReferenceSharpen(grey, width, height, level, type);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const int e = expected[y * width + x];
                    ASSERT_EQ(test::PixelAt(*result, x, y), (std::array<int, 3>{e, e, e}))
                        << "type " << type << " level " << level << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST(GaussianSharpen, ParametersOutOfRangeGiveNone) {
    PicturePtr picture = test::RandomGrey(20, 20, 1);
    // 32 and 94 lie just outside the accepted levels 33..93, and 0 and 4 just outside types 1..3.
    const std::pair<int, int> bad[] = {{32, 1}, {94, 1}, {50, 0}, {50, 4}, {-1, -1}};
    for (const auto& [level, type] : bad) EXPECT_FALSE(GaussianSharpen(picture.get(), level, type)) << level;
    EXPECT_FALSE(GaussianSharpen(nullptr, 50, 1));
    EXPECT_TRUE(GaussianSharpen(picture.get(), 33, 1));
    EXPECT_TRUE(GaussianSharpen(picture.get(), 93, 3));
}

TEST(GaussianSharpen, FlatFieldKeepsItsGreyApartFromRounding) {
    PicturePtr flat = test::MakeGrey(120, 80, [](int, int) { return 128; });
    PicturePtr result = GaussianSharpen(flat.get(), 33, 1);
    ASSERT_TRUE(result);
    // The blur of a flat field may miss 128 by a rounding error, and cutting the fraction can then
    // give 127, hence the tolerance of 1.
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x) ASSERT_NEAR(test::PixelAt(*result, x, y)[0], 128, 1);
    // The input is not changed.
    EXPECT_EQ(test::PixelAt(*flat, 5, 5)[0], 128);
}

TEST(GreyPass, GammaOnlyPassesMapGrey128) {
    for (const auto& [gamma, expected] : {std::pair{1.7, 79}, std::pair{2.6, 42}, std::pair{-1.7, 79}}) {
        // The channels differ to show that the first one sets all three. 255 x (128 / 255)^2.6 is
        // 42.5, just below the half, and gives 42; a gamma of -1.7 acts like 1.7.
        PicturePtr flat = test::MakeRgb(4, 4, [](int, int) { return std::array<int, 3>{128, 7, 9}; });
        GreyPass(*flat, gamma, 0, 0.0);
        EXPECT_EQ(test::PixelAt(*flat, 2, 2), (std::array<int, 3>{expected, expected, expected})) << gamma;
    }
}

TEST(TwoScaleWeights, FixedKernels) {
    // Both kernels fall from 1000 at the centre to 1000 x exp(-2) = 135 in the middle of an edge
    // and 1000 x exp(-4) = 18 in a corner. The 5 x 5 sum is 1000 + 4 x 607 + 4 x 368 + 4 x 135 + 8
    // x 82 + 4 x 18 = 6168.
    EXPECT_EQ(TwoScaleWeightSum5(), 6168);
    EXPECT_EQ(TwoScaleWeightSum17(), 93988);
    const int* w5 = TwoScaleWeights5();
    EXPECT_EQ(w5[2 * 5 + 2], 1000);
    EXPECT_EQ(w5[0 * 5 + 2], 135);
    EXPECT_EQ(w5[0], 18);
    const int* w17 = TwoScaleWeights17();
    EXPECT_EQ(w17[8 * 17 + 8], 1000);
    EXPECT_EQ(w17[0 * 17 + 8], 135);
    EXPECT_EQ(w17[0], 18);
}

struct RuleCase {
    const char* name;
    PixelRule rule;
    int k;
    RuleParameters parameters;
};

TEST(NeighbourhoodFilter, FastFormsEqualTheRuleCalledPerPixel) {
    // Even the 49 window fits 35 x 11 times into the 83 x 59 picture, so the largest case still
    // has pixels to change.
    const RuleCase cases[] = {
        {"box 3", &BoxSharpenRule, 3, {}},        {"box 5", &BoxSharpenRule, 5, {}},
        {"box 49", &BoxSharpenRule, 49, {}},      {"median", &MedianRule, 3, {}},
        {"two-scale", &TwoScaleRule, 17, {4, 2}}, {"two-scale 1 3", &TwoScaleRule, 17, {1, 3}},
    };
    for (const auto& c : cases) {
        for (const bool grey : {true, false}) {
            PicturePtr source = grey ? test::RandomGrey(83, 59, 21) : test::RandomRgb(83, 59, 22);
            // Both forms change their picture in place, so they need separate clones of the same
            // source.
            PicturePtr fast = ClonePicture(*source);
            PicturePtr direct = ClonePicture(*source);
            NeighbourhoodFilter(*fast, c.rule, c.k, c.parameters);
            NeighbourhoodFilterDirect(*direct, c.rule, c.k, c.parameters);
            EXPECT_EQ(test::PixelBytes(*fast), test::PixelBytes(*direct))
                << c.name << (grey ? " grey" : " colour");
            // Two untouched copies would also be equal; this makes sure the filter did something.
            EXPECT_NE(test::PixelBytes(*fast), test::PixelBytes(*source)) << c.name;
        }
    }
}

TEST(NeighbourhoodFilter, RulesOnSmallFields) {
    // Box k = 3 on one bright pixel: the centre 2 x 90 - 10, its neighbours 0 - 10 -> 0.
    PicturePtr spot = test::MakeGrey(7, 7, [](int x, int y) { return x == 3 && y == 3 ? 90 : 0; });
    NeighbourhoodFilterDirect(*spot, &BoxSharpenRule, 3, {});
    EXPECT_EQ(test::PixelAt(*spot, 3, 3)[0], 170);
    EXPECT_EQ(test::PixelAt(*spot, 2, 3)[0], 0);
    // The colour path works per channel.
    PicturePtr colour = test::MakeRgb(3, 3, [](int x, int y) {
        return x == 1 && y == 1 ? std::array<int, 3>{90, 0, 255} : std::array<int, 3>{0, 9, 255};
    });
    NeighbourhoodFilterDirect(*colour, &BoxSharpenRule, 3, {});
    // In the second channel the mean is 72 / 9 = 8, and 2 x 0 - 8 is held at 0. The third channel
    // is flat at 255 and stays there.
    EXPECT_EQ(test::PixelAt(*colour, 1, 1), (std::array<int, 3>{170, 0, 255}));
    // The median rule removes an impulse.
    PicturePtr salt = test::MakeGrey(3, 3, [](int x, int y) { return x == 1 && y == 1 ? 255 : 3 * x + y; });
    NeighbourhoodFilterDirect(*salt, &MedianRule, 3, {});
    EXPECT_EQ(test::PixelAt(*salt, 1, 1)[0], 5); // 0 1 2 3 [5] 6 7 8 255
}

TEST(BoxSharpen, WindowSizesAndFlatField) {
    PicturePtr flat = test::MakeGrey(30, 20, [](int x, int y) { return x == 0 || y == 19 ? 7 : 100; });
    // Accepted windows are odd, from 3 to 49; these values are even, too small or too large.
    for (const int k : {2, 4, 1, 51, 0, -3, 50}) EXPECT_FALSE(BoxSharpen(flat.get(), k)) << k;
    EXPECT_FALSE(BoxSharpen(nullptr, 3));
    EXPECT_TRUE(BoxSharpen(flat.get(), 49)); // larger than the picture: nothing to change
    PicturePtr result = BoxSharpen(flat.get(), 3);
    ASSERT_TRUE(result);
    // Flat interior unchanged; the one-pixel border untouched.
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 30; ++x) {
            const bool border = x == 0 || y == 0 || x == 29 || y == 19;
            // A window at x = 1 or y = 18 takes in border pixels of value 7. With three of them
            // the mean is 69 and the result 2 x 100 - 69 = 131, so these pixels are left out of
            // the flat check.
            const bool nearEdgeValue = x == 1 || y == 18;
            if (border) {
                ASSERT_EQ(test::PixelAt(*result, x, y), test::PixelAt(*flat, x, y)) << x << "," << y;
            } else if (!nearEdgeValue) {
                ASSERT_EQ(test::PixelAt(*result, x, y)[0], 100) << x << "," << y;
            }
        }
    }
}

TEST(TwoScaleSharpen, MedianThenTwoScaleRule) {
    PicturePtr picture = test::RandomRgb(40, 36, 9);
    PicturePtr result = TwoScaleSharpen(picture.get());
    ASSERT_TRUE(result);
    PicturePtr expected = MakeWorkingCopy(*picture);
    // The median must come first: the two-scale rule would otherwise sharpen impulses before they
    // are removed.
    NeighbourhoodFilterDirect(*expected, &MedianRule, 3, {});
    NeighbourhoodFilterDirect(*expected, &TwoScaleRule, 17, {4, 2});
    EXPECT_EQ(test::PixelBytes(*result), test::PixelBytes(*expected));
    EXPECT_FALSE(TwoScaleSharpen(nullptr));
    // A flat field stays flat.
    PicturePtr flat = test::MakeGrey(40, 40, [](int, int) { return 77; });
    EXPECT_EQ(test::PixelBytes(*TwoScaleSharpen(flat.get())), test::PixelBytes(*flat));
}

TEST(Filters, EmptyOrWrongPicturesAreLeftAlone) {
    Picture empty;
    EXPECT_FALSE(GaussianSharpen(&empty, 50, 1));
    EXPECT_FALSE(BoxSharpen(&empty, 3));
    EXPECT_FALSE(TwoScaleSharpen(&empty));
    PicturePtr grey8 = CreateBitmap(8, 8, PixelFormat::Grey8);
    NeighbourhoodFilter(*grey8, &MedianRule, 3, {});
    // The refusal of a Grey8 picture is read from its Status.
    EXPECT_EQ(grey8->Status(), PictureStatus::LockFailed);
    // A 2 x 2 picture is far smaller than the 17 x 17 window. The checks below cover its size and
    // byte count, not the greys after GreyPass.
    PicturePtr tiny = test::RandomGrey(2, 2, 1);
    const auto before = test::PixelBytes(*tiny);
    GreyPass(*tiny, 1.0, 10, 0.5);
    NeighbourhoodFilter(*tiny, &TwoScaleRule, 17, {4, 2});
    EXPECT_EQ(tiny->Width(), 2);
    EXPECT_EQ(before.size(), test::PixelBytes(*tiny).size());
}

} // namespace
} // namespace orvane
