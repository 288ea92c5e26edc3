#include "config/sensor_orientation.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace orvane {
namespace {

TEST(SensorOrientation, StoredAcqWayValuesDecode) {
    const struct {
        std::int32_t stored;
        Orientation expected;
    } cases[] = {
        {0, Orientation::Up},          {1, Orientation::Left},   {2, Orientation::Down},
        {3, Orientation::Right},       {4, Orientation::None},   // DontRotFlip's code
        {7, Orientation::None},                                  // low bits above 3
        {15, Orientation::None},       {16, Orientation::Up},    // only bits 0-3 count
        {0x801, Orientation::Left},                              // with the diagnostic dump bit
        {0x803, Orientation::Right},   {254, Orientation::None}, // 0xFE: low bits 14
        {255, Orientation::NotChosen},                           // the one value that is not its low bits
        {0x1FF, Orientation::None}, // 255 with a higher bit is no longer "not chosen"
        {-1, Orientation::None},    // all bits set
        {-16, Orientation::Up},     // ...0000 in the low bits
        {-15, Orientation::Left},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeAcqWay(c.stored), c.expected) << c.stored;
}

TEST(SensorOrientation, FlagWordBitsDecodeWithoutTheNotChosenValue) {
    const struct {
        std::uint32_t word;
        Orientation expected;
    } cases[] = {
        {0x0, Orientation::Up},           {0x2041, Orientation::Left}, {0x12, Orientation::Down},
        {0x8003, Orientation::Right},     {0x4, Orientation::None},    {0xFF, Orientation::None},
        {0xFFFFFFFFu, Orientation::None},
    };
    for (const auto& c : cases) EXPECT_EQ(OrientationOfBits(c.word), c.expected) << c.word;
}

TEST(SensorOrientation, CodesAndSides) {
    for (const Orientation o : {Orientation::Up, Orientation::Left, Orientation::Down, Orientation::Right,
                                Orientation::None, Orientation::NotChosen}) {
        EXPECT_EQ(DecodeAcqWay(AcqWayOf(o)), o) << AcqWayOf(o);
        EXPECT_EQ(IsDirection(o), AcqWayOf(o) <= 3) << AcqWayOf(o);
        EXPECT_EQ(SwapsSides(o), o == Orientation::Left || o == Orientation::Right) << AcqWayOf(o);
    }
    EXPECT_EQ(AcqWayOf(Orientation::NotChosen), 255);
    EXPECT_EQ(AcqWayOf(Orientation::None), 4);
}

} // namespace
} // namespace orvane
