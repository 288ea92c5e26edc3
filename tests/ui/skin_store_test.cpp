// The skin store: layers from the skin description file beside the program, the
// built-in layers as fallback, and a skin whose up arm has no opaque pixel.
#include "ui/window_fixture.h"

#include "config/settings_keys.h"
#include "imaging/skin_region.h"
#include "support/file_bytes.h"
#include "ui/skin_store.h"

#include <QImage>

#include <sys/stat.h>

namespace orvane {
namespace {

using testing::WindowTest;

// Both sides are converted to ARGB32 first, so a picture that comes back from disk in another
// pixel format still compares equal. A null layer answers false through the short circuit instead
// of being dereferenced.
bool SamePixels(const SkinLayer* a, const QImage& b) {
    return a != nullptr &&
           a->Image().convertToFormat(QImage::Format_ARGB32) == b.convertToFormat(QImage::Format_ARGB32);
}

class SkinStoreTest : public WindowTest {
protected:
    std::filesystem::path Prs() const { return prog_ / "Orvane.PRS"; }
    void WritePrs(const std::string& lines) const { testing::WriteFileBytes(Prs(), "[SKIN]\r\n" + lines); }
    // Fully transparent except for a block at x 10..29 and y 10..19, which gives the layer a box
    // that RegionFromAlpha can be checked against.
    static QImage Marked(QSize size, QRgb colour) {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        for (int y = 10; y < 20; ++y)
            for (int x = 10; x < 30; ++x) image.setPixel(x, y, colour);
        return image;
    }
};

TEST_F(SkinStoreTest, DescriptionFileBesideTheProgram) {
    EXPECT_EQ(SkinDescriptionPath(), prog_ / "Orvane.PRS");
}

TEST_F(SkinStoreTest, LayersFromTheDescriptionFileElseBuiltIn) {
    std::filesystem::create_directories(prog_ / "skin");
    const QImage red = Marked(QSize(444, 120), 0xFFFF0000);
    ASSERT_TRUE(red.save(QString::fromStdString((prog_ / "skin" / "red.png").string())));
    ::mkfifo((prog_ / "fifo.png").c_str(), 0600);
    testing::WriteFileBytes(prog_ / "broken.png", "not a picture");
    // Each entry after the first fails in its own way: a missing file, an empty value, a FIFO (a
    // plain blocking open for reading would hang, as nobody writes to it), bytes that are no
    // picture, and a folder. The main panel has no entry at all. All of these have to end at the
    // built-in layer.
    WritePrs("KAVROII_LED_RED=skin/red.png\r\n"
             "KAVROII_LED_BLUE=missing.png\r\n"
             "KAVROII_LED_GREEN=\r\n"
             "KAVROII_LED_YELLOW=fifo.png\r\n"
             "KAVROII_JAUGE=broken.png\r\n"
             "KAVROII_CURSEUR=skin\r\n");
    CMASkinObject store;
    struct Case {
        const char* layer;
        bool fromFile;
    } cases[] = {
        {skin::kLedRed, true}, {skin::kLedBlue, false}, {skin::kLedGreen, false}, {skin::kLedYellow, false},
        {skin::kGauge, false}, {skin::kCursor, false},  {skin::kControl, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layer);
        const SkinLayer* layer = store.Layer(c.layer);
        ASSERT_NE(layer, nullptr);
        if (c.fromFile)
            EXPECT_TRUE(SamePixels(layer, red));
        else
            EXPECT_TRUE(SamePixels(layer, LoadBuiltInSkinLayer(c.layer)->Image()));
        // Loaded once, kept.
        EXPECT_EQ(store.Layer(c.layer), layer);
    }
    // The block spans x 10..29 and y 10..19, so the box is 20 wide and 10 high.
    EXPECT_EQ(RegionFromAlpha(store.Layer(skin::kLedRed)), QRect(10, 10, 20, 10));
    // No file stays open: the image can go, the layer stays.
    std::filesystem::remove(prog_ / "skin" / "red.png");
    EXPECT_TRUE(SamePixels(store.Layer(skin::kLedRed), red));
    // An unknown name gives null, not a fallback layer. The second name merely begins like an
    // entry written above, so a matching prefix is not enough.
    EXPECT_EQ(store.Layer("NO_SUCH_LAYER"), nullptr);
    EXPECT_EQ(store.Layer("KAVROII_JAUGE_SEULE"), nullptr);
}

TEST_F(SkinStoreTest, ADescriptionFileThatIsNoRegularFileIsIgnored) {
    // A folder now stands where the description file is looked for. The store has to carry on with
    // its built-in layers.
    std::filesystem::create_directories(Prs());
    CMASkinObject store;
    EXPECT_TRUE(SamePixels(store.Layer(skin::kLedRed), LoadBuiltInSkinLayer(skin::kLedRed)->Image()));
}

// No description file is written here, so whatever layer the store answers has to be a built-in
// one. The slot is asserted first, because a name without a slot would make the layer check
// pointless.
TEST_F(SkinStoreTest, EveryNamedLayerHasABuiltInOne) {
    CMASkinObject store;
    for (const char* name :
         {skin::kControlVet,   skin::kLedGreenVet,     skin::kControl,      skin::kControlGripper,
          skin::kSensorUp,     skin::kSensorLeft,      skin::kSensorRight,  skin::kSensorDown,
          skin::kLedYellow,    skin::kLedRed,          skin::kLedGreen,     skin::kLedBlue,
          skin::kGauge,        skin::kCursor,          skin::kButtonClose,  skin::kButtonParams,
          skin::kTwainControl, skin::kTwainControlVet, skin::kTwainList,    skin::kTwainPreview,
          skin::kTwainCount,   skin::kTwainOk,         skin::kTwainGripper, skin::kMarkSensor2,
          skin::kMarkSensor2G}) {
        ASSERT_TRUE(SkinSlotOf(name).has_value()) << name;
        EXPECT_NE(store.Layer(name), nullptr) << name;
    }
}

TEST_F(SkinStoreTest, ASkinWithoutAnUpArmHidesTheOrientationButtons) {
    std::filesystem::create_directories(prog_ / "skin");
    QImage empty(444, 120, QImage::Format_ARGB32);
    empty.fill(qRgba(255, 255, 255, 127)); // nothing reaches alpha 128
    ASSERT_TRUE(empty.save(QString::fromStdString((prog_ / "skin" / "none.png").string())));
    WritePrs("KAVROII_SENSOR_UP=skin/none.png\r\n");
    // Made after the description file is written and before the window, so the window built below
    // meets the skin with the blank up arm.
    InstalledSkinStore skins;
    // Starts at 2, so the 0 read back below must have been written while the window was made and
    // sized.
    settings::Write(settings::key::AcqWay, 2);
    auto window = FullSizeWindow();
    for (int id = control::kWayUp; id <= control::kWayRight; ++id)
        EXPECT_TRUE(window->Button(id)->geometry().isEmpty()) << id;
    EXPECT_EQ(settings::Read(settings::key::AcqWay), 0);
    // Once per process only.
    settings::Write(settings::key::AcqWay, 3);
    // Another size lays the buttons out again. The 3 survives it, while a repeated reset would
    // have put 0 back.
    window->resize(300, 81);
    EXPECT_EQ(settings::Read(settings::key::AcqWay), 3);
    // Just the orientation buttons collapse; the information button keeps its place.
    EXPECT_FALSE(window->Button(control::kInformation)->geometry().isEmpty());
}

} // namespace
} // namespace orvane
