#include "image/pixel_unpack.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvane {
namespace {

std::vector<std::uint8_t> Pack(const std::vector<std::uint16_t>& pixels) {
    std::vector<std::uint8_t> out(pixels.size() / 4 * 7);
    for (std::size_t g = 0; g < pixels.size() / 4; ++g) PackGroup(&pixels[g * 4], &out[g * 7]);
    return out;
}

// The packed stream of `pixels` with `lost` bytes removed at `at`, zero-filled at the end.
std::vector<std::uint8_t> Lose(std::vector<std::uint8_t> packed, std::size_t at, int lost) {
    packed.erase(packed.begin() + std::ptrdiff_t(at), packed.begin() + std::ptrdiff_t(at) + lost);
    packed.resize(packed.size() + std::size_t(lost), 0);
    return packed;
}

std::vector<std::uint16_t> Ramp(std::size_t n) {
    std::vector<std::uint16_t> p(n);
    for (std::size_t i = 0; i < n; ++i) p[i] = std::uint16_t(5000 + (i * 37) % 8000);
    return p;
}

TEST(LostBytes, NothingMissingIsPlainUnpacking) {
    const auto pixels = Ramp(64);
    const auto packed = Pack(pixels);
    PackedReader reader(packed, pixels.size(), 0, LostByteReplacement::PreviousGroupLast);
    std::vector<std::uint16_t> out(64);
    reader.ReadAll(out.data());
    EXPECT_EQ(out, pixels);
    EXPECT_EQ(reader.FirstReplaced(), -1);
}

TEST(LostBytes, ThreeShortWithMisalignedPixel500) {
    // Pixel 500 of a uniform image reads as 0 and the sensor lost one byte of it.
    std::vector<std::uint16_t> pixels(1200, 8000);
    pixels[500] = 0;
    auto packed = Pack(pixels);
    // Byte 875 (= 500 / 4 * 7) starts group 125; losing it shifts the rest one byte earlier.
    packed = Lose(packed, 875, 1);
    const int missing = 3;
    PackedReader reader(packed, pixels.size(), missing, LostByteReplacement::PreviousGroupLast);
    std::vector<std::uint16_t> out(pixels.size());
    reader.ReadAll(out.data());
    EXPECT_EQ(reader.FirstReplaced(), 500);
    EXPECT_EQ(reader.MissingAtStart(), 3);
    EXPECT_EQ(out[500], 8000); // the last pixel of the previous group
    for (std::size_t i = 501; i < 1196; ++i) ASSERT_EQ(out[i], 8000) << i;
}

TEST(LostBytes, ReplacementRules) {
    struct Case {
        LostByteReplacement mode;
        std::uint16_t expected; // value of the replaced pixel 6
    };
    // Group 0 = 4000 4100 4200 4300, group 1 = 4400 4500 (bad) 4700.
    std::vector<std::uint16_t> pixels = {4000, 4100, 4200, 4300, 4400, 4500,
                                         100,  4700, 4800, 4900, 5000, 5100};
    const auto packed = Pack(pixels);
    for (const Case c :
         {Case{LostByteReplacement::PreviousPixel, 4500}, Case{LostByteReplacement::PreviousGroupLast, 4300},
          Case{LostByteReplacement::Zero, 0}}) {
        PackedReader reader(packed, pixels.size(), 1, c.mode);
        std::uint16_t g[4];
        reader.NextGroup(g);
        reader.NextGroup(g);
        EXPECT_EQ(g[2], c.expected);
        EXPECT_EQ(reader.FirstReplaced(), 6);
        EXPECT_EQ(reader.MissingLeft(), 0);
    }
}

TEST(LostBytes, FirstGroupReplacementStartsFromZeroAndCountsDown) {
    std::vector<std::uint16_t> pixels = {10, 20, 30, 40, 8000, 8000, 8000, 8000};
    const auto packed = Pack(pixels);
    PackedReader reader(packed, pixels.size(), 2, LostByteReplacement::PreviousGroupLast);
    std::vector<std::uint16_t> out(8);
    reader.ReadAll(out.data());
    // Only two bytes are missing: two pixels are replaced (by 0, no previous group), the
    // read position cannot go before the first byte.
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(reader.MissingLeft(), 0);
    EXPECT_EQ(reader.FirstReplaced(), 0);
}

TEST(LostBytes, OutOfRangeValuesAreKeptOnceTheCountIsSpent) {
    std::vector<std::uint16_t> pixels = {8000, 16000, 8000, 8000, 8000, 2000, 8000, 8000};
    const auto packed = Pack(pixels);
    PackedReader reader(packed, pixels.size(), 0, LostByteReplacement::Zero);
    std::vector<std::uint16_t> out(8);
    reader.ReadAll(out.data());
    EXPECT_EQ(out, pixels);
}

} // namespace
} // namespace orvane
