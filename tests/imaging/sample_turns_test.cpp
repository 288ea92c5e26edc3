// The turns and mirrors of 16-bit samples shared by the sensor orientation and the
// orientation dialog.
#include "imaging/sample_turns.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace orvane {
namespace {

using Samples = std::vector<std::uint16_t>;

// Samples that differ everywhere, so that any misplaced sample shows.
Samples Numbered(int width, int height) {
    Samples s(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::uint16_t>(i * 7 + 3);
    return s;
}

// 3 columns, 2 rows: row 0 = 1 2 3, row 1 = 4 5 6.
TEST(RawTransforms, TurnRawIsAQuarterTurnClockwiseOnScreen) {
    Samples s{1, 2, 3, 4, 5, 6};
    int w = 3, h = 2;
    TurnRaw(s, w, h);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 3);
    // new[(W-1-j)*H + i] = old[i*W + j]
    EXPECT_EQ(s, (Samples{3, 6, 2, 5, 1, 4}));
}

TEST(RawTransforms, FlipAndMirror) {
    Samples s{1, 2, 3, 4, 5, 6, 7, 8, 9};
    FlipRawRows(s, 3, 3);
    EXPECT_EQ(s, (Samples{7, 8, 9, 4, 5, 6, 1, 2, 3}));
    MirrorRawRows(s, 3, 3);
    EXPECT_EQ(s, (Samples{9, 8, 7, 6, 5, 4, 3, 2, 1}));
}

TEST(RawTransforms, FourTurnsAndTwoMirrorsRestore) {
    const Samples original = Numbered(8, 5);
    Samples s = original;
    int w = 8, h = 5;
    for (int i = 0; i < 4; ++i) TurnRaw(s, w, h);
    EXPECT_EQ(s, original);
    EXPECT_EQ(w, 8);
    MirrorRawRows(s, w, h);
    MirrorRawRows(s, w, h);
    FlipRawRows(s, w, h);
    FlipRawRows(s, w, h);
    EXPECT_EQ(s, original);
}

TEST(RawTransforms, ABufferThatDoesNotHoldThePictureIsLeftAlone) {
    Samples s{1, 2, 3};
    int w = 2, h = 2;
    TurnRaw(s, w, h);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(s, (Samples{1, 2, 3}));
    FlipRawRows(s, -1, 3);
    MirrorRawRows(s, 0, 3);
    EXPECT_EQ(s, (Samples{1, 2, 3}));
}

struct TurnCase {
    const char* name;
    SampleTurn turn;
    // The position (new row, new column) of old[y][x] in a width x height buffer.
    std::pair<int, int> (*where)(int x, int y, int width, int height);
};

const TurnCase kTurns[] = {
    {"Transpose", SampleTurn::Transpose,
     [](int x, int y, int, int) {
         return std::pair{x, y};
     }},
    {"Clockwise", SampleTurn::Clockwise,
     [](int x, int y, int w, int) {
         return std::pair{w - 1 - x, y};
     }},
    {"CounterClockwise", SampleTurn::CounterClockwise,
     [](int x, int y, int, int h) {
         return std::pair{x, h - 1 - y};
     }},
    {"AntiTranspose", SampleTurn::AntiTranspose,
     [](int x, int y, int w, int h) {
         return std::pair{w - 1 - x, h - 1 - y};
     }},
};

class Turns : public ::testing::TestWithParam<TurnCase> {};

// Sizes around and across the copy blocks and the 8 x 8 tiles, odd and even, wide and
// tall, single rows and columns (the numbered samples run through the whole 16-bit range).
TEST_P(Turns, EverySampleGoesWhereTheDefinitionSays) {
    const TurnCase& c = GetParam();
    for (const auto& [w, h] : {std::pair{1, 1},
                               {3, 2},
                               {32, 32},
                               {33, 70},
                               {97, 31},
                               {1300, 41},
                               {1, 40},
                               {40, 1},
                               {8, 8},
                               {7, 9},
                               {9, 7},
                               {16, 24},
                               {41, 8},
                               {8, 41},
                               {64, 1500}}) {
        const Samples in = Numbered(w, h);
        Samples out(in.size(), 0);
        TurnSamples(in.data(), w, h, c.turn, out.data());
        // The result has h columns and w rows.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const auto [row, column] = c.where(x, y, w, h);
                ASSERT_EQ(out[static_cast<std::size_t>(row) * h + column],
                          in[static_cast<std::size_t>(y) * w + x])
                    << w << " x " << h << " at " << x << ", " << y;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(AllFour, Turns, ::testing::ValuesIn(kTurns),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RawTransforms, TurnLeftIsTurnRawThenFlipAndMirror) {
    int w = 37, h = 23;
    Samples s = Numbered(w, h);
    Samples expected(s.size());
    TurnSamples(s.data(), w, h, SampleTurn::CounterClockwise, expected.data());
    TurnRaw(s, w, h);
    FlipRawRows(s, w, h);
    MirrorRawRows(s, w, h);
    EXPECT_EQ(s, expected);
}

} // namespace
} // namespace orvane
