// The viewer's trace: which bytes of a block are samples, the bounded history, the
// points of the plot (one per sample, or the lowest and highest per pixel column), the
// level axis and the CSV.
#include "scope_trace.h"

#include <gtest/gtest.h>

#include <numeric>
#include <sstream>

namespace orvane::scope {
namespace {

std::vector<std::uint8_t> Block(std::initializer_list<int> levels, std::size_t size = 320) {
    std::vector<std::uint8_t> block(size, 0);
    std::size_t i = 0;
    for (int level : levels) block[i++] = static_cast<std::uint8_t>(level);
    return block;
}

TEST(ScopeTrace, ABlockHoldsItsSamplesBeforeTheFirstZero) {
    const struct {
        const char* name;
        std::vector<std::uint8_t> block;
        std::size_t samples;
    } cases[] = {
        {"full block", std::vector<std::uint8_t>(320, 7), 320},
        {"zeros after 3", Block({5, 6, 7}), 3},
        {"a zero inside ends it", Block({5, 0, 7}), 1},
        {"empty", Block({}), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(BlockSamples(c.block).size(), c.samples) << c.name;
}

TEST(ScopeTrace, TheHistoryKeepsTheLatestSamples) {
    ScopeTrace trace(5);
    trace.AddBlock(Block({1, 2, 3}));
    trace.AddBlock(Block({4, 5, 6, 7}));
    EXPECT_EQ(trace.Total(), 7u);
    EXPECT_EQ(trace.Kept(), 5u);
    EXPECT_EQ(trace.FirstKept(), 2u);
    EXPECT_EQ(trace.At(2), 3);
    EXPECT_EQ(trace.At(6), 7);
    std::ostringstream csv;
    trace.WriteCsv(csv);
    EXPECT_EQ(csv.str(), "sample,level\n2,3\n3,4\n4,5\n5,6\n6,7\n");
}

TEST(ScopeTrace, OnePointPerSampleWhileTheSpanFitsThePixels) {
    ScopeTrace trace;
    trace.AddBlock(Block({255, 1, 128}));
    // Span 5 over 100 pixels: 25 pixels per sample; the trace starts at the left edge.
    const auto points = trace.Points(QRectF(10, 0, 100, 255), 5, LevelAxis{});
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0], QPointF(10, 0));
    EXPECT_EQ(points[1], QPointF(35, 254));
    EXPECT_EQ(points[2], QPointF(60, 127));
    // Once the span is full the newest sample sits at the right edge.
    trace.AddBlock(Block({9, 9, 9}));
    const auto full = trace.Points(QRectF(10, 0, 100, 255), 5, LevelAxis{});
    ASSERT_EQ(full.size(), 5u);
    EXPECT_EQ(full.front().x(), 10);
    EXPECT_EQ(full.back().x(), 110);
    EXPECT_EQ(full.front().y(), 254); // sample 1 (level 1) is the first on view
}

TEST(ScopeTrace, AWideSpanGivesTheExtremesOfEachColumn) {
    ScopeTrace trace;
    std::vector<std::uint8_t> block(1000);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = i % 10 == 3 ? 200 : 50; // a spike every 10
    for (int b = 0; b < 4; ++b) trace.AddBlock(std::span(block).subspan(b * 250, 250));
    const auto points = trace.Points(QRectF(0, 0, 100, 255), 1000, LevelAxis{});
    ASSERT_EQ(points.size(), 200u);
    for (std::size_t c = 0; c < 100; ++c) {
        EXPECT_EQ(points[2 * c].y(), 255 - 50) << c;      // lowest
        EXPECT_EQ(points[2 * c + 1].y(), 255 - 200) << c; // highest: no spike is lost
        EXPECT_EQ(points[2 * c].x(), points[2 * c + 1].x());
    }
}

TEST(ScopeTrace, TheAutoAxisSpansTheLevelsOnView) {
    ScopeTrace trace;
    EXPECT_EQ(trace.Axis(100, true), (LevelAxis{0, 255}));
    trace.AddBlock(Block({20, 180, 90}));
    EXPECT_EQ(trace.Axis(100, false), (LevelAxis{0, 255}));
    EXPECT_EQ(trace.Axis(100, true), (LevelAxis{20, 180}));
    EXPECT_EQ(trace.Axis(1, true), (LevelAxis{82, 98})); // one level: widened to 16 around it
    ScopeTrace flat;
    flat.AddBlock(Block({254, 255}));
    EXPECT_EQ(flat.Axis(10, true), (LevelAxis{239, 255}));
    // Levels beyond the axis are drawn at its edge.
    const auto points = trace.Points(QRectF(0, 0, 100, 100), 3, LevelAxis{50, 150});
    EXPECT_EQ(points[0].y(), 100);
    EXPECT_EQ(points[1].y(), 0);
    EXPECT_EQ(points[2].y(), 60);
}

} // namespace
} // namespace orvane::scope
