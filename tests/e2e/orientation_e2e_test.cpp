// The orientation the user chooses reaches the image, whichever way the dark image is
// taken: for the same simulated exposure, each AcqWay gives its turn or flip of the image
// that "Don't rotate or flip" gives.
#include "e2e/e2e_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace orvane::e2e {
namespace {

using Keys = std::vector<std::pair<std::string, std::string>>;

struct Samples {
    int width = 0;
    int height = 0;
    std::vector<std::uint16_t> values; // row after row
    std::uint16_t At(int x, int y) const {
        return values[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }
};

// The unoriented image turned or flipped as AcqWay `way` does it.
Samples Oriented(const Samples& in, int way) {
    Samples out;
    const bool swaps = way == 1 || way == 3;
    out.width = swaps ? in.height : in.width;
    out.height = swaps ? in.width : in.height;
    out.values.resize(in.values.size());
    for (int y = 0; y < in.height; ++y) {
        for (int x = 0; x < in.width; ++x) {
            int nx = x, ny = y;
            switch (way) {
            case 0:
                ny = in.height - 1 - y;
                break;
            case 1:
                ny = in.width - 1 - x, nx = in.height - 1 - y;
                break;
            case 2:
                nx = in.width - 1 - x;
                break;
            case 3:
                ny = x, nx = y;
                break;
            }
            out.values[std::size_t(ny) * std::size_t(out.width) + std::size_t(nx)] = in.At(x, y);
        }
    }
    return out;
}

struct DarkCase {
    const char* name;
    Keys sensor; // the dark switches
};

class Orientation : public ::testing::TestWithParam<DarkCase> {
protected:
    // One headless acquisition of the same simulated exposure with `orientation` added
    // to the dark switches; the samples of "LASTACQKII.RAW", `width` pixels a row.
    Samples Acquire(const Keys& orientation, int width) {
        World world;
        Keys sensor = {{"ImagesPath", world.Images().string()}};
        sensor.insert(sensor.end(), GetParam().sensor.begin(), GetParam().sensor.end());
        sensor.insert(sensor.end(), orientation.begin(), orientation.end());
        world.WriteSettings(
            {{"SENSOR", sensor},
             {"SIMULATOR",
              {{"Sensors", "1"}, {"Seed", "7"}, {"Sensor1Size", "1"}, {"Sensor1ExposureDelay", "50"}}}});
        const World::Run run =
            world.RunOrvane({"/headless:1", "/simulator", "/image_path", world.Images().string()});
        EXPECT_EQ(run.exitCode, std::optional<int>(0)) << run.err;
        EXPECT_EQ(world.WaitForPublished(1).size(), 1u);
        const std::vector<std::uint8_t> bytes = ReadBytes(world.Images() / "LASTACQKII.RAW");
        Samples s;
        s.values.resize(bytes.size() / 2);
        std::memcpy(s.values.data(), bytes.data(), s.values.size() * 2);
        s.width = width;
        s.height = width > 0 ? int(s.values.size()) / width : 0;
        return s;
    }
};

TEST_P(Orientation, EachWayTurnsTheUnorientedImage) {
    const Samples plain = Acquire({{"DontRotFlip", "1"}}, 1000);
    ASSERT_GT(plain.height, 1000);
    ASSERT_EQ(std::size_t(plain.width) * std::size_t(plain.height), plain.values.size());
    for (int way = 0; way <= 3; ++way) {
        SCOPED_TRACE("AcqWay " + std::to_string(way));
        const Samples want = Oriented(plain, way);
        const Samples got = Acquire({{"AcqWay", std::to_string(way)}}, want.width);
        EXPECT_EQ(got.values.size(), want.values.size());
        EXPECT_TRUE(got.values == want.values);
    }
}

INSTANTIATE_TEST_SUITE_P(Darks, Orientation,
                         ::testing::Values(DarkCase{"NoDark", {{"SubstractDark", "0"}}},
                                           DarkCase{"OneDark", {{"SubstractDark", "1"}}},
                                           DarkCase{"FiveDarks",
                                                    {{"SubstractDark", "1"}, {"Substract5Dark", "1"}}}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvane::e2e
