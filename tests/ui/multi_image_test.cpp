// The TWAIN multi-image list on the offscreen platform: which folder entries are listed
// and in what order, the fit of a picture, the entries drawn by the list box, the
// preview and the count on the window's canvas, the folder poll, the selection, the
// list's place in the window and its release.
#include "ui/acquisition_folder.h"
#include "ui/window_fixture.h"

#include "config/language.h"
#include "config/settings_store.h"
#include "imaging/skin_region.h"
#include "support/file_bytes.h"
#include "ui/multi_image_list.h"
#include "ui/skin_store.h"
#include "ui/skin_tooltip.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QScrollBar>

#include <cstdlib>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::AddAcquisition;

// The canvas rows above the extension. The TWAIN skin layers count their rows from the extension's
// top, so a lookup in the canvas adds this: the 360 rows of the extension end at 120 + 360 = 480.
constexpr int kPanelHeight = 120;

// ---------------------------------------------------------------- pure rules

TEST(MultiImageRules, OnlyNfoExtensionsInAnyCaseAreDescriptors) {
    // What counts is the text after the last dot, so ".NFO" alone is listed and "NFO" is not.
    // Refusing ".NFOT" matters most: it is the draft name of a descriptor that is still being
    // written.
    const struct {
        const char* name;
        bool listed;
    } cases[] = {
        {"LAS3A1F.NFO", true}, {"1234_LastBmpKVR2_001.nfo", true},
        {"a.Nfo", true},       {".NFO", true},
        {"a.NFO.bak", false},  {"LAS3A1F.NFOT", false},
        {"NFO", false},        {"a.nfo~", false},
        {"a.bmp", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsNfoName(QString::fromLatin1(c.name)), c.listed) << c.name;
}

TEST(MultiImageRules, OlderFirstOnlyWhenBothTimesAreValid) {
    const QDateTime t(QDate(2024, 3, 1), QTime(10, 0, 0));
    // `unread` carries an invalid QDateTime, standing for a file whose time could not be had.
    const CMultiImage older("a.NFO", t), newer("b.NFO", t.addSecs(1)), same("c.NFO", t), unread("d.NFO", {});
    // The result 1 means "not known to be older" rather than "newer": equal times, an invalid time
    // and a missing record give it too. Code that uses it must not take 1 as proof of a later
    // time.
    const struct {
        const char* name;
        const CMultiImage* a;
        const CMultiImage* b;
        int expected;
    } cases[] = {
        {"older before newer", &older, &newer, -1},  {"newer after older", &newer, &older, 1},
        {"equal times", &older, &same, 1},           {"first time invalid", &unread, &newer, 1},
        {"second time invalid", &older, &unread, 1}, {"first missing", nullptr, &newer, 1},
        {"second missing", &older, nullptr, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(CompareMultiImages(c.a, c.b), c.expected) << c.name;
}

TEST(MultiImageRules, FitKeepsProportionsWithEqualBands) {
    // The wide case: 600 x 100 in 300 x 300 is 50 high, the rest of 250 is halved, and the top is
    // 20 + 125 = 145. Equal bands win over exact proportions: 1000 x 1500 in 287 x 303 would be
    // 202 wide, but the rest of 85 halves to 42 on either side, which leaves 203. A rest of one
    // pixel halves to 0, so the height of 51 stays.
    const struct {
        const char* name;
        QSize bitmap;
        QRect r;
        QRect expected;
    } cases[] = {
        {"wide: bands above and below", QSize(600, 100), QRect(10, 20, 300, 300), QRect(10, 145, 300, 50)},
        {"tall: bands left and right", QSize(1000, 1500), QRect(0, 0, 287, 303), QRect(42, 0, 203, 303)},
        {"same proportions", QSize(50, 100), QRect(5, 5, 100, 200), QRect(5, 5, 100, 200)},
        {"odd remainder stays", QSize(100, 50), QRect(0, 0, 100, 51), QRect(0, 0, 100, 51)},
        {"no bitmap", QSize(0, 0), QRect(0, 0, 10, 10), QRect()},
    };
    for (const auto& c : cases) EXPECT_EQ(FitBitmap(c.bitmap, c.r), c.expected) << c.name;
}

TEST(MultiImageRules, ThumbnailsAreScaledDownNeverUp) {
    QImage big(1000, 1500, QImage::Format_Indexed8);
    big.setColorCount(256);
    for (int i = 0; i < 256; ++i) big.setColor(i, qRgb(i, i, i));
    big.fill(77);
    // The height limits here: 1000 * 140 / 1500 gives 93, and the rest of 87 is halved to 43 on
    // both sides, which leaves 180 - 86 = 94. The indexed picture with a grey palette comes back
    // as 8-bit grey.
    const QImage thumb = ScaleToFit(big, QSize(180, 140));
    EXPECT_EQ(thumb.size(), QSize(94, 140)); // 93 wide, both sides in by 43
    EXPECT_EQ(thumb.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(qGray(thumb.pixel(40, 70)), 77);
    // Smaller than the bound both ways, so size and colour format have to come back unchanged.
    QImage small(20, 10, QImage::Format_RGB32);
    small.fill(qRgb(200, 10, 10));
    const QImage kept = ScaleToFit(small, QSize(180, 140));
    EXPECT_EQ(kept.size(), QSize(20, 10));
    EXPECT_EQ(kept.format(), QImage::Format_RGB32);
}

// ---------------------------------------------------------------- in the window

// The extension's background as the painter lays it: base and preview frame.
QImage ExtensionGround() {
    QImage ground(444, 360, QImage::Format_ARGB32_Premultiplied);
    ground.fill(Qt::transparent);
    QPainter painter(&ground);
    painter.drawImage(0, 0, LoadSkinLayer(skin::kTwainControl)->Image());
    painter.drawImage(0, 0, LoadSkinLayer(skin::kTwainPreview)->Image());
    return ground;
}

// The box of the preview layer's visible pixels, drawn in by 3 on all sides to keep clear of the
// frame's edge. In the extension's coordinates, not the canvas's.
QRect PreviewArea() {
    return RegionFromAlpha(LoadSkinLayer(skin::kTwainPreview)).adjusted(3, 3, -3, -3);
}

// Whether the canvas shows nothing but the preview frame in the preview's area.
bool PreviewEmpty(const QImage& canvas) {
    // Both pictures are brought to the same format without premultiplied alpha, so that equal
    // colours compare as equal values. Looking at every third pixel is enough to notice a picture
    // drawn over the frame.
    const QImage ground = ExtensionGround().convertToFormat(QImage::Format_ARGB32);
    const QImage shown = canvas.convertToFormat(QImage::Format_ARGB32);
    const QRect p = PreviewArea();
    for (int y = p.top(); y <= p.bottom(); y += 3)
        for (int x = p.left(); x <= p.right(); x += 3)
            if (shown.pixel(x, y + kPanelHeight) != ground.pixel(x, y)) return false;
    return true;
}

// The box of the white pixels (count text) in the canvas inside `area`.
QRect WhiteBox(const QImage& canvas, const QRect& area) {
    // Starts as a null rectangle, which |= replaces with the first white pixel and then widens.
    // With no white pixel it stays empty, which callers can test for.
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(canvas.pixel(x, y)) > 240) box |= QRect(x, y, 1, 1);
    return box;
}

// Sets up the multi-image mode in the record and the settings before a window exists. Tests put
// their files in `images_` before ListWindow() if the first scan is to find them, and later files
// need a Refill(true) or the folder poll.
class MultiImageTest : public testing::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        fs::create_directories(images_);
        record().TwainMode = true;
        record().ImageFolderRequest = images_.string();
        WriteIniInt("TWAIN", "AcqMultiImages", 1);
    }

    // The window at 444 x 480, one window pixel per canvas pixel, painted once (the
    // first paint scans the folder) with every picture loaded.
    std::unique_ptr<COrvaneDlg> ListWindow() {
        auto window = Window();
        window->resize(444, 480);
        window->repaint();
        WaitForPictures(*window);
        return window;
    }

    // Pictures arrive while the event loop runs, so pixels may be checked only after this wait. A
    // new selection or another scan can start loading again and needs a new wait.
    static void WaitForPictures(COrvaneDlg& window) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.MultiImageList().Loading() == 0; }, 10000));
    }

    // Read from the rows of the list box and not from the stored records, so the order checked is
    // the one the user sees.
    static std::vector<std::string> Names(CMultiImageList& list) {
        std::vector<std::string> names;
        for (int row = 0; row < list.Count(); ++row)
            names.push_back(list.ListBox()->Items()->At(row)->Name.toStdString());
        return names;
    }

    // RGB32 makes each pixel opaque, so it can be compared directly with a qRgb value.
    static QImage Viewport(CMultiImageList& list) {
        return list.ListBox()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    // Initialised when the fixture is constructed, which is before SetUp(): `root_` must have its
    // value from the base class's construction.
    fs::path images_ = root_ / "images";
};

TEST_F(MultiImageTest, AnEmptyFolderShowsCountZeroAndAnEmptyPreview) {
    auto window = ListWindow();
    CMultiImageList& list = window->MultiImageList();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.SelectedIndex(), -1);
    EXPECT_EQ(list.FolderWatchTimer(), kFolderWatchTimerId);
    EXPECT_TRUE(list.FolderWatchValid());
    const QImage canvas = window->ComposeCanvas().convertToFormat(QImage::Format_ARGB32);
    EXPECT_TRUE(PreviewEmpty(canvas));
    // "0" in white, centred in the count box.
    const QRect k = RegionFromAlpha(LoadSkinLayer(skin::kTwainCount)).translated(0, kPanelHeight);
    const QRect text = WhiteBox(canvas, k);
    ASSERT_FALSE(text.isEmpty());
    // Two pixels of play for the rounding of the centring and the uneven edges of the glyph.
    EXPECT_LE(std::abs(text.center().x() - k.center().x()), 2);
    EXPECT_LT(text.width(), k.height());
}

// The ages of 300, 200 and 100 seconds give b, c, a. That is neither the order of creation (b, a,
// c) nor the alphabetical one (a, b, c), so only sorting by time passes.
TEST_F(MultiImageTest, DescriptorsInAnyCaseListedOldestFirstOthersSkipped) {
    AddAcquisition(images_, "b", QSize(40, 60), 90, 300);
    AddAcquisition(images_, "a", QSize(40, 60), 150, 100, ".nfo");
    AddAcquisition(images_, "c", QSize(40, 60), 200, 200);
    AddAcquisition(images_, "kept", QSize(40, 60), 30, 50, ".NFO.bak");
    AddAcquisition(images_, "draft", QSize(40, 60), 30, 40, ".NFOT");
    testing::WriteFileBytes(images_ / "notes.txt", "x");
    // A folder whose name has the right extension: the name alone is not enough to be listed.
    fs::create_directories(images_ / "folder.NFO");
    auto window = ListWindow();
    CMultiImageList& list = window->MultiImageList();
    EXPECT_EQ(Names(list), (std::vector<std::string>{"b.NFO", "c.NFO", "a.nfo"}));
    // After the first scan the newest entry, the last row, is selected.
    EXPECT_EQ(list.SelectedIndex(), 2);
    // Find ignores case but returns the record with the name as it is spelled in the folder.
    ASSERT_NE(list.Find("A.NFO"), nullptr);
    EXPECT_EQ(list.Find("A.NFO")->Name, QStringLiteral("a.nfo"));
    EXPECT_EQ(list.Find("kept.NFO.bak"), nullptr);
    EXPECT_EQ(list.PaintState().count, 3);
}

// Records of the same time keep the order they were found in, across scans: the ones
// of a later scan go after the earlier ones of their time. A later name that differs from
// a listed one only in case is not listed.
TEST_F(MultiImageTest, EqualTimesKeepTheOrderFoundAcrossScans) {
    const auto base = fs::file_time_type::clock::now() - std::chrono::seconds(1000);
    // The time is set again from one common base, because AddAcquisition reads the clock at each
    // call and two calls would hardly give exactly equal times.
    const auto add = [&](const std::string& name, int seconds, const std::string& extension = ".NFO") {
        const fs::path nfo = AddAcquisition(images_, name, QSize(4, 6), 90, 0, extension);
        fs::last_write_time(nfo, base + std::chrono::seconds(seconds));
    };
    add("m1", 0);
    add("m2", 100);
    add("m3", 0);
    auto window = ListWindow();
    CMultiImageList& list = window->MultiImageList();
    EXPECT_EQ(Names(list), (std::vector<std::string>{"m1.NFO", "m3.NFO", "m2.NFO"}));
    // m0 has the time of m1 and m3 and goes behind them but before m2, although its name sorts
    // first. m4 is newest and goes last. "M2.nfo" is the listed "m2.NFO" in other case, so it is
    // dropped in spite of its later time.
    add("m0", 0);
    add("m4", 200);
    add("M2", 300, ".nfo");
    list.Refill(true);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"m1.NFO", "m3.NFO", "m0.NFO", "m2.NFO", "m4.NFO"}));
    list.Refill(true); // nothing new: the same
    EXPECT_EQ(Names(list), (std::vector<std::string>{"m1.NFO", "m3.NFO", "m0.NFO", "m2.NFO", "m4.NFO"}));
    WaitForPictures(*window);
}

TEST_F(MultiImageTest, ANewAcquisitionShowsUpWithinFiveSecondsAndIsSelected) {
    AddAcquisition(images_, "first", QSize(40, 60), 90, 300);
    AddAcquisition(images_, "second", QSize(40, 60), 150, 200);
    auto window = ListWindow();
    CMultiImageList& list = window->MultiImageList();
    // Moves the selection off the newest entry, so that the jump to row 2 below can only come from
    // the new acquisition.
    list.Select(0);
    ASSERT_EQ(list.SelectedIndex(), 0);
    // Started before the files are written, so the time covers the writing as well. Refill is not
    // called here; the window's own folder poll has to find the file.
    QElapsedTimer since;
    since.start();
    AddAcquisition(images_, "third", QSize(40, 60), 220, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.Count() == 3; }, 8000));
    // Five seconds of polling and half a second of slack. The wait above is longer, so an entry
    // that comes late fails here with its measured time.
    EXPECT_LE(since.elapsed(), 5500);
    EXPECT_EQ(list.SelectedIndex(), 2);
    ASSERT_NE(list.Selected(), nullptr);
    EXPECT_EQ(list.Selected()->Name, QStringLiteral("third.NFO"));
    WaitForPictures(*window);
    // The preview follows: the new picture's grey in the middle of the frame.
    const QImage canvas = window->ComposeCanvas();
    EXPECT_NEAR(qGray(canvas.pixel(PreviewArea().center() + QPoint(0, kPanelHeight))), 220, 2);
}

TEST_F(MultiImageTest, ThreeEntriesInViewScrollingByWholeEntries) {
    for (int i = 0; i < 5; ++i)
        AddAcquisition(images_, "e" + std::to_string(i), QSize(40, 60), 40 * i, 500 - i);
    auto window = ListWindow();
    CMultiImageList& list = window->MultiImageList();
    MultiImageListBox& box = *list.ListBox();
    ASSERT_EQ(list.Count(), 5);
    const QSize client = box.viewport()->size();
    // The newest entry is selected at the start and the list may stand scrolled down to it, so the
    // check begins from a known position.
    box.scrollToTop();
    for (int row = 0; row < 5; ++row) {
        const QRect r = box.visualRect(box.model()->index(row, 0));
        // The height is divided without a remainder, so up to two pixel rows can stay free below
        // the third entry.
        EXPECT_EQ(r.height(), client.height() / 3) << row;
        EXPECT_EQ(r.width(), client.width()) << row;
        EXPECT_EQ(box.viewport()->rect().contains(r), row < 3) << row;
    }
    EXPECT_TRUE(box.verticalScrollBar()->isVisible());
    // Scrolled to the end, rows 2, 3 and 4 are in view. Row 2 must begin at or below the top edge,
    // which shows that the list stops at an entry's border and not in the middle of one.
    box.verticalScrollBar()->setValue(box.verticalScrollBar()->maximum());
    for (int row = 0; row < 5; ++row) {
        const QRect r = box.visualRect(box.model()->index(row, 0));
        EXPECT_EQ(box.viewport()->rect().intersects(r) && r.top() >= 0, row >= 2) << row;
    }
}

TEST_F(MultiImageTest, EntriesAreBlackWithAWhiteFrameForTheSelection) {
    AddAcquisition(images_, "grey", QSize(60, 60), 255, 300);
    // Two entries without a picture for different reasons: `bare` names no bitmap, `broken` names
    // a file that cannot be decoded. Both stay in the list and can be selected.
    const fs::path bare = images_ / "bare.NFO";
    testing::WriteDescriptor(bare, std::nullopt);
    testing::SetModified(bare, 200);
    const fs::path broken = images_ / "broken.NFO";
    testing::WriteFileBytes(images_ / "broken.bmp", "BM not a bitmap");
    testing::WriteDescriptor(broken, images_ / "broken.bmp");
    testing::SetModified(broken, 100);
    auto window = ListWindow();
    CMultiImageList& list = window->MultiImageList();
    ASSERT_EQ(Names(list), (std::vector<std::string>{"grey.NFO", "bare.NFO", "broken.NFO"}));
    MultiImageListBox& box = *list.ListBox();
    for (int selected = 0; selected < 3; ++selected) {
        SCOPED_TRACE(selected);
        list.Select(selected);
        // Selecting an entry can start loading its preview, so both the list and the canvas are
        // looked at only after the wait.
        WaitForPictures(*window);
        const QImage shot = Viewport(list);
        for (int row = 0; row < 3; ++row) {
            const QRect r = box.visualRect(box.model()->index(row, 0));
            const int midY = r.center().y();
            // Inset by 1 black; the selection's frame 3 pixels in.
            EXPECT_EQ(shot.pixel(r.left() + 1, midY), qRgb(0, 0, 0)) << row;
            EXPECT_EQ(shot.pixel(r.left() + 3, midY), row == selected ? qRgb(255, 255, 255) : qRgb(0, 0, 0))
                << row;
            EXPECT_EQ(shot.pixel(r.left() + 4, midY), qRgb(0, 0, 0)) << row;
            // Only the entry with a readable bitmap has a picture.
            EXPECT_EQ(qGray(shot.pixel(r.center())), row == 0 ? 255 : 0) << row;
        }
        const QImage canvas = window->ComposeCanvas();
        // Only row 0 has a picture. Selecting either of the others must also clear the preview
        // left from before.
        EXPECT_EQ(PreviewEmpty(canvas), selected != 0);
    }
}

TEST_F(MultiImageTest, AWidePictureIsCentredWithBandsAboveAndBelow) {
    AddAcquisition(images_, "wide", QSize(600, 100), 255, 10);
    auto window = ListWindow();
    ASSERT_EQ(window->MultiImageList().Count(), 1);
    const QImage canvas = window->ComposeCanvas().convertToFormat(QImage::Format_ARGB32);
    const QImage ground = ExtensionGround().convertToFormat(QImage::Format_ARGB32);
    const QRect p = PreviewArea();
    const QRect fit = FitBitmap(QSize(600, 100), p);
    // Makes sure that there are bands at all; without them the checks below would have nothing to
    // look at.
    ASSERT_LT(fit.height(), p.height());
    // QRect::bottom() is the last row inside, so both differences are the number of rows in a
    // band.
    EXPECT_EQ(fit.top() - p.top(), p.bottom() - fit.bottom());
    const int x = p.center().x();
    EXPECT_EQ(qGray(canvas.pixel(x, fit.center().y() + kPanelHeight)), 255);
    // One row inside the picture's upper edge is white, while the loop below finds the frame three
    // rows outside it: together they fix where the picture ends.
    EXPECT_EQ(qGray(canvas.pixel(x, fit.top() + 1 + kPanelHeight)), 255);
    // The bands show the frame.
    for (int y : {p.top() + 2, fit.top() - 3, fit.bottom() + 3, p.bottom() - 2})
        EXPECT_EQ(canvas.pixel(x, y + kPanelHeight), ground.pixel(x, y)) << y;
    // The thumbnail in the list is the same picture, centred the same way.
    const QImage shot = Viewport(window->MultiImageList());
    MultiImageListBox& box = *window->MultiImageList().ListBox();
    const QRect item = box.visualRect(box.model()->index(0, 0));
    const QRect content = MultiImageItemContent(item, true);
    const QRect thumb = FitBitmap(QSize(600, 100), content);
    EXPECT_EQ(qGray(shot.pixel(thumb.center())), 255);
    // Two rows above the thumbnail the entry is black, so the small picture has its bands as well.
    EXPECT_EQ(qGray(shot.pixel(thumb.center().x(), thumb.top() - 2)), 0);
}

TEST_F(MultiImageTest, AClickedEntryIsPreviewedAndEachPictureDecodedOnce) {
    const int greys[] = {60, 130, 210};
    for (int i = 0; i < 3; ++i)
        AddAcquisition(images_, "p" + std::to_string(i), QSize(100, 150), greys[i], 300 - i);
    auto window = ListWindow();
    CMultiImageList& list = window->MultiImageList();
    ASSERT_EQ(list.SelectedIndex(), 2);
    const int decoded = list.Decoded();
    EXPECT_EQ(decoded, 3 + 1); // three thumbnails and the selection's preview
    MultiImageListBox& box = *list.ListBox();
    const QPoint centre = box.visualRect(box.model()->index(0, 0)).center();
    QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, centre);
    EXPECT_EQ(list.SelectedIndex(), 0);
    WaitForPictures(*window);
    EXPECT_NEAR(qGray(window->ComposeCanvas().pixel(PreviewArea().center() + QPoint(0, kPanelHeight))), 60,
                2);

    // Rewritten under the same names, scanned again: nothing is read twice.
    for (int i = 0; i < 3; ++i)
        testing::WriteGreyBitmap(images_ / ("p" + std::to_string(i) + ".bmp"), QSize(100, 150), 5);
    // The first scan moves the selection from p0 back to the newest entry, p2. The two calls after
    // it change neither the records nor the selection.
    list.Refill(true);
    list.Refill(false);
    list.Refill(true);
    WaitForPictures(*window);
    EXPECT_EQ(list.MultiImages().size(), 3u);
    // The count goes from 4 to 6: one for p0 after the click and one for p2 when the scan selected
    // it again. The three thumbnails are not made a second time.
    EXPECT_EQ(list.Decoded(), decoded + 2); // the previews of p0 and of p2 again
    EXPECT_EQ(qGray(list.Find("p1.NFO")->Thumbnail.pixel(10, 10)), 130);
    // The rewritten bitmap is not read for the preview either: the first thumbnail stands in.
    ASSERT_EQ(list.SelectedIndex(), 2);
    EXPECT_NEAR(qGray(window->ComposeCanvas().pixel(PreviewArea().center() + QPoint(0, kPanelHeight))), 210,
                2);
}

TEST_F(MultiImageTest, RefillWithoutScanKeepsTheSelection) {
    // The ages fall from 100 to 97 seconds, so k3 is the newest and has row 3.
    for (int i = 0; i < 4; ++i) AddAcquisition(images_, "k" + std::to_string(i), QSize(40, 60), 50, 100 - i);
    auto window = ListWindow();
    CMultiImageList& list = window->MultiImageList();
    list.Select(1);
    window->resize(600, 648); // a relayout refills without a scan
    EXPECT_EQ(list.SelectedIndex(), 1);
    // A scan selects the newest entry even if it finds nothing new, so a choice made by the user
    // lasts only through refills without a scan.
    list.Refill(true);
    EXPECT_EQ(list.SelectedIndex(), 3);
}

TEST_F(MultiImageTest, TheListAndOkLieOverTheirBoxesOnlyInMultiImageMode) {
    auto window = ListWindow();
    const QRect list = RegionFromAlpha(LoadSkinLayer(skin::kTwainList));
    const QRect ok = RegionFromAlpha(LoadSkinLayer(skin::kTwainOk));
    // The height follows the canvas's proportions, 444 to 480: the sizes are 333 x 360, 444 x 480
    // and 666 x 720, that is three quarters, full size and one and a half.
    for (int width : {333, 444, 666}) {
        SCOPED_TRACE(width);
        window->resize(width, width * 480 / 444);
        const PanelGeometry g = window->Geometry();
        // The expected places are computed from `width`, so they mean something only if the window
        // really took that width.
        ASSERT_EQ(window->width(), width);
        EXPECT_EQ(window->MultiImageList().ListBox()->geometry(), MapTwainRect(list, g, width));
        const QRect okAt = MapTwainRect(ok, g, width);
        // The button starts at the corner of its box and has the box's height but twice its width.
        EXPECT_EQ(window->Button(control::kClose)->geometry(),
                  QRect(okAt.topLeft(), QSize(2 * okAt.width(), okAt.height())));
    }
    EXPECT_TRUE(window->MultiImageList().ListBox()->isVisible());

    // The mode is switched off while the window is open. The list is then hidden and also parked
    // as a 10 x 10 square left of and above the window's corner.
    WriteIniInt("TWAIN", "AcqMultiImages", 0);
    window->FitHeight();
    window->resize(333, 90);
    EXPECT_EQ(window->MultiImageList().ListBox()->geometry(), QRect(-10, -10, 10, 10));
    EXPECT_FALSE(window->MultiImageList().ListBox()->isVisible());
}

TEST_F(MultiImageTest, TheListHasItsTooltip) {
    auto window = ListWindow();
    MultiImageListBox& box = *window->MultiImageList().ListBox();
    // The hover signals are emitted directly, so the test does not depend on a real pointer.
    // Showing the tip may take a while and is waited for; hiding it has to happen at once.
    emit box.Hovered();
    SkinToolTip* tip = window->ToolTip();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tip->isVisible(); }, 2000));
    EXPECT_EQ(tip->Text().toStdString(), GetString(kMultiImageListId));
    emit box.Left();
    EXPECT_FALSE(tip->isVisible());
}

TEST_F(MultiImageTest, NothingIsListedOutsideMultiImageMode) {
    AddAcquisition(images_, "x", QSize(40, 60), 50, 100);
    // Changed before the window is made. The multi-image setting stays at 1, so it is the TWAIN
    // mode alone that keeps the folder from being watched, even after a paint.
    record().TwainMode = false;
    auto window = Window();
    window->repaint();
    EXPECT_EQ(window->MultiImageList().FolderWatchTimer(), 0);
    EXPECT_TRUE(window->MultiImageList().MultiImages().empty());
}

TEST_F(MultiImageTest, TearDownReleasesTheList) {
    AddAcquisition(images_, "x", QSize(40, 60), 50, 100);
    auto window = ListWindow();
    // The reference stays usable after EndDialog because `window` still owns the dialog; what the
    // tear-down releases is the list's records, its rows and its timer.
    CMultiImageList& list = window->MultiImageList();
    ASSERT_EQ(list.Count(), 1);
    window->EndDialog(QDialog::Accepted);
    EXPECT_EQ(list.FolderWatchTimer(), 0);
    EXPECT_FALSE(list.FolderWatchValid());
    EXPECT_TRUE(list.MultiImages().empty());
    EXPECT_EQ(list.Count(), 0);
    // A paint after the tear-down starts nothing again.
    window->repaint();
    EXPECT_EQ(list.FolderWatchTimer(), 0);
}

} // namespace
} // namespace orvane
