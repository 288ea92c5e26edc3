// The strip tool: edges, line fit, row shifts, width reduction and the files it writes.
#include "imaging/strip_image.h"
#include "imaging/strip_tool.h"

#include "support/file_bytes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

namespace orvane {
namespace {

using namespace orvane::testing;

// A strip whose row i has edges[i] samples of `bright` followed by `dark`.
std::vector<std::uint16_t> MakeStrip(const StripEdges& edges, std::uint16_t bright, std::uint16_t dark) {
    std::vector<std::uint16_t> strip(kStripSamples, dark);
    for (int i = 0; i < kStripHeight; ++i)
        std::fill_n(strip.begin() + static_cast<std::ptrdiff_t>(i) * kStripWidth, edges[i], bright);
    return strip;
}

std::string StripFileBytes(const std::vector<std::uint16_t>& strip) {
    std::string bytes;
    bytes.reserve(strip.size() * 2);
    for (std::uint16_t v : strip) {
        bytes += static_cast<char>(v & 0xFF);
        bytes += static_cast<char>(v >> 8);
    }
    return bytes;
}

std::uint32_t U32At(const std::string& bytes, std::size_t offset) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(bytes[offset + k]);
    return v;
}

StripEdges Uniform(int edge) {
    StripEdges edges;
    edges.fill(edge);
    return edges;
}

TEST(StripEdges, CountsLeadingBrightSamples) {
    StripEdges wanted = Uniform(100);
    wanted[0] = 0;           // first sample below the level
    wanted[1] = kStripWidth; // bright over the whole row
    wanted[2] = 1;
    std::vector<std::uint16_t> strip = MakeStrip(wanted, kStripEdgeLevel, kStripEdgeLevel - 1);
    // A bright sample after the first dark one does not count.
    strip[2 * kStripWidth + 5] = 16383;
    EXPECT_EQ(StripEdgeTable(strip.data()), wanted);
}

TEST(StripSlope, FollowsTheLineFit) {
    EXPECT_EQ(StripSlope(Uniform(4321)), 0.0); // num = den = 0
    EXPECT_EQ(StripSlope(Uniform(0)), 0.0);
    // The weights n(i) = 200 - i fall by one per row: edges rising by 1 and 2 per
    // row give num / den = -1 and -1/2.
    StripEdges rising, steeper;
    for (int i = 0; i < kStripHeight; ++i) {
        rising[i] = i;
        steeper[i] = 100 + 2 * i;
    }
    EXPECT_DOUBLE_EQ(StripSlope(rising), -1.0 / 200);
    EXPECT_DOUBLE_EQ(StripSlope(steeper), -0.5 / 200);
}

TEST(StripRowShift, TruncatesTowardZeroAndStaysInsideARow) {
    StripEdges edges = Uniform(500);
    edges[7] = 497;
    edges[8] = 510;
    struct Case {
        int row;
        double slope;
        int shift;
    } cases[] = {
        {0, 5.0, 0},            // row 0 never moves
        {7, 0.0, 3},            // edge 3 short of row 0
        {8, 0.0, -10},          // edge 10 beyond row 0
        {7, 0.1, 3},            // 3 + 0.7 truncated
        {8, 0.1, -9},           // -10 + 0.8 truncated toward zero
        {3, -0.5, -1},          // -1.5
        {3, 1e12, kStripWidth}, // far beyond a row: limited
        {3, -1e12, -kStripWidth},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StripRowShift(edges, c.row, c.slope), c.shift) << "row " << c.row << " slope " << c.slope;
    }
}

TEST(ShiftStripRow, MovesWithinTheRowOnly) {
    // Three rows; the middle one is shifted, its neighbours must not change.
    struct Case {
        int shift;
        std::vector<std::uint16_t> expected;
    } cases[] = {
        {0, {1, 2, 3, 4, 5, 6}},   {3, {4, 5, 6, 4, 5, 6}}, // left by 3, the last 3 keep their values
        {-2, {1, 2, 1, 2, 3, 4}},                           // right by 2, the first 2 keep theirs
        {5, {6, 2, 3, 4, 5, 6}},   {6, {1, 2, 3, 4, 5, 6}}, // a whole row: nothing has a source
        {-60, {1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint16_t> rows = {9, 9, 9, 9, 9, 9, 1, 2, 3, 4, 5, 6, 7, 7, 7, 7, 7, 7};
        ShiftStripRow(rows.data() + 6, 6, c.shift);
        EXPECT_EQ(std::vector<std::uint16_t>(rows.begin() + 6, rows.begin() + 12), c.expected) << c.shift;
        EXPECT_TRUE(std::all_of(rows.begin(), rows.begin() + 6, [](auto v) { return v == 9; }));
        EXPECT_TRUE(std::all_of(rows.begin() + 12, rows.end(), [](auto v) { return v == 7; }));
    }
}

TEST(StraightenStrip, ShiftsEveryRowButTheFirst) {
    StripEdges edges = Uniform(1000);
    edges[0] = 1003;
    std::vector<std::uint16_t> strip(kStripSamples);
    std::iota(strip.begin(), strip.end(), 0); // wraps; distinct within a row
    const std::vector<std::uint16_t> original = strip;
    StraightenStrip(strip.data(), edges, 0.0); // every row 1..199 moves left by 3
    for (int i = 0; i < kStripHeight; ++i) {
        const std::size_t start = static_cast<std::size_t>(i) * kStripWidth;
        const int m = i == 0 ? 0 : 3;
        for (int j = 0; j < kStripWidth; ++j) {
            const int source = j + m < kStripWidth ? j + m : j;
            ASSERT_EQ(strip[start + j], original[start + source]) << i << "," << j;
        }
    }
}

TEST(ReduceWidthBicubic, KeepsFlatFieldsAndFollowsRamps) {
    const int width = 50, height = 3;
    std::vector<std::uint8_t> flat(width * height, 77);
    const std::vector<std::uint8_t> reducedFlat = ReduceWidthBicubic(flat.data(), width, height, 5);
    ASSERT_EQ(reducedFlat.size(), 10u * height);
    EXPECT_TRUE(std::all_of(reducedFlat.begin(), reducedFlat.end(), [](auto v) { return v == 77; }));

    // A linear ramp: away from the edges every output is the ramp at its centre
    // column 5x + 2 (the kernel is symmetric and sums to 1).
    std::vector<std::uint8_t> ramp(width * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) ramp[y * width + x] = static_cast<std::uint8_t>(4 * x);
    const std::vector<std::uint8_t> reducedRamp = ReduceWidthBicubic(ramp.data(), width, height, 5);
    for (int x = 2; x < 8; ++x) EXPECT_EQ(reducedRamp[x], 4 * (5 * x + 2)) << x;

    EXPECT_TRUE(ReduceWidthBicubic(flat.data(), 4, 1, 5).empty());
    EXPECT_TRUE(ReduceWidthBicubic(nullptr, width, height, 5).empty());
}

class StripToolTest : public ::testing::Test {
protected:
    std::filesystem::path In() const { return dir_.path() / "strip.raw"; }
    std::filesystem::path Second() const { return dir_.path() / "strip.ol"; }
    std::filesystem::path Out() const { return dir_.path() / "strip.bmp"; }
    std::filesystem::path Pal() const { return dir_.path() / "strip.raw.pal"; }
    std::size_t FileCount() const {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir_.path()), {}));
    }
    TempDir dir_;
};

TEST_F(StripToolTest, WritesHistogramAndStraightenedBitmap) {
    // Bright left part of 3000 samples in every row (8000), dark right part (2000),
    // and a few samples above the 14-bit range.
    std::vector<std::uint16_t> strip = MakeStrip(Uniform(3000), 8000, 2000);
    strip[kStripSamples - 1] = 40000;
    strip[kStripSamples - 2] = 16383;
    WriteFileBytes(In(), StripFileBytes(strip));
    WriteFileBytes(Second(), "anything");

    EXPECT_EQ(ConvertStrip(In(), Second(), Out()), StripOutcome::Written);

    const std::string pal = ReadFileBytes(Pal());
    ASSERT_EQ(pal.size(), 65536u);
    EXPECT_EQ(U32At(pal, 4 * 8000), 3000u * kStripHeight);
    EXPECT_EQ(U32At(pal, 4 * 2000), (kStripWidth - 3000u) * kStripHeight - 2);
    EXPECT_EQ(U32At(pal, 4 * 16383), 2u); // 40000 counts as 16383
    EXPECT_EQ(U32At(pal, 0), 0u);

    const std::string bmp = ReadFileBytes(Out());
    ASSERT_EQ(bmp.size(), 1992u * 200 + 1078);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(U32At(bmp, 18), 1992u);
    EXPECT_EQ(U32At(bmp, 22), 200u);
    // Count rule window 1999..7999: the bright part is white, the dark one black,
    // and the edge (column 600 of the reduced rows) lies between them.
    for (int row : {0, 1, 100, 199}) {
        const std::size_t start = 1078 + static_cast<std::size_t>(row) * 1992;
        EXPECT_EQ(static_cast<unsigned char>(bmp[start + 300]), 255) << row;
        EXPECT_EQ(static_cast<unsigned char>(bmp[start + 1500]), 0) << row;
        EXPECT_GT(static_cast<unsigned char>(bmp[start + 595]), 200) << row;
        EXPECT_LT(static_cast<unsigned char>(bmp[start + 605]), 50) << row;
    }
    EXPECT_EQ(FileCount(), 4u); // no temporary file left
}

TEST_F(StripToolTest, MedianRemovesImpulsesAndRowsKeepTheirOrder) {
    std::vector<std::uint16_t> strip = MakeStrip(Uniform(0), 0, 5000);
    // Five bright samples in row 100 survive the reduction as a short bright streak
    // one row high; the median removes it.
    for (int x = 5000; x < 5005; ++x) strip[100 * kStripWidth + x] = 16000;
    // Rows 0..9 black: strip row 0 is the bottom row of the bitmap, the first row of
    // the file.
    std::fill_n(strip.begin(), 10 * kStripWidth, 0);
    WriteFileBytes(In(), StripFileBytes(strip));
    WriteFileBytes(Second(), "");
    ASSERT_EQ(ConvertStrip(In(), Second(), Out()), StripOutcome::Written);
    const std::string bmp = ReadFileBytes(Out());
    ASSERT_EQ(bmp.size(), 1992u * 200 + 1078);
    auto pixel = [&bmp](int fileRow, int x) {
        return static_cast<unsigned char>(bmp[1078 + static_cast<std::size_t>(fileRow) * 1992 + x]);
    };
    // Window 4872..5127 around the one populated value: 5000 maps to 128.
    const unsigned char around = pixel(100, 900);
    EXPECT_EQ(around, 128);
    for (int x : {999, 1000, 1001}) EXPECT_EQ(pixel(100, x), around) << x;
    EXPECT_EQ(pixel(0, 900), 0);
    EXPECT_EQ(pixel(199, 900), around);
}

TEST_F(StripToolTest, BadInputsWriteNothing) {
    const std::string full = StripFileBytes(MakeStrip(Uniform(10), 9000, 100));
    struct Case {
        const char* name;
        std::optional<std::string> input;
        std::optional<std::string> second;
        StripOutcome outcome;
    } cases[] = {
        {"missing strip", std::nullopt, "x", StripOutcome::InputUnreadable},
        {"missing second input", full, std::nullopt, StripOutcome::InputUnreadable},
        {"one byte short", full.substr(0, full.size() - 1), "x", StripOutcome::InputTooShort},
        {"empty strip", std::string(), "x", StripOutcome::InputTooShort},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(In());
        std::filesystem::remove(Second());
        if (c.input) WriteFileBytes(In(), *c.input);
        if (c.second) WriteFileBytes(Second(), *c.second);
        const std::size_t before = FileCount();
        EXPECT_EQ(ConvertStrip(In(), Second(), Out()), c.outcome) << c.name;
        EXPECT_EQ(FileCount(), before) << c.name;
    }
    // A folder as input cannot be read.
    EXPECT_EQ(ConvertStrip(dir_.path(), Second(), Out()), StripOutcome::InputUnreadable);
}

TEST_F(StripToolTest, LongerInputUsesItsFirstSamplesAndFailedWritesLeaveNoFile) {
    std::string bytes = StripFileBytes(MakeStrip(Uniform(10), 9000, 100)) + std::string(1001, '\xff');
    WriteFileBytes(In(), bytes);
    WriteFileBytes(Second(), "x");
    const std::filesystem::path nowhere = dir_.path() / "missing" / "out.bmp";
    EXPECT_EQ(ConvertStrip(In(), Second(), nowhere), StripOutcome::OutputFailed);
    EXPECT_EQ(ReadFileBytes(Pal()).size(), 65536u); // the histogram stays
    EXPECT_EQ(FileCount(), 3u);
    EXPECT_EQ(U32At(ReadFileBytes(Pal()), 4 * 16383), 0u); // the extra bytes are not counted

    // The histogram cannot be written (its name is taken by a folder): nothing else is.
    std::filesystem::remove(Pal());
    std::filesystem::create_directory(Pal());
    EXPECT_EQ(ConvertStrip(In(), Second(), Out()), StripOutcome::HistogramFailed);
    EXPECT_TRUE(std::filesystem::is_directory(Pal()));
    EXPECT_FALSE(std::filesystem::exists(Out()));
}

} // namespace
} // namespace orvane
