/*
 * Tests the stamping of a mark or a text on a picture, and the helpers around it: choosing the
 * mark from a serial number, loading marks as skin layers, numbering file names and placing the
 * preview. The stamping functions return a result apart from their source, so the tests compare
 * the two with ChangedBox and check where pixels changed. The skin layer source is shared by the
 * whole program, so the test that installs one must remove it again.
 */
#include "imaging/screen_preview.h"
#include "imaging/skin_layer.h"
#include "imaging/stamping.h"
#include "imaging/unique_name.h"
#include "test_pictures.h"

#include <QFont>
#include <QFontInfo>

#include <gtest/gtest.h>

#include <fstream>

namespace orvane {
namespace {

TEST(ChooseMark, SerialRanges) {
    // The serials sit on both sides of each limit: 199998 still gets the 2G mark and 199999 does
    // not, and the same holds for 399998 and 399999.
    const std::pair<std::uint32_t, const char*> cases[] = {
        {100000, "MARK_SENSOR_2G"}, {199998, "MARK_SENSOR_2G"}, {150000, "MARK_SENSOR_2G"},
        {199999, "MARK_SENSOR_2"},  {200000, "MARK_SENSOR_2"},  {250000, "MARK_SENSOR_2"},
        {300000, "MARK_SENSOR_2G"}, {399998, "MARK_SENSOR_2G"}, {399999, "MARK_SENSOR_2"},
        {0, "MARK_SENSOR_2"},       {99999, "MARK_SENSOR_2"},
    };
    for (const auto& [serial, mark] : cases) EXPECT_EQ(ChooseMark(serial), mark) << serial;
}

TEST(SkinLayers, BuiltInMarksByName) {
    const std::pair<const char*, int> marks[] = {{"MARK_SENSOR_2", 82}, {"MARK_SENSOR_2G", 72}};
    for (const auto& [name, width] : marks) {
        const SkinLayer* layer = LoadSkinLayer(name);
        ASSERT_NE(layer, nullptr) << name;
        EXPECT_EQ(layer->Width(), width);
        EXPECT_EQ(layer->Height(), 24);
        EXPECT_EQ(layer->Format(), PixelFormat::Argb32);
        EXPECT_TRUE(layer->Image().hasAlphaChannel());
        // A second call has to return the very same pointer, not just an equal layer.
        EXPECT_EQ(LoadSkinLayer(name), layer) << "loaded once and kept";
    }
    EXPECT_EQ(LoadSkinLayer("NO_SUCH_LAYER"), nullptr);
    EXPECT_FALSE(LoadBuiltInSkinLayer(""));
}

TEST(SkinLayers, AnInstalledSourceIsAskedFirst) {
    // A source that knows a single name and answers null for others. It owns the layer, so the
    // pointer it hands out is valid only while the source lives.
    struct OneLayer : SkinLayerSource {
        PicturePtr layer = CreateBitmap(5, 5, PixelFormat::Argb32);
        const SkinLayer* Layer(const std::string& name) override {
            return name == "MARK_SENSOR_2" ? layer.get() : nullptr;
        }
    } source;
    SetSkinLayerSource(&source);
    EXPECT_EQ(LoadSkinLayer("MARK_SENSOR_2"), source.layer.get());
    // The answer of an installed source is final: its null is not replaced by the built-in mark,
    // although one of that name exists.
    EXPECT_EQ(LoadSkinLayer("MARK_SENSOR_2G"), nullptr);
    // The source is a local object, so it has to be removed before the test ends, or later tests
    // would call through a dangling pointer. The checks above are EXPECT, not ASSERT, so this line
    // is reached even when they fail.
    SetSkinLayerSource(nullptr);
    // Width 82 is the built-in mark; 5 would mean that the source's layer had been kept.
    EXPECT_EQ(LoadSkinLayer("MARK_SENSOR_2")->Width(), 82);
}

// The bounding box of the pixels that differ between two pictures of one size.
QRect ChangedBox(const Picture& a, const Picture& b) {
    // Starts as a null rectangle, which adds nothing to a union, so equal pictures give an empty
    // box. Both pictures must be 24-bit, because PixelAt steps three bytes per pixel, and b must
    // be at least as large as a.
    QRect box;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (test::PixelAt(a, x, y) != test::PixelAt(b, x, y)) box |= QRect(x, y, 1, 1);
    return box;
}

TEST(StampMark, DrawsTheMarkSixteenPixelsFromTheCorner) {
    PicturePtr mark = CreateBitmap(10, 4, PixelFormat::Argb32);
    mark->Image().fill(QColor(255, 0, 0, 255));
    mark->Image().setPixelColor(0, 0, QColor(0, 0, 0, 0)); // transparent: shows the picture
    PicturePtr picture = test::MakeGrey(100, 60, [](int x, int y) { return (x + y) % 50; });
    picture->SetResolution(1270, 1270);
    PicturePtr result = StampMark(picture.get(), mark.get(), "KAVRO");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->Format(), PixelFormat::Rgb24);
    EXPECT_FLOAT_EQ(result->HorizontalResolution(), 1270.0f);
    // The mark's place is 100 - 10 - 16 = 74 across and 60 - 4 - 16 = 40 down. The transparent
    // corner pixel does not shrink the box, since its row and column hold other changed pixels.
    EXPECT_EQ(ChangedBox(*picture, *result), QRect(74, 40, 10, 4));
    // (83, 43) is the mark's last pixel, 74 + 9 and 40 + 3. PixelAt gives blue, green, red, so red
    // reads {0, 0, 255}.
    EXPECT_EQ(test::PixelAt(*result, 83, 43), (std::array<int, 3>{0, 0, 255}));
    EXPECT_EQ(test::PixelAt(*result, 74, 40), test::PixelAt(*picture, 74, 40));
    EXPECT_EQ(result->Status(), PictureStatus::Ok);
}

TEST(StampMark, BuiltInMarkStaysInsideItsPlace) {
    const SkinLayer* mark = LoadSkinLayer(ChooseMark(150000));
    ASSERT_NE(mark, nullptr);
    PicturePtr picture = test::MakeGrey(300, 200, [](int, int) { return 128; });
    PicturePtr result = StampMark(picture.get(), mark, "KAVRO");
    ASSERT_TRUE(result);
    const QRect changed = ChangedBox(*picture, *result);
    EXPECT_FALSE(changed.isEmpty());
    // Containment is asked, not equality, because transparent pixels at the mark's border would
    // leave the picture unchanged there.
    EXPECT_TRUE(QRect(300 - 72 - 16, 200 - 24 - 16, 72, 24).contains(changed));
}

TEST(StampMark, MarkWithoutPixelsFallsBackToTheText) {
    // A default picture has no size, so its place is the point 200 - 0 - 16 = 184, 100 - 0 - 16 =
    // 84.
    Picture unloaded;
    PicturePtr picture = test::MakeGrey(200, 100, [](int, int) { return 0; });
    PicturePtr result = StampMark(picture.get(), &unloaded, "KAVRO");
    ASSERT_TRUE(result);
    const QRect changed = ChangedBox(*picture, *result);
    ASSERT_FALSE(changed.isEmpty());
    // Centred on the empty mark's place (184, 84), white; "KAVRO" is about 58 pixels
    // wide, so it runs over the right edge, which cuts it.
    EXPECT_NEAR(changed.left(), 184 - 29, 4);
    // QRect::right() is the last column inside the box, so 199 is the final column of a picture
    // 200 wide.
    EXPECT_EQ(changed.right(), 199);
    EXPECT_NEAR(changed.center().y(), 84, 3);
    EXPECT_LE(changed.height(), 16);
    // Letter edges may be blended with the black ground, so only the brightest pixel is required
    // to be pure white.
    int brightest = 0;
    for (int y = changed.top(); y <= changed.bottom(); ++y)
        for (int x = changed.left(); x <= changed.right(); ++x)
            brightest = std::max(brightest, test::PixelAt(*result, x, y)[0]);
    EXPECT_EQ(brightest, 255);
    // A missing picture or mark gives no result, unlike the mark above, which exists but holds no
    // pixels.
    EXPECT_FALSE(StampMark(nullptr, &unloaded, "KAVRO"));
    EXPECT_FALSE(StampMark(picture.get(), nullptr, "KAVRO"));
}

TEST(StampText, KavroBottomRightInsideTheMargin) {
    PicturePtr picture = test::MakeGrey(300, 200, [](int, int) { return 20; });
    PicturePtr result = StampText(picture.get());
    ASSERT_TRUE(result);
    const QRect changed = ChangedBox(*picture, *result);
    ASSERT_FALSE(changed.isEmpty());
    // Together with the lower limits below, this keeps the text's last column within 281 to 284
    // and its last row within 176 to 184. The slack allows for the shape of the glyphs.
    EXPECT_LE(changed.right(), 300 - 16);
    EXPECT_LE(changed.bottom(), 200 - 16);
    EXPECT_GE(changed.right(), 300 - 16 - 3);
    EXPECT_GE(changed.bottom(), 200 - 16 - 8); // the text's descent lies below its letters
    EXPECT_GT(changed.width(), 40);
    EXPECT_LE(changed.height(), 20);
    EXPECT_FALSE(StampText(nullptr));
    Picture empty;
    EXPECT_FALSE(StampText(&empty));
}

TEST(StampText, ArialResolvesToAMetricCompatibleFace) {
    // QFontInfo reports the face that is really used, not the one asked for. The test therefore
    // depends on the fonts of the machine it runs on, as do the text sizes expected above.
    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    font.setPixelSize(20);
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Liberation Sans"));
}

// Gives each test an empty folder of its own, named after the test, so that the numbers found free
// depend only on the files the test makes.
class UniqueNumberedNameTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("orvane-unique-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                   "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // An interrupted earlier run may have left a folder of the same name, and its files would
        // make numbers look taken.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    void Touch(const std::string& name) { std::ofstream(folder_ / name).put('x'); }
    std::filesystem::path folder_;
};

TEST_F(UniqueNumberedNameTest, FirstFreeNumber) {
    // UniqueNumberedName overwrites its argument with the result, so the path is set anew before
    // each call.
    std::filesystem::path path = folder_ / "LastBmpKVR2.bmp";
    UniqueNumberedName(path);
    EXPECT_EQ(path, folder_ / "LastBmpKVR2_001.bmp");
    Touch("LastBmpKVR2_001.bmp");
    Touch("LastBmpKVR2_003.bmp");
    // 001 and 003 are taken; the gap at 002 is used, not the number after the highest.
    path = folder_ / "LastBmpKVR2.bmp";
    UniqueNumberedName(path);
    EXPECT_EQ(path, folder_ / "LastBmpKVR2_002.bmp");
    // A folder of that name is not free either; the unnumbered name is never used.
    std::filesystem::create_directory(folder_ / "LastBmpKVR2_002.bmp");
    // 001 and 003 are files and 002 is now a folder, so 004 is the first free number.
    path = folder_ / "LastBmpKVR2.bmp";
    UniqueNumberedName(path);
    EXPECT_EQ(path, folder_ / "LastBmpKVR2_004.bmp");
    // Numbers are counted per full name: the prefix makes this another series, which starts at 001
    // again.
    path = folder_ / "1234_LastBmpKVR2.bmp";
    UniqueNumberedName(path);
    EXPECT_EQ(path, folder_ / "1234_LastBmpKVR2_001.bmp");
    // Without an extension the number simply ends the name.
    path = folder_ / "noextension";
    UniqueNumberedName(path);
    EXPECT_EQ(path, folder_ / "noextension_001");
}

TEST_F(UniqueNumberedNameTest, NumberThousandHasFourDigits) {
    for (int i = 1; i <= 999; ++i) {
        char name[32];
        // %03d sets a least width, not a fixed one, so 999 fills the last three-digit name and the
        // next has four digits.
        std::snprintf(name, sizeof name, "a_%03d.bmp", i);
        Touch(name);
    }
    std::filesystem::path path = folder_ / "a.bmp";
    UniqueNumberedName(path);
    EXPECT_EQ(path, folder_ / "a_1000.bmp");
}

// Stands in for the screen: it keeps the rectangles and the last picture's width, so that a test
// can count the calls and tell which picture was drawn.
class RecordingPreview : public ScreenPreview {
public:
    void Show(const Picture& picture, const PreviewRect& rect) override {
        shown.push_back(rect);
        lastWidth = picture.Width();
    }
    void Remove(const PreviewRect& rect) override { removed.push_back(rect); }
    std::vector<PreviewRect> shown, removed;
    int lastWidth = 0;
};

TEST(ShowPreview, RectanglesOfBothPrograms) {
    // Worked for the tall picture: left is 322 - 222 / 2 = 211, right is 211 + 222 = 433, and the
    // height 222 * 1500 / 1000 = 333 puts the bottom at 653. For the wide one, 222 * 1300 / 1696
    // is cut to 170, so the bottom is 490.
    RecordingPreview preview;
    PicturePtr tall = CreateBitmap(1000, 1500, PixelFormat::Rgb24);
    PicturePtr wide = CreateBitmap(1696, 1300, PixelFormat::Rgb24);
    // Main window 444 wide at left 100, bottom 320: centre 322, half width 222.
    EXPECT_EQ(ShowPreview(&preview, tall.get(), 322, 320, 222),
              (PreviewRect{211, 320, 433, 320 + 222 * 1500 / 1000}));
    EXPECT_EQ(ShowPreview(&preview, wide.get(), 322, 320, 222),
              (PreviewRect{211, 320, 433, 320 + 222 * 1300 / 1696}));
    // Here the width is 128: 322 - 64 = 258 and 322 + 64 = 386, with a height of 128 * 1500 / 1000
    // = 192 below 320.
    EXPECT_EQ(ShowPreviewAt(&preview, tall.get(), 322, 320), (PreviewRect{258, 320, 386, 512}));
    EXPECT_EQ(preview.shown.size(), 3u);
    // The wide picture would have left 1696, so 1000 shows that the third call drew the tall one.
    EXPECT_EQ(preview.lastWidth, 1000);
    // Nothing is drawn for no picture or an empty one.
    Picture empty;
    EXPECT_FALSE(ShowPreview(&preview, nullptr, 0, 0, 100));
    EXPECT_FALSE(ShowPreview(&preview, &empty, 0, 0, 100));
    EXPECT_FALSE(ShowPreviewAt(&preview, &empty, 0, 0));
    // The count is still 3, so the refused calls never reached Show.
    EXPECT_EQ(preview.shown.size(), 3u);
    // Without a preview nothing is drawn, but the rectangle is still reported.
    EXPECT_EQ(ShowPreviewAt(nullptr, tall.get(), 322, 320), (PreviewRect{258, 320, 386, 512}));
    EXPECT_EQ(preview.shown.size(), 3u);
}

} // namespace
} // namespace orvane
