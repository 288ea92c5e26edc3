#include "ui/panel_painter.h"
#include "ui/skin_store.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace orvane {
namespace {

// The panel draws the arm of an exact code 0..3, nothing for 255, the up arm for the rest.
TEST(PanelArm, StoredValuesPickTheirLayer) {
    const struct {
        std::int32_t acqWay;
        const char* layer; // nullptr: no arm
    } cases[] = {
        {0, skin::kSensorUp},  {1, skin::kSensorLeft}, {2, skin::kSensorDown},   {3, skin::kSensorRight},
        {4, skin::kSensorUp},  {7, skin::kSensorUp},   {0x801, skin::kSensorUp}, {257, skin::kSensorUp},
        {-1, skin::kSensorUp}, {-15, skin::kSensorUp}, {254, skin::kSensorUp},   {255, nullptr},
    };
    for (const auto& c : cases) EXPECT_STREQ(OrientationLayerName(ArmShown(c.acqWay)), c.layer) << c.acqWay;
}

} // namespace
} // namespace orvane
