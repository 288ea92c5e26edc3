#include "image/acq_flags.h"
#include "image/correction_chain.h"
#include "image/correction_steps.h"
#include "image/median_forms.h"
#include "image/neighbourhood_filters.h"
#include "image/orientation.h"
#include "image/quick_look.h"
#include "image/raw_image.h"
#include "support/reference_filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace orvane {
namespace {

TEST(Dark, SubtractionAndDarkOnly) {
    const std::vector<std::uint16_t> x = {8000, 3000, 5000, 16383};
    const std::vector<std::uint16_t> d = {3000, 8000, 5000, 0};
    std::vector<std::uint16_t> out(4);
    SubtractDark(x, d, out, false);
    EXPECT_EQ(out, (std::vector<std::uint16_t>{16383 - 5000, 16383, 16383, 0}));
    SubtractDark(x, d, out, true);
    EXPECT_EQ(out, (std::vector<std::uint16_t>{16383 - 3000, 16383 - 8000, 16383 - 5000, 16383}));
    InvertImage(x, out);
    EXPECT_EQ(out[0], 16383 - 8000);
}

TEST(Dark, MedianOfFiveIsTheThirdSmallest) {
    std::mt19937 rng(1);
    for (int t = 0; t < 20000; ++t) {
        std::uint16_t v[5];
        for (auto& x : v) x = std::uint16_t(rng() % (t < 10000 ? 4 : 16384)); // many ties first
        std::uint16_t s[5];
        std::copy(v, v + 5, s);
        std::sort(s, s + 5);
        ASSERT_EQ(MedianOf5(v[0], v[1], v[2], v[3], v[4]), s[2]);
    }
    std::vector<std::uint16_t> dark = {1, 50}, a = {2, 40}, b = {3, 30}, c = {4, 20}, e = {5, 10};
    MedianOfFiveDarks(dark, a, b, c, e);
    EXPECT_EQ(dark, (std::vector<std::uint16_t>{3, 30}));
}

TEST(FillLevel, FirstValueCountedMoreThan50Times) {
    struct Case {
        int zeros, ones, twos;
        int expected;
    };
    for (const Case c :
         {Case{50, 51, 0, 1}, Case{51, 51, 0, 0}, Case{50, 50, 51, 2}, Case{10, 10, 10, 16384}}) {
        std::vector<std::uint16_t> px;
        px.insert(px.end(), std::size_t(c.zeros), 0);
        px.insert(px.end(), std::size_t(c.ones), 1);
        px.insert(px.end(), std::size_t(c.twos), 2);
        EXPECT_EQ(FillLevel(px), c.expected);
    }
}

TEST(CornerFill, Triangles) {
    const int w = 10, h = 6, m = 3;
    std::vector<std::uint16_t> px(w * h, 1);
    FillCorners(px, w, h, m, 7);
    const int expectedPerSide[] = {3, 2, 1, 0, 0, 0};
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) {
            const bool corner = x < expectedPerSide[r] || x >= w - expectedPerSide[r];
            EXPECT_EQ(px[std::size_t(r * w + x)], corner ? 7 : 1) << r << "," << x;
        }
    FillCorners(px, w, h, m, 16384); // no level found: the largest pixel value
    EXPECT_EQ(px[0], 16383);
}

using Filter = void (*)(std::span<std::uint16_t>, int, int, int);

struct FilterCase {
    const char* name;
    Filter fast;
    Filter slow;
};

void PrintTo(const FilterCase& c, std::ostream* os) {
    *os << c.name;
}

class Filters : public ::testing::TestWithParam<FilterCase> {};

TEST_P(Filters, FastFormEqualsTheSequentialDefinition) {
    std::mt19937 rng(42);
    struct Size {
        int w, h, m;
        int range;
    };
    for (const Size s :
         {Size{40, 30, 0, 16384}, Size{37, 23, 9, 16384}, Size{64, 48, 20, 6}, Size{7, 9, 2, 100},
          Size{5, 5, 0, 16384}, Size{3, 3, 0, 50}, Size{2, 8, 0, 50}, Size{120, 90, 70, 16384},
          // Rows of several blocks of windows, and values over the whole 16-bit range.
          Size{300, 14, 4, 65536}, Size{133, 11, 0, 3}}) {
        std::vector<std::uint16_t> a(std::size_t(s.w * s.h));
        for (auto& v : a) v = std::uint16_t(rng() % std::uint32_t(s.range));
        auto b = a;
        GetParam().fast(a, s.w, s.h, s.m);
        GetParam().slow(b, s.w, s.h, s.m);
        ASSERT_EQ(a, b) << GetParam().name << " " << s.w << "x" << s.h << " M=" << s.m;
    }
}

// Small shapes of every kind: rows shorter than the fast forms' blocks and lags, corner
// sizes that shorten some window rows (so that neighbouring rows differ), values at the
// limits (0, 16383, 65535).
TEST_P(Filters, FastFormEqualsTheSequentialDefinitionOnSmallShapes) {
    std::mt19937 rng(7);
    for (int w = 1; w <= 14; ++w)
        for (int h : {1, 3, 5, 6, 7, 8, 11})
            for (int m : {0, 1, 2, 3, w / 2, h})
                for (std::uint32_t top : {16384u, 65536u}) {
                    std::vector<std::uint16_t> a(std::size_t(w * h));
                    for (auto& v : a) {
                        const std::uint32_t pick = rng() % 8;
                        v = std::uint16_t(pick == 0 ? 0 : pick == 1 ? top - 1 : rng() % top);
                    }
                    auto b = a;
                    GetParam().fast(a, w, h, m);
                    GetParam().slow(b, w, h, m);
                    ASSERT_EQ(a, b) << GetParam().name << " " << w << "x" << h << " M=" << m << " top "
                                    << top;
                }
}

TEST_P(Filters, FastFormEqualsTheSequentialDefinitionOnLongRows) {
    // Long rows of noise at both extremes, full-range noise and a narrow band: the fast
    // forms' blocks, sweeps and their fallbacks all run.
    std::mt19937 rng(11);
    for (int w : {37, 130, 301, 700})
        for (int h : {6, 9, 24})
            for (int kind = 0; kind < 3; ++kind) {
                std::vector<std::uint16_t> a(std::size_t(w * h));
                for (auto& v : a)
                    v = std::uint16_t(kind == 0   ? (rng() & 1) * 65535
                                      : kind == 1 ? rng() % 65536
                                                  : 30000 + rng() % 50);
                auto b = a;
                GetParam().fast(a, w, h, 2);
                GetParam().slow(b, w, h, 2);
                ASSERT_EQ(a, b) << GetParam().name << " " << w << "x" << h << " kind " << kind;
            }
}

// Rows whose windows end on, just before and just after the fast forms' steps: groups
// of 8 and 16 windows (the medians' lanes, the mean's comparisons), the 3 x 3 median's
// two chains (each a multiple of 8 windows, the rest after them: 31 to 49) and blocks
// of 64 (the 5 x 5 median, whose replacement runs one block behind), the 5 x 5 median's
// sixteen chains (runs of 16 windows up to 256 windows, then of 32: some runs full, one
// short, some empty), with and without shortened rows.
TEST_P(Filters, FastFormEqualsTheSequentialDefinitionAroundBlockEnds) {
    std::mt19937 rng(23);
    for (int windows : {7,  8,  9,   15,  16,  17,  31,  32,  33,  47,  48,  49,  63,  64,  65,  79,
                        80, 81, 127, 128, 129, 192, 240, 241, 255, 256, 257, 288, 289, 511, 512, 513})
        for (int k : {3, 5})
            for (int m : {0, 3}) {
                const int w = windows + k, h = 9;
                std::vector<std::uint16_t> a(std::size_t(w * h));
                for (auto& v : a) v = std::uint16_t(rng() % 4 == 0 ? (rng() & 1) * 65535 : rng() % 65536);
                auto b = a;
                GetParam().fast(a, w, h, m);
                GetParam().slow(b, w, h, m);
                ASSERT_EQ(a, b) << GetParam().name << " " << w << "x" << h << " M=" << m;
            }
}

INSTANTIATE_TEST_SUITE_P(
    All, Filters,
    ::testing::Values(FilterCase{"mean5", Mean5x5InPlace, reference::Mean5x5InPlace},
                      FilterCase{"median3", Median3x3InPlace, reference::Median3x3InPlace},
                      FilterCase{"median5", Median5x5InPlace, reference::Median5x5InPlace}),
    [](const auto& info) { return std::string(info.param.name); });

#ifdef ORVANE_MEDIAN_FORMS
// The medians' baseline forms, which processors without AVX2 run (the mean's forms have
// tests of their own).
INSTANTIATE_TEST_SUITE_P(
    Baseline, Filters,
    ::testing::Values(FilterCase{"median3", median_forms::Median3x3Baseline, reference::Median3x3InPlace},
                      FilterCase{"median5", median_forms::Median5x5Baseline, reference::Median5x5InPlace}),
    [](const auto& info) { return std::string(info.param.name); });
#endif

// Every 5 x 5 window of this row holds eleven 0s and twelve 65535s besides the two
// centre-row values left of its centre, so its median is the larger of those two: the
// row's first two centre values (0) are carried along the whole row, although two of
// every three original centre values are 65535. (Where the fast form splits the row, a
// guess from the original values is wrong to the end of its stretch.)
TEST(Filters, Median5x5CarriesTheFirstCentreValuesAlongTheRow) {
    for (int w : {40, 300, 700, 1300}) {
        const int h = 6;
        std::vector<std::uint16_t> px(std::size_t(w * h), 0);
        for (int x = 0; x < w; ++x) {
            px[std::size_t(3 * w + x)] = x >= 2 && (x - 2) % 3 != 0 ? 65535 : 0;
            px[std::size_t(4 * w + x)] = px[std::size_t(5 * w + x)] = 65535;
        }
        auto expected = px;
        for (int x = 2; x < w - 3; ++x) expected[std::size_t(3 * w + x)] = 0;
        auto slow = px;
        reference::Median5x5InPlace(slow, w, h, 0);
        ASSERT_EQ(slow, expected) << w;
        auto dispatched = px;
        Median5x5InPlace(dispatched, w, h, 0);
        ASSERT_EQ(dispatched, expected) << w;
#ifdef ORVANE_MEDIAN_FORMS
        median_forms::Median5x5Baseline(px, w, h, 0);
        ASSERT_EQ(px, expected) << w << " baseline";
#endif
    }
}

TEST(Filters, LaterWindowsReadReplacedValues) {
    // 5 x 4: one window row (n = height - 3 = 1) of W - 3 = 2 windows, centres (1, 2) and (2, 2) as (x, y).
    std::vector<std::uint16_t> px = {0, 0, 0, 0, 0, //
                                     9, 9, 0, 0, 0, //
                                     9, 0, 0, 0, 0, //
                                     9, 9, 9, 9, 0};
    Median3x3InPlace(px, 5, 4, 0);
    // Window c = 0 holds six 9s: its centre becomes 9.
    EXPECT_EQ(px[11], 9);
    // Window c = 1 holds five 9s only because it reads the replaced centre of window 0.
    EXPECT_EQ(px[12], 9);
    // There is no third window, and the outer columns are never centres.
    EXPECT_EQ(px[13], 0);
    EXPECT_EQ(px[10], 9);
}

TEST(Orientation, FourTurnsOnA3x2Image) {
    // old[y][x] = 10*y + x
    const std::vector<std::uint16_t> img = {0, 1, 2, 10, 11, 12};
    struct Case {
        int orientation;
        int w, h;
        std::vector<std::uint16_t> out;
    };
    const Case cases[] = {
        {0, 3, 2, {10, 11, 12, 0, 1, 2}},
        {1, 2, 3, {12, 2, 11, 1, 10, 0}}, // new[W-1-x][H-1-y] = old[y][x]
        {2, 3, 2, {2, 1, 0, 12, 11, 10}},
        {3, 2, 3, {0, 10, 1, 11, 2, 12}}, // new[x][y] = old[y][x]
        {4, 3, 2, img},
        {9, 3, 2, img},
    };
    for (const Case& c : cases) {
        RawImage r = RawImage::Allocate(3, 2);
        std::copy(img.begin(), img.end(), r.Pixels());
        r.Trailer()[0] = 0xAB;
        OrientImage(r, OrientationOf(AcqFlags(c.orientation)));
        EXPECT_EQ(r.Width(), c.w) << c.orientation;
        EXPECT_EQ(r.Height(), c.h) << c.orientation;
        EXPECT_EQ(std::vector<std::uint16_t>(r.Pixels(), r.Pixels() + 6), c.out) << c.orientation;
        EXPECT_EQ(r.Trailer()[0], 0xAB);
    }
}

TEST(Orientation, QuarterTurnsOfALargeImageMatchTheDefinition) {
    const int w = 100, h = 70;
    std::vector<std::uint16_t> img(w * h);
    for (std::size_t i = 0; i < img.size(); ++i) img[i] = std::uint16_t(i);
    std::vector<std::uint16_t> out(img.size());
    int nw, nh;
    Orient(img, w, h, Orientation::Left, out, nw, nh);
    ASSERT_EQ(nw, h);
    ASSERT_EQ(nh, w);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(out[std::size_t((w - 1 - x) * h + (h - 1 - y))], img[std::size_t(y * w + x)]);
    Orient(img, w, h, Orientation::Right, out, nw, nh);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_EQ(out[std::size_t(x * h + y)], img[std::size_t(y * w + x)]);
}

TEST(CorrectionTail, T1SizesWithOrientationAndSerialRanges) {
    struct Case {
        int orientation;
        std::uint32_t serial;
        int w, h;
    };
    for (const Case c : {Case{0, 5000, 1000, 1496}, Case{1, 5000, 1496, 1000}, Case{3, 5000, 1496, 1000},
                         Case{2, 150000, 1000, 1492}, Case{3, 399998, 1492, 1000},
                         Case{0, 199999, 1000, 1496}, Case{0, 200000, 1000, 1496}}) {
        RawImage img = RawImage::Allocate(1000, 1500);
        std::fill(img.Pixels(), img.Pixels() + img.PixelCount(), 9000);
        int calls = 0;
        RunCorrectionTail(img, AcqFlags(c.orientation) | acq_flags::kApplyFFC | acq_flags::kApplyMedian3, 115,
                          c.serial, [&](RawImage& r) {
                              ++calls;
                              EXPECT_EQ(r.Height(), 1496);
                          });
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(img.Width(), c.w);
        EXPECT_EQ(img.Height(), c.h);
    }
}

TEST(CorrectionTail, CornersGetTheFillLevel) {
    RawImage img = RawImage::Allocate(20, 14);
    for (std::size_t i = 0; i < img.PixelCount(); ++i) img.Pixels()[i] = std::uint16_t(100 + i % 3);
    RunCorrectionTail(img, 4, 5, 0, nullptr);
    // 20 x 10 after the drop; value 100 is the first counted more than 50 times.
    EXPECT_EQ(img.Height(), 10);
    EXPECT_EQ(img.Pixels()[0], 100);
    EXPECT_EQ(img.Pixels()[4], 100);
    EXPECT_EQ(img.Pixels()[19], 100);
    EXPECT_EQ(img.Pixels()[15], 100);
    EXPECT_EQ(img.Pixels()[20 * 4 + 0], 100);
}

TEST(QuickLook, WindowAndComplement) {
    // 10000 pixels: T = 2. Values 0 (1x), 1000 (1x), 2000..., 5000 (9996x), 9000 (1x), 16000 (1x).
    std::vector<std::uint16_t> px(10000, 5000);
    px[0] = 0;
    px[1] = 1000;
    px[2] = 9000;
    px[3] = 16000;
    const auto b = QuickLookBytes(px);
    // lo = 1000 (cumulative 2), hi = 9000; 5000 -> MulDiv(4000, 255, 8000) = 128 -> ~128 = 127.
    EXPECT_EQ(b[0], 255);
    EXPECT_EQ(b[1], 255);
    EXPECT_EQ(b[4], 127);
    EXPECT_EQ(b[2], 0);
    EXPECT_EQ(b[3], 0);
    const ScreenRect r = QuickLookRect(300, 200, 1000, 1500);
    EXPECT_EQ(r.x, 250);
    EXPECT_EQ(r.width, 100);
    EXPECT_EQ(r.height, 150);
}

} // namespace
} // namespace orvane
