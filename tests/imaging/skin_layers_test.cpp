// The built-in layers of the control window: their sizes and the boxes of their
// opaque pixels, which place the window's lamps, arms, gauge and buttons.
#include "imaging/skin_layer.h"
#include "imaging/skin_region.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

struct LayerCase {
    const char* name;
    int width, height;
    int left, top, right, bottom; // right and bottom exclusive
};

constexpr LayerCase kPanelLayers[] = {
    {"KAVROII_CONTROL", 444, 120, 0, 0, 444, 120},
    {"KAVROII_CONTROL_VET", 444, 120, 0, 0, 444, 120},
    {"KAVROII_SENSOR_UP", 444, 120, 41, 0, 76, 53},
    // The cross is seen mirrored: orientation 1 lies right of the centre, 3 left of it.
    {"KAVROII_SENSOR_LEFT", 444, 120, 64, 41, 117, 76},
    {"KAVROII_SENSOR_DOWN", 444, 120, 41, 64, 76, 117},
    {"KAVROII_SENSOR_RIGHT", 444, 120, 0, 41, 53, 76},
    {"KAVROII_LED_GREEN", 444, 120, 178, 17, 279, 53},
    {"KAVROII_LED_GREEN_VET", 444, 120, 173, 12, 284, 59},
    {"KAVROII_LED_YELLOW", 444, 120, 295, 15, 393, 55},
    {"KAVROII_LED_BLUE", 444, 120, 297, 20, 391, 50},
    {"KAVROII_LED_RED", 444, 120, 297, 20, 391, 50},
    {"KAVROII_JAUGE", 444, 120, 181, 73, 391, 92},
    {"KAVROII_CURSEUR", 19, 19, 0, 0, 19, 19},
    {"KAVROII_JAUGE_SEULE", 210, 19, 0, 0, 210, 19},
    {"KAVROII_BTN_CLOSE", 444, 120, 401, 22, 428, 48},
    {"KAVROII_BTN_PARAM", 444, 120, 401, 64, 428, 90},
    {"KAVROII_CONTROL_GRIPPER", 444, 120, 431, 106, 441, 116},
    {"KAVROII_TWCONTROL", 444, 360, 0, 0, 444, 360},
    {"KAVROII_TWCONTROL_VET", 444, 360, 0, 0, 444, 360},
    {"KAVROII_TWLISTE", 444, 360, 9, 5, 140, 314},
    {"KAVROII_TWPREVIEW", 444, 360, 144, 5, 437, 314},
    {"KAVROII_TWCOUNT", 444, 360, 9, 319, 140, 351},
    {"KAVROII_TWOK", 444, 360, 334, 325, 377, 346},
    {"KAVROII_TWGRIPPER", 444, 360, 431, 346, 441, 356},
};

TEST(BuiltInSkinLayers, SizesAndOpaqueBoxes) {
    for (const LayerCase& c : kPanelLayers) {
        const PicturePtr layer = LoadBuiltInSkinLayer(c.name);
        ASSERT_TRUE(layer) << c.name;
        EXPECT_EQ(layer->Format(), PixelFormat::Argb32) << c.name;
        EXPECT_EQ(layer->Width(), c.width) << c.name;
        EXPECT_EQ(layer->Height(), c.height) << c.name;
        const QRect box = RegionFromAlpha(*layer);
        EXPECT_EQ(box, QRect(QPoint(c.left, c.top), QPoint(c.right - 1, c.bottom - 1))) << c.name;
    }
}

// The window paints a copy of its base panel and stretches it over the whole window,
// so the bases have no transparent pixel anywhere (not only a full box).
TEST(BuiltInSkinLayers, BasePanelsAreOpaqueThroughout) {
    for (const char* name :
         {"KAVROII_CONTROL", "KAVROII_CONTROL_VET", "KAVROII_TWCONTROL", "KAVROII_TWCONTROL_VET"}) {
        const PicturePtr layer = LoadBuiltInSkinLayer(name);
        ASSERT_TRUE(layer) << name;
        int translucent = 0;
        for (int y = 0; y < layer->Height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(layer->Row(y));
            for (int x = 0; x < layer->Width(); ++x) translucent += qAlpha(row[x]) != 255;
        }
        EXPECT_EQ(translucent, 0) << name;
    }
}

} // namespace
} // namespace orvane
