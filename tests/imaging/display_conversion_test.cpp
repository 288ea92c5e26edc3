/*
 * Checks the path from 16-bit grey samples to 8-bit pictures: a histogram gives a display window,
 * the window gives a lookup table, and the table turns samples into bytes in the same buffer. The
 * stages are first tested alone against worked tables; the whole conversion is then compared with
 * a plain form that joins the same window and table functions. Later tests read a grey DIB header
 * byte by byte and hold the gamma and luminosity/contrast operations to their formulas. Random
 * input comes from fixed seeds, so a failure can be repeated.
 */
#include "imaging/display_conversion.h"
#include "imaging/grey_dib.h"
#include "imaging/mul_div.h"
#include "imaging/point_operations.h"
#include "test_pictures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace orvane {
namespace {

struct MulDivCase {
    int a, b, c, expected;
};

// A result of -1 has two meanings: it is the rounded value of -1/2, and it is also the answer to a
// zero divisor or a quotient that does not fit in 32 bits. The product itself may exceed 32 bits,
// since INT32_MAX x 2 / 2 must still give INT32_MAX. Halves move away from zero on both sides, so
// 5 / -2 = -2.5 gives -3.
TEST(MulDiv, RoundsHalvesAwayFromZeroAndFailsWithMinusOne) {
    const MulDivCase cases[] = {
        {1, 1, 2, 1},
        {-1, 1, 2, -1},
        {3, 1, 2, 2},
        {-3, 1, 2, -2},
        {1, 1, 3, 0},
        {2, 1, 3, 1},
        {5, 1, -2, -3},
        {-5, -1, 2, 3},
        {1500000, 2, 10000, 300},
        {2210000, 2, 10000, 442},
        {2499, 2, 10000, 0},
        {2500, 2, 10000, 1},
        {127, 255, 254, 128},
        {7, 1, 0, -1},
        {INT32_MAX, 2, 1, -1},
        {INT32_MAX, 2, 2, INT32_MAX},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << " x " << c.b << " / " << c.c;
    }
}

GreyHistogram Flat(int value, int count) {
    GreyHistogram h{};
    h[value] = count;
    return h;
}

struct WindowCase {
    const char* name;
    GreyHistogram histogram;
    int width, height;
    bool percentile;
    DisplayWindow expected;
};

// The count rule takes the first and last grey above 0 that more than 50 samples hold, and lowers
// both by one: 8 and 9000 give 7 and 8999. The percentile rule lowers just the high end, so a flat
// picture at 1000 gives the inverted window 1000..999, which BuildWindowLut has to accept. An
// empty histogram gives 0..0 under both rules.
TEST(ChooseDisplayWindow, BothRulesWithTheirMinusOne) {
    GreyHistogram tails{};
    // T is 1000 x 1500 x 2 / 10000 = 300. From below, the 299 samples at 10 fall short and the one
    // at 20 completes 300, so low is 20. From above, 299 at 16383 and one at 16000 do the same,
    // and the minus one makes high 15999.
    tails[10] = 299; // percentile T for 1000 x 1500 is 300
    tails[20] = 1;
    tails[5000] = 1000000;
    tails[16000] = 1;
    tails[16383] = 299;
    GreyHistogram counts{};
    counts[0] = 5000; // zeros never count
    counts[7] = 50;   // not more than 50
    counts[8] = 51;
    counts[9000] = 51;
    counts[9001] = 50;
    const WindowCase cases[] = {
        {"flat v, count rule", Flat(1000, 1500000), 1000, 1500, false, {999, 999}},
        {"flat v, percentile", Flat(1000, 1500000), 1000, 1500, true, {1000, 999}},
        {"flat 1, count rule", Flat(1, 1500000), 1000, 1500, false, {0, 0}},
        {"flat 16383, percentile", Flat(16383, 1500000), 1000, 1500, true, {16383, 16382}},
        {"empty, count rule", GreyHistogram{}, 1000, 1500, false, {0, 0}},
        {"empty, percentile", GreyHistogram{}, 1000, 1500, true, {0, 0}},
        {"only zeros, count rule", Flat(0, 1500000), 1000, 1500, false, {0, 0}},
        {"percentile tails", tails, 1000, 1500, true, {20, 15999}},
        {"count threshold", counts, 100, 100, false, {7, 8999}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChooseDisplayWindow(c.histogram, c.width, c.height, c.percentile), c.expected) << c.name;
    }
}

// 16383, 16384 and 65535 share the top entry, so its count is 3. Without the limit the two larger
// samples would index past the top grey.
TEST(BuildGreyHistogram, CountsSamplesAboveTheTopAsTheTop) {
    const std::uint16_t samples[] = {0, 1, 1, 16383, 16384, 65535, 5};
    const GreyHistogram h = BuildGreyHistogram(samples, std::size(samples));
    EXPECT_EQ(h[0], 1);
    EXPECT_EQ(h[1], 2);
    EXPECT_EQ(h[5], 1);
    EXPECT_EQ(h[16383], 3);
}

struct LutCase {
    const char* name;
    int low, high;
    int expectedLow, expectedHigh; // the window after widening
    bool offsetTable;
};

// A window under 255 wide is widened around its middle, then moved rather than cut to stay within
// 0..16383: 16300 alone would give 16173..16428 and becomes 16128..16383. The flat windows
// 999..999 and 1000..999 both end as 872..1127. Up to a width of 255 the table is a plain offset;
// beyond that it is scaled.
TEST(BuildWindowLut, WidensMovesAndFillsAsStated) {
    const LutCase cases[] = {
        {"count rule flat 1000", 999, 999, 999 - 127, 999 - 127 + 255, true},
        {"percentile flat 1000", 1000, 999, 1000 - 128, 1000 - 128 + 255, true},
        {"near zero", 50, 50, 0, 255, true},
        {"empty histogram", 0, 0, 0, 255, true},
        {"beyond the top", 16300, 16300, 16128, 16383, true},
        {"exactly 255 wide", 300, 555, 300, 555, true},
        {"wider", 300, 1300, 300, 1300, false},
        {"254 wide", 300, 554, 300, 555, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowLut lut = BuildWindowLut(c.low, c.high);
        const int d = c.expectedHigh - c.expectedLow;
        for (int i = 0; i < kGreyLevels16; ++i) {
            int expected;
            if (i < c.expectedLow) {
                expected = 0;
            } else if (i >= c.expectedHigh) {
                expected = 255;
            } else {
                // In an offset table k is the output itself. For the window 300..1300, d is 1000,
                // so k = 1 gives 0.255 and rounds to 0, while k = 2 gives 0.51 and rounds to 1.
                const int k = i - c.expectedLow;
                expected = c.offsetTable ? k : static_cast<int>(std::floor(k * 255.0 / d + 0.5));
            }
            ASSERT_EQ(lut[i], expected) << "entry " << i;
        }
    }
}

// The conversion written out plainly.
std::vector<std::uint8_t> ReferenceConvert(const std::vector<std::uint16_t>& samples, int width, int height,
                                           bool percentile) {
    // Window and table come from the functions tested above, so this reference checks how
    // ConvertTo8Bit joins the stages, not the stages themselves. The limit of 16383 must apply
    // both when counting and when mapping, or a sample of 65535 would be looked up outside the
    // table.
    GreyHistogram h{};
    for (std::uint16_t s : samples) ++h[std::min<int>(s, 16383)];
    const DisplayWindow window = ChooseDisplayWindow(h, width, height, percentile);
    const WindowLut lut = BuildWindowLut(window.low, window.high);
    std::vector<std::uint8_t> out;
    for (std::uint16_t s : samples) out.push_back(lut[std::min<int>(s, 16383)]);
    return out;
}

TEST(ConvertTo8Bit, InPlaceResultEqualsThePlainConversion) {
    std::mt19937 random(7);
    for (const bool percentile : {false, true}) {
        for (const auto& [width, height] :
             {std::pair{64, 48}, std::pair{1300, 17}, std::pair{4, 1}, std::pair{7, 3}, std::pair{9, 1}}) {
            std::vector<std::uint16_t> samples(static_cast<std::size_t>(width) * height);
            std::normal_distribution<double> grey(6000, 1500);
            // The clamp comes before the cast because converting a double outside the 16-bit range
            // is undefined. Its upper end of 20000 still allows samples above the top grey.
            for (auto& s : samples) s = static_cast<std::uint16_t>(std::clamp(grey(random), 0.0, 20000.0));
            samples[0] = 65535;
            // This must run before ConvertTo8Bit, which writes its bytes over the samples they
            // come from.
            const auto expected = ReferenceConvert(samples, width, height, percentile);
            std::uint8_t* out = ConvertTo8Bit(samples.data(), width, height, percentile);
            // The result is the sample buffer itself: the vector still owns the memory, and the
            // bytes fill its first half.
            ASSERT_EQ(static_cast<void*>(out), static_cast<void*>(samples.data()));
            EXPECT_EQ(std::memcmp(out, expected.data(), expected.size()), 0) << width << "x" << height;
        }
    }
}

// Every count around the eight-sample steps, into a separate buffer and in place.
TEST(MapThroughLut, EachByteIsItsSamplesEntryAndNothingPastTheEnd) {
    std::mt19937 random(11);
    WindowLut lut{};
    // Random entries follow no order, so a byte taken from a neighbouring entry will rarely match
    // by luck.
    for (auto& entry : lut) entry = static_cast<std::uint8_t>(random());
    for (std::size_t count = 0; count <= 41; ++count) {
        // The extra element keeps samples[0] valid when count is 0. The extra 0xEE byte in out
        // reveals a write past the end.
        std::vector<std::uint16_t> samples(count + 1);
        for (auto& s : samples) s = static_cast<std::uint16_t>(random());
        samples[0] = 16383;
        std::vector<std::uint8_t> expected(count);
        for (std::size_t i = 0; i < count; ++i) expected[i] = lut[std::min<int>(samples[i], 16383)];
        std::vector<std::uint8_t> out(count + 1, 0xEE);
        MapThroughLut(lut, samples.data(), count, out.data());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin())) << count;
        EXPECT_EQ(out[count], 0xEE) << count;
        auto* inPlace = reinterpret_cast<std::uint8_t*>(samples.data());
        // The in-place run comes last because it destroys the samples. Output bytes 8 to 15 lie on
        // samples 4 to 7, so a forward pass must have read those samples before it writes there.
        MapThroughLut(lut, samples.data(), count, inPlace);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), inPlace)) << count << " in place";
    }
}

TEST(ConvertTo8Bit, FlatPictureGivesTheMiddleOfTheWidenedWindow) {
    // All samples 1000, count rule: window 872..1127, so 1000 -> 128.
    std::vector<std::uint16_t> samples(100 * 100, 1000);
    const std::uint8_t* out = ConvertTo8Bit(samples.data(), 100, 100, false);
    EXPECT_EQ(out[0], 128);
    EXPECT_EQ(out[9999], 128);
}

TEST(ConvertTo8Bit, EmptySizeChangesNothing) {
    std::vector<std::uint16_t> samples(4, 1234);
    // A zero or negative side has to end the call before anything is written to the buffer.
    ConvertTo8Bit(samples.data(), 0, 4, false);
    ConvertTo8Bit(samples.data(), 4, 0, true);
    ConvertTo8Bit(samples.data(), -4, 1, true);
    EXPECT_EQ(samples, std::vector<std::uint16_t>(4, 1234));
}

// Fields are read as bytes at fixed offsets, so the check does not depend on how a struct is
// packed. 50000 pixels per metre equals 1270 dpi, the resolution MakeGreyBitmap reports in the
// next test. Colour entries take four bytes from offset 40, so grey 200 sits at 840.
TEST(GreyDib8, HeaderAndColourTable) {
    const GreyDib8 dib = MakeGreyDib8(1300, 1700);
    const std::uint8_t* p = dib.bytes.data();
    auto u32 = [&](int offset) {
        return static_cast<std::uint32_t>(p[offset] | p[offset + 1] << 8 | p[offset + 2] << 16 |
                                          p[offset + 3] << 24);
    };
    EXPECT_EQ(u32(0), 40u);
    EXPECT_EQ(u32(4), 1300u);
    EXPECT_EQ(u32(8), 1700u);
    EXPECT_EQ(p[12] | p[13] << 8, 1);
    EXPECT_EQ(p[14] | p[15] << 8, 8);
    EXPECT_EQ(u32(16), 0u);
    EXPECT_EQ(u32(20), 0u);
    EXPECT_EQ(u32(24), 50000u);
    EXPECT_EQ(u32(28), 50000u);
    EXPECT_EQ(u32(32), 256u);
    EXPECT_EQ(u32(36), 0u);
    EXPECT_EQ(u32(40 + 4 * 200), 0x00C8C8C8u);
    EXPECT_EQ(u32(40 + 4 * 255), 0x00FFFFFFu);
    // The optional third argument ends up in the field at offset 36, which is 0 without it.
    const GreyDib8 strip = MakeGreyDib8(9960, 200, 256);
    EXPECT_EQ(strip.bytes[36] | strip.bytes[37] << 8, 256);
}

TEST(MakeGreyBitmap, BufferRowZeroIsTheBottomRow) {
    const std::uint8_t buffer[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}; // 4 x 3
    PicturePtr picture = MakeGreyBitmap(buffer, 4, 3);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->Format(), PixelFormat::Grey8);
    EXPECT_FLOAT_EQ(picture->HorizontalResolution(), 1270.0f);
    PicturePtr rgb = MakeWorkingCopy(*picture);
    // Buffer row 0 holds 1 2 3 4 and becomes y = 2, so pixel (0, 2) is 1 and the last byte, 12,
    // lands at (3, 0).
    EXPECT_EQ(test::PixelAt(*rgb, 0, 2), (std::array<int, 3>{1, 1, 1}));
    EXPECT_EQ(test::PixelAt(*rgb, 3, 0), (std::array<int, 3>{12, 12, 12}));
    EXPECT_FALSE(MakeGreyBitmap(buffer, 0, 3));
    EXPECT_FALSE(MakeGreyBitmap(buffer, 4, 0));
    EXPECT_FALSE(MakeGreyBitmap(nullptr, 4, 3));
}

TEST(GammaFromSetting, Mapping) {
    // The cases fit 100 + 2t for positive settings and 100 + 2t/3, cut toward zero, for negative
    // ones: -100 gives -66, so 34, and -1 gives 0, so 100.
    const std::pair<int, int> cases[] = {{-1, 100},  {-2, 99},  {1, 102},  {-100, 34}, {0, 100},
                                         {100, 300}, {50, 200}, {-30, 80}, {-3, 98}};
    for (const auto& [t, expected] : cases) EXPECT_EQ(GammaFromSetting(t), expected) << t;
    // A setting far out of range never lands inside the valid gamma range 33..300.
    for (const int t : {INT32_MAX, INT32_MAX - 1, INT32_MIN, INT32_MIN + 1, 1 << 30, -(1 << 30) - 1}) {
        const int g = GammaFromSetting(t);
        EXPECT_TRUE(g < 33 || g > 300) << t << " gives " << g;
        EXPECT_EQ(g > 300, t > 0) << t;
    }
}

TEST(ApplyGamma, RangeAndPowerLaw) {
    PicturePtr ramp = test::MakeGrey(256, 2, [](int x, int) { return x; });
    EXPECT_FALSE(ApplyGamma(ramp.get(), 32));
    EXPECT_FALSE(ApplyGamma(ramp.get(), 301));
    EXPECT_FALSE(ApplyGamma(nullptr, 100));
    for (const int g : {33, 100, 170, 300}) {
        PicturePtr result = ApplyGamma(ramp.get(), g);
        ASSERT_TRUE(result) << g;
        EXPECT_EQ(result->Format(), PixelFormat::Rgb24);
        for (int v = 0; v < 256; ++v) {
            // The exponent is g / 100, so 100 keeps the greys as they are and 200 takes 128 to 64.
            const int expected = static_cast<int>(std::lround(255.0 * std::pow(v / 255.0, g / 100.0)));
            ASSERT_EQ(test::PixelAt(*result, v, 1), (std::array<int, 3>{expected, expected, expected}))
                << "gamma " << g << " value " << v;
        }
    }
    // Values above 1 darken the middle greys.
    EXPECT_LT(test::PixelAt(*ApplyGamma(ramp.get(), 200), 128, 0)[0], 128);
}

TEST(ApplyLuminosityContrast, RangesAndTable) {
    PicturePtr ramp = test::MakeRgb(256, 1, [](int x, int) { return std::array<int, 3>{x, 255 - x, x / 2}; });
    // Both settings at 0 are refused, though either may be 0 while the other is not.
    EXPECT_FALSE(ApplyLuminosityContrast(ramp.get(), 0, 0));
    EXPECT_FALSE(ApplyLuminosityContrast(ramp.get(), 101, 0));
    EXPECT_FALSE(ApplyLuminosityContrast(ramp.get(), -101, 10));
    EXPECT_FALSE(ApplyLuminosityContrast(ramp.get(), 0, 101));
    EXPECT_FALSE(ApplyLuminosityContrast(ramp.get(), 10, -101));
    EXPECT_FALSE(ApplyLuminosityContrast(nullptr, 10, 10));

    struct Case {
        int l, c;
    };
    for (const Case k : {Case{0, 100}, Case{50, 0}, Case{-100, -100}, Case{100, 100}, Case{-37, 63}}) {
        PicturePtr result = ApplyLuminosityContrast(ramp.get(), k.l, k.c);
        ASSERT_TRUE(result);
        // Settings are scaled from 100 to 128 steps and cut toward zero, so -37 and 63 become -47
        // and 80. An input of 200 then gives 255 x (-47 - 80 + 200) / 175 = 106.
        const int lc = k.l * 128 / 100;
        const int cc = k.c * 128 / 100;
        auto entry = [&](int i) { return std::clamp(255 * (lc - cc + i) / std::max(255 - cc, 1), 0, 255); };
        for (int x = 0; x < 256; ++x) {
            ASSERT_EQ(test::PixelAt(*result, x, 0),
                      (std::array<int, 3>{entry(x), entry(255 - x), entry(x / 2)}))
                << k.l << "/" << k.c << " at " << x;
        }
    }
    // L = 0, C = 100: greys up to 128 become 0, 129 becomes 2, 255 stays 255.
    PicturePtr contrast = ApplyLuminosityContrast(ramp.get(), 0, 100);
    EXPECT_EQ(test::PixelAt(*contrast, 128, 0)[0], 0);
    EXPECT_EQ(test::PixelAt(*contrast, 129, 0)[0], 2);
    EXPECT_EQ(test::PixelAt(*contrast, 255, 0)[0], 255);
    // Luminosity 0 is allowed with any contrast in range.
    EXPECT_TRUE(ApplyLuminosityContrast(ramp.get(), 0, -100));
}

} // namespace
} // namespace orvane
