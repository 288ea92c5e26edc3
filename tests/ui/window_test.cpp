// The control window on the offscreen platform: placement, sizes, hit test, keys,
// commands, painting decisions read back from the grabbed window, the information
// text, the sensor query and the dose balloon text.
#include "ui/window_fixture.h"

#include "config/language.h"
#include "config/settings_keys.h"
#include "config/settings_store.h"
#include "config/window_placement.h"
#include "imaging/mul_div.h"
#include "imaging/skin_region.h"
#include "output/dose_report.h"
#include "sensor/inside_record.h"
#include "simulator/dose_record.h"
#include "ui/balloon.h"
#include "ui/skin_store.h"
#include "ui/skin_tooltip.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include <cstdlib>
#include <functional>
#include <iterator>
#include <set>
#include <vector>

#include <sys/inotify.h>
#include <unistd.h>

namespace orvane {
namespace {

using testing::WindowTest;

// Compares red, green and blue one by one and ignores alpha. The small tolerance allows for
// rounding when layers are blended on the panel.
bool Near(QRgb a, QRgb b, int tolerance = 3) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// The point is in layer coordinates. It can be compared with a grabbed pixel just when the window
// is 444 x 120, so callers use FullSizeWindow.
QRgb LayerPixel(const char* name, QPoint p) {
    return LoadSkinLayer(name)->Image().pixel(p);
}

// A point of the layer's box where the layer is opaque and looks clearly different
// from the bare panel, as near the box's centre as there is one.
QPoint TellingPoint(const char* name) {
    // Walks the layer's box row by row and keeps the qualifying point with the smallest squared
    // distance to the centre. The result stays (-1, -1) when no point qualifies, which is why
    // callers check x before reading a pixel there.
    const SkinLayer* layer = LoadSkinLayer(name);
    const SkinLayer* base = LoadSkinLayer(skin::kControl);
    const QRect box = RegionFromAlpha(layer);
    QPoint best(-1, -1);
    long long bestDistance = -1;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QRgb l = layer->Image().pixel(x, y);
            const QRgb b = base->Image().pixel(x, y);
            const int diff =
                std::abs(qRed(l) - qRed(b)) + std::abs(qGreen(l) - qGreen(b)) + std::abs(qBlue(l) - qBlue(b));
            // A summed difference of 90 means at least 30 in one channel. Near accepts 3 per
            // channel, so one grabbed pixel cannot match both the layer and the bare panel, and a
            // test at this point can tell the two apart.
            if (qAlpha(l) != 255 || diff < 90) continue;
            const long long d = (x - box.center().x()) * (x - box.center().x()) +
                                (y - box.center().y()) * (y - box.center().y());
            // A negative bestDistance means nothing has been found yet. The strict comparison
            // keeps the first of several equally near points.
            if (bestDistance < 0 || d < bestDistance) best = QPoint(x, y), bestDistance = d;
        }
    return best;
}

TEST_F(WindowTest, PlacementRestoredOnlyWithItsLengthAspectAndNoRightButton) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The default place: the smallest normal size, centred across the primary screen and touching
    // its top edge.
    const QRect centred((screen.width() - 222) / 2, 0, 222, 60);
    struct Case {
        const char* name;
        int length;
        QRect stored;
        bool rightButton;
        QRect expected;
    } cases[] = {
        {"444 x 120 restored", 44, QRect(100, 50, 444, 120), false, QRect(100, 50, 444, 120)},
        {"444 x 150 ignored", 44, QRect(100, 50, 444, 150), false, centred},
        {"another length ignored", 40, QRect(100, 50, 444, 120), false, centred},
        {"right button resets", 44, QRect(100, 50, 444, 120), true, centred},
        {"none stored", 0, QRect(), false, centred},
        {"on no screen", 44, QRect(-5000, -5000, 222, 60), false, centred},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The record holds edges, not sizes: a window at x 100 that is 444 wide is stored with
        // right = 544. The stored height must fit the 444:120 aspect, so 150 at width 444 is
        // refused, and the length must be 44.
        WindowPlacement p;
        p.length = c.length;
        p.showCmd = 1;
        p.rcNormalPositionLeft = c.stored.x();
        p.rcNormalPositionTop = c.stored.y();
        p.rcNormalPositionRight = c.stored.x() + c.stored.width();
        p.rcNormalPositionBottom = c.stored.y() + c.stored.height();
        WriteWindowPlacement(p);
        // Has to be set before the window is made, because the placement is already settled when
        // Window() returns.
        rightButtonHeld_ = c.rightButton;
        auto window = Window();
        EXPECT_EQ(window->geometry(), c.expected);
    }
}

TEST_F(WindowTest, TearDownStoresThePlacementWithThePanelAspect) {
    auto window = Window();
    window->setGeometry(150, 70, 300, 81);
    // Ending the dialog is what writes the placement. The bottom edge follows from the width: 300
    // * 120 / 444 = 81 in whole numbers, so it is stored as 70 + 81 = 151, and the right edge as
    // 150 + 300 = 450.
    window->EndDialog(QDialog::Accepted);
    const WindowPlacement stored = ReadWindowPlacement();
    EXPECT_EQ(stored.length, 44);
    EXPECT_EQ(stored.rcNormalPositionLeft, 150);
    EXPECT_EQ(stored.rcNormalPositionTop, 70);
    EXPECT_EQ(stored.rcNormalPositionRight, 450);
    EXPECT_EQ(stored.rcNormalPositionBottom, 70 + 300 * 120 / 444);
}

// The TWAIN panel is one and a half times the normal size (222 becomes 333), and the multi-image
// form is four times as high as the TWAIN one (90 becomes 360). The first case also stores a
// multi-image value of 1, which must not change the size outside TWAIN mode.
TEST_F(WindowTest, SizeRangesOfTheThreeModes) {
    struct Case {
        const char* name;
        bool twain;
        int multiImages;
        QSize minimum;
        QSize maximum;
    } cases[] = {
        {"normal", false, 1, QSize(222, 60), QSize(444, 120)},
        {"twain", true, 0, QSize(333, 90), QSize(666, 180)},
        {"multi-image", true, 1, QSize(333, 360), QSize(666, 720)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Mode and setting are put in place before the window is made, as its size limits are
        // checked right after construction.
        record().TwainMode = c.twain;
        WriteIniInt("TWAIN", "AcqMultiImages", c.multiImages);
        auto window = Window();
        EXPECT_EQ(window->minimumSize(), c.minimum);
        EXPECT_EQ(window->maximumSize(), c.maximum);
        // Sizing keeps the aspect and the range.
        window->resize(c.maximum.width() * 3, 10);
        EXPECT_EQ(window->size(), c.maximum);
        window->resize(c.minimum.width() + 1, 1000);
        EXPECT_EQ(window->height(), AspectHeight(window->Geometry(), window->width()));
    }
}

TEST_F(WindowTest, TheBottomRightTwentiethSizesEveryOtherPointMoves) {
    auto window = Window();
    window->setGeometry(100, 100, 400, 108);
    // The sizing corner is a square with sides of a twentieth of the width, here 20. The press at
    // (382, 90) lies 2 pixels inside it.
    const int s = 400 / 20;
    // Without a window manager the window follows the pointer itself.
    QTest::mousePress(window.get(), Qt::LeftButton, {}, QPoint(400 - s + 2, 108 - s + 2));
    QTest::mouseMove(window.get(), QPoint(400 - s + 2 + 30, 108 - s + 2 + 5));
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, QPoint(400 - s + 2 + 30, 108 - s + 2 + 5));
    // The top left corner stays put while sizing. The pointer moved 30 right and 5 down, but only
    // the 30 counts: the width becomes 430 and the height 430 * 120 / 444 = 116, not 113.
    EXPECT_EQ(window->pos(), QPoint(100, 100));
    EXPECT_EQ(window->width(), 430);
    EXPECT_EQ(window->height(), 430 * 120 / 444);

    const QPoint background(160, 8); // the panel between the arms and the lamps
    // A button under this point would take the press itself, and the drag would never reach the
    // window.
    ASSERT_EQ(window->childAt(background), nullptr);
    QTest::mousePress(window.get(), Qt::LeftButton, {}, background);
    QTest::mouseMove(window.get(), background + QPoint(-40, 25));
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, background + QPoint(-40, 25));
    // The window moves by the pointer's own offset: (100, 100) plus (-40, 25) is (60, 125). The
    // size left by the first drag is unchanged.
    EXPECT_EQ(window->pos(), QPoint(60, 125));
    EXPECT_EQ(window->width(), 430);
}

TEST_F(WindowTest, EnterAndEscapeDoNothing) {
    auto window = Window();
    // A plain QDialog rejects on Escape and may press a default button on Enter. Here the window
    // must stay open, and its cycle state must stay where it began, since the fixture does not
    // start the cycle.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        QTest::keyClick(window.get(), key);
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(window->Ended());
        EXPECT_EQ(window->Display().CycleState, CycleState::Identify);
    }
}

TEST_F(WindowTest, ButtonsLieOverTheirBoxes) {
    auto window = FullSizeWindow();
    // The information button has no layer of its own and lies over the red lamp's box.
    const std::pair<int, const char*> boxes[] = {
        {control::kWayUp, skin::kSensorUp},      {control::kWayLeft, skin::kSensorLeft},
        {control::kWayDown, skin::kSensorDown},  {control::kWayRight, skin::kSensorRight},
        {control::kInformation, skin::kLedRed},  {control::kClose, skin::kButtonClose},
        {control::kParams, skin::kButtonParams},
    };
    for (const auto& [id, layer] : boxes)
        EXPECT_EQ(window->Button(id)->geometry(), RegionFromAlpha(LoadSkinLayer(layer))) << id;
    // Half size: every edge scaled.
    window->resize(222, 60);
    // At half size an edge e lands on (e + 1) / 2, so an odd edge rounds up: 31 becomes 16. The
    // far edges are scaled as left + width and top + height, one past the last pixel, and the
    // final - 1 turns them back into the inclusive corner that QRect expects.
    const QRect up = RegionFromAlpha(LoadSkinLayer(skin::kSensorUp));
    EXPECT_EQ(window->Button(control::kWayUp)->geometry(),
              QRect(QPoint((up.left() + 1) / 2, (up.top() + 1) / 2),
                    QPoint((up.left() + up.width() + 1) / 2 - 1, (up.top() + up.height() + 1) / 2 - 1)));
}

TEST_F(WindowTest, ArmClicksWriteTheOrientation) {
    auto window = FullSizeWindow();
    // The loop and the expected value both rely on the four arm ids being consecutive: an id's
    // distance from kWayUp is the orientation that gets stored, 0 to 3. Reordering the ids would
    // change the meaning of the setting.
    for (int id = control::kWayUp; id <= control::kWayRight; ++id) {
        QTest::mouseClick(window->Button(id), Qt::LeftButton);
        EXPECT_EQ(settings::Read(settings::key::AcqWay), id - control::kWayUp);
    }
}

TEST_F(WindowTest, LampsDrawnForTheirFields) {
    // Each lamp is switched by its own field. In the last case blue and red are both on, and the
    // pixel must be the red layer's, so red has to be painted over blue.
    struct Case {
        const char* name;
        bool green, yellow, blue, red;
        const char* shown; // the layer seen at its own telling point; null: none
    } cases[] = {
        {"green", true, false, false, false, skin::kLedGreen},
        {"yellow", false, true, false, false, skin::kLedYellow},
        {"blue", false, false, true, false, skin::kLedBlue},
        {"red", false, false, false, true, skin::kLedRed},
        {"red covers blue", false, false, true, true, skin::kLedRed},
    };
    auto window = FullSizeWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This is the window's live state, not a copy. Grab renders the widget anew, so a changed
        // field shows up without an explicit update call.
        DisplayState& d = window->Display();
        d.LedGreen = c.green, d.LedYellow = c.yellow, d.LedBlue = c.blue, d.LedRed = c.red;
        const QImage shot = Grab(*window);
        const QPoint p = TellingPoint(c.shown);
        ASSERT_GE(p.x(), 0);
        EXPECT_TRUE(Near(shot.pixel(p), LayerPixel(c.shown, p))) << std::hex << shot.pixel(p);
    }
    // All off: the bare panel at every lamp.
    DisplayState& d = window->Display();
    d.LedGreen = d.LedYellow = d.LedBlue = d.LedRed = false;
    const QImage shot = Grab(*window);
    // With the four fields off, the same points must show the bare panel, which proves that the
    // colours found above came from the lamps and are not part of the background.
    for (const char* lamp : {skin::kLedGreen, skin::kLedYellow, skin::kLedBlue, skin::kLedRed}) {
        const QPoint p = TellingPoint(lamp);
        EXPECT_TRUE(Near(shot.pixel(p), LayerPixel(skin::kControl, p))) << lamp;
    }
}

TEST_F(WindowTest, VeterinaryModeUsesItsPanelAndGreenLamp) {
    // Set before the window is made, so it is built in veterinary mode from the start.
    record().VetMode = true;
    auto window = FullSizeWindow();
    window->Display().LedGreen = true;
    window->Display().LedRed = false;
    const QImage shot = Grab(*window);
    const QRect box = RegionFromAlpha(LoadSkinLayer(skin::kLedGreenVet));
    // The centre of the box is used instead of TellingPoint, because that helper measures
    // differences against the normal panel, which is not the one drawn in this mode.
    const QPoint p = box.center();
    EXPECT_TRUE(Near(shot.pixel(p), LayerPixel(skin::kLedGreenVet, p)));
}

TEST_F(WindowTest, TheArmOfTheOrientation) {
    // The position in this list is the stored orientation value. A value outside 0..3 such as 7
    // falls back to index 0, the up arm, while 255 draws no arm.
    const char* arms[] = {skin::kSensorUp, skin::kSensorLeft, skin::kSensorDown, skin::kSensorRight};
    struct Case {
        int acqWay;
        int arm; // index into arms; -1 none
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {7, 0}, {255, -1}};
    auto window = FullSizeWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.acqWay);
        // The setting changes while the same window stays open, so each paint has to pick up the
        // current value and may not keep the one from the window's start.
        settings::Write(settings::key::AcqWay, c.acqWay);
        const QImage shot = Grab(*window);
        for (int i = 0; i < 4; ++i) {
            const QPoint p = TellingPoint(arms[i]);
            ASSERT_GE(p.x(), 0) << arms[i];
            // All four arms are checked in each case: the chosen one shows its own layer and the
            // others show the bare panel, so a leftover arm from the previous case would be
            // noticed.
            const char* expected = i == c.arm ? arms[i] : skin::kControl;
            EXPECT_TRUE(Near(shot.pixel(p), LayerPixel(expected, p))) << arms[i];
        }
    }
}

// How often the settings file is opened while `work` runs (inotify on the file).
int SettingsFileOpens(const std::function<void()>& work) {
    // Non-blocking, so the read loop below ends once the queue is empty instead of waiting for
    // another event.
    const int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(watcher, 0);
    // The closes are watched too: identical events in a row would be merged into one.
    EXPECT_GE(::inotify_add_watch(watcher, GetIniPath().c_str(), IN_OPEN | IN_CLOSE), 0);
    // The events queue up in the kernel while the work runs and are read afterwards. The watch
    // must therefore exist before this call.
    work();
    int opens = 0;
    alignas(inotify_event) char buffer[4096];
    // One read can return several events, each a fixed header followed by len bytes of name, so
    // the pointer advances by both. The buffer is aligned because its bytes are read as
    // inotify_event. Closes are skipped and opens are counted.
    for (ssize_t n; (n = ::read(watcher, buffer, sizeof buffer)) > 0;)
        for (char* p = buffer; p < buffer + n;
             p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
            if (reinterpret_cast<inotify_event*>(p)->mask & IN_OPEN) ++opens;
    ::close(watcher);
    return opens;
}

// Each paint reads the keys it draws (AcqMultiImages, AcqWay, AXO_K2INSIDE_THRESHOLD)
// from one reading of the settings file (what is written between paints is seen: the
// arm test above).
TEST_F(WindowTest, OnePaintReadsTheSettingsFileOnce) {
    for (const bool twain : {true, false}) {
        SCOPED_TRACE(twain);
        record().TwainMode = twain;
        // Stored in both rounds, yet the geometry becomes multi-image just in TWAIN mode, so the
        // single-read rule is checked for both layouts.
        settings::SetAcqMultiImages(true);
        auto window = Window();
        EXPECT_EQ(window->Geometry().multiImage, twain);
        // The canvas is composed directly and the window is made beforehand, so neither start-up
        // reads nor event handling fall inside the counted work.
        EXPECT_EQ(SettingsFileOpens([&] { (void)window->ComposeCanvas(); }), 1);
    }
}

TEST_F(WindowTest, GaugeHiddenAtZeroAndCursorAtTheRightEndAboveTheMaximum) {
    auto window = FullSizeWindow();
    const QRect gauge = RegionFromAlpha(LoadSkinLayer(skin::kGauge));
    const QSize cursor(LoadSkinLayer(skin::kCursor)->Width(), LoadSkinLayer(skin::kCursor)->Height());
    const QPoint cursorMiddle(cursor.width() / 2, cursor.height() / 2);
    // The cursor's middle must be opaque. Otherwise the panel would show through and the
    // comparison at the end could not use the cursor's own pixel.
    ASSERT_EQ(qAlpha(LoadSkinLayer(skin::kCursor)->Image().pixel(cursorMiddle)), 255);
    const QPoint gaugePoint = TellingPoint(skin::kGauge);

    window->Display().ExposureLevel = 0;
    QImage shot = Grab(*window);
    EXPECT_TRUE(Near(shot.pixel(gaugePoint), LayerPixel(skin::kControl, gaugePoint)));

    window->Display().ExposureLevel = 99999;
    shot = Grab(*window);
    // Painting writes the limited value back into the display state: 99999 becomes 8200, the
    // scale's end when no inside sensor narrows it.
    EXPECT_EQ(window->Display().ExposureLevel, 8200);
    // The track is the box less 2 on each side; the cursor's left edge at its end.
    const int right = gauge.x() + gauge.width() - 2 - cursor.width();
    const QPoint at(right + cursorMiddle.x(),
                    gauge.y() + (gauge.height() - cursor.height()) / 2 + cursorMiddle.y());
    EXPECT_TRUE(Near(shot.pixel(at), LoadSkinLayer(skin::kCursor)->Image().pixel(cursorMiddle)));
}

// For a chosen inside sensor the scale is twice the threshold, at most 8200: 3500 gives 7000, 4100
// gives exactly 8200, and 4101 would give 8202 and is cut. A threshold of 0, a sensor that is not
// an inside one, or a negative choice, which names no single sensor, leaves the scale at 8200.
TEST_F(WindowTest, InsideScaleFromTheThreshold) {
    struct Case {
        int threshold;
        int choice;
        bool inside;
        int maximum;
    } cases[] = {
        {3500, 0, true, 7000}, {4100, 0, true, 8200},  {4101, 0, true, 8200},  {0, 0, true, 8200},
        {3500, 1, true, 7000}, {3500, 0, false, 8200}, {3500, -1, true, 8200}, {3500, -2, true, 8200},
    };
    auto window = FullSizeWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.threshold) + " choice " + std::to_string(c.choice));
        settings::Write(settings::key::AXO_K2INSIDE_THRESHOLD, c.threshold);
        DisplayState& d = window->Display();
        d.SensorChoice = c.choice;
        d.InsideFlags = {c.inside, c.inside};
        // Far beyond each scale in the table, so the level found after painting is the scale's
        // maximum itself.
        d.ExposureLevel = 1000000;
        Grab(*window);
        EXPECT_EQ(d.ExposureLevel, c.maximum);
    }
}

TEST_F(WindowTest, DoseBarFromTheKeptDoseValues) {
    // Threshold 3500: scale 7000. Track 183..389 (206 wide), cursor 19 wide.
    // Level 2000: cursor at 183 + MulDiv(187, 2000, 7000) = 236; the dose reached
    // e = MulDiv(2000, 200, 128) = 3125 ends at 183 + MulDiv(206, 3125, 7000) = 275.
    struct Case {
        const char* name;
        int choice;
        // Time set, time done and cut method, in that order. The bar needs a cut method of 1, a
        // time done above zero (it is the divisor when the dose reached is worked out) and one
        // chosen sensor.
        KeptDose kept;
        bool bar;
    } cases[] = {
        {"cut exposure", 0, {200, 128, 1}, true},
        {"not cut", 0, {200, 128, 0}, false},
        {"no time done", 0, {200, 0, 1}, false},
        {"both sensors", -1, {200, 128, 1}, false},
    };
    // The pixel positions below are worked out from this box. With a gauge elsewhere they would
    // point at the wrong places, so the test stops here first.
    ASSERT_EQ(RegionFromAlpha(LoadSkinLayer(skin::kGauge)), QRect(QPoint(181, 73), QPoint(390, 91)));
    auto window = FullSizeWindow();
    settings::Write(settings::key::AXO_K2INSIDE_THRESHOLD, 3500);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DisplayState& d = window->Display();
        d.SensorChoice = c.choice;
        d.InsideFlags = {true, true};
        d.ExposureLevel = 2000;
        window->Kept() = c.kept;
        const QImage shot = Grab(*window);
        // Bar from 236 + 9 = 245, 39 wide (to 284), over the track's height.
        for (const QPoint p : {QPoint(262, 76), QPoint(282, 88)})
            EXPECT_EQ(shot.pixel(p) == 0xFF96FF96u, c.bar) << p.x() << "," << p.y();
        // x 290 is past the bar's end at 284 and must keep another colour in all four cases.
        EXPECT_NE(shot.pixel(QPoint(290, 82)), 0xFF96FF96u);
    }
}

TEST_F(WindowTest, DemoModeOverlay) {
    auto window = FullSizeWindow();
    // Switched off explicitly, so the plain picture is a true baseline whatever the window started
    // with.
    window->Display().DemoOn = false;
    const QImage plain = Grab(*window);
    window->Display().DemoOn = true;
    const QImage demo = Grab(*window);
    // Half-transparent white text over the middle of the panel: lighter pixels there.
    int lighter = 0;
    // Counts pixels instead of comparing letters, so the result does not hang on the exact font.
    // The area holds 200 x 30 = 6000 pixels, and more than 300 of them must be over 40 grey levels
    // lighter than in the plain picture.
    for (int x = 120; x < 320; ++x)
        for (int y = 45; y < 75; ++y)
            if (qGray(demo.pixel(x, y)) > qGray(plain.pixel(x, y)) + 40) ++lighter;
    EXPECT_GT(lighter, 300);
}

TEST_F(WindowTest, InformationTextAndItsMessageBox) {
    auto window = Window();
    DisplayState& d = window->Display();
    // The status line prints these three bytes in hexadecimal in the order StateFlags, AcqState,
    // AuxByte: 44-FF-21. The sensor query further down prints its status in another order.
    d.StateFlags = 0x44, d.AcqState = 0xFF, d.AuxByte = 0x21, d.CommandResult = 2, d.ReadResult = 0;
    d.ExposureLevel = 4321;
    const std::string withoutExpo = window->InfoText();
    // rfind with position 0 can match at the very start alone, so this is a starts-with test. What
    // follows the result code is left open.
    EXPECT_EQ(withoutExpo.rfind("Status: 44-FF-21\nCommand result: 2 ", 0), 0u) << withoutExpo;
    EXPECT_EQ(withoutExpo.find("Exposure level"), std::string::npos);
    settings::Write(settings::key::ShowExpo, true);
    // The setting is read when the text is built, so switching it on takes effect in the open
    // window and adds one line at the end.
    EXPECT_EQ(window->InfoText(), withoutExpo + "\nExposure level: 4321");

    // The fixture's notifier records the message instead of opening a box, so the click returns at
    // once and the text can be compared.
    QTest::mouseClick(window->Button(control::kInformation), Qt::LeftButton);
    ASSERT_EQ(notifier_.shown.size(), 1u);
    EXPECT_EQ(notifier_.shown[0].title, "Orvane");
    EXPECT_EQ(notifier_.shown[0].text, window->InfoText());
    EXPECT_EQ(notifier_.shown[0].icon, NotifyIcon::Information);
}

TEST_F(WindowTest, TooltipsOfTheControls) {
    auto window = Window();
    // Asks for the tip directly, without moving the pointer and waiting for a hover delay.
    window->ShowTipFor(control::kInformation);
    SkinToolTip* tip = window->ToolTip();
    EXPECT_TRUE(tip->isVisible());
    EXPECT_EQ(tip->Title(), QStringLiteral("Orvane"));
    EXPECT_EQ(tip->Text().toStdString(), window->InfoText());
    EXPECT_LE(tip->width(), kTipMaxWidth);
    EXPECT_EQ(tip->palette().color(QPalette::Window), QColor(235, 240, 249));
    EXPECT_EQ(tip->palette().color(QPalette::WindowText), QColor(64, 64, 64));
    // These controls show a tip without a title, and the control's id doubles as the id of its
    // text in the language file.
    for (int id : {control::kWayUp, control::kWayRight, control::kClose, control::kParams}) {
        window->ShowTipFor(id);
        EXPECT_EQ(tip->Title(), QString());
        EXPECT_EQ(tip->Text().toStdString(), GetString(id));
    }
}

TEST_F(WindowTest, TipsAreAsWideAsTheirTextUpToTheirMaximum) {
    const QFontMetrics metrics(QApplication::font());
    const QString shortText = QStringLiteral("Sensor orientation: left");
    // A text that fits is given its natural width, measured in a 1000 x 1000 rectangle that is too
    // large to limit it.
    EXPECT_EQ(TipTextWidth(metrics, shortText, 244),
              metrics.boundingRect(QRect(0, 0, 1000, 1000), Qt::AlignLeft, shortText).width());
    const QString longText = QString(QStringLiteral("a long line of words ")).repeated(10);
    EXPECT_LE(TipTextWidth(metrics, longText, 244), 244);
    // The long text has to wrap, yet it must use most of the 244 allowed instead of shrinking into
    // a narrow column. An empty text takes no width.
    EXPECT_GT(TipTextWidth(metrics, longText, 244), 200);
    EXPECT_EQ(TipTextWidth(metrics, QString(), 244), 0);

    auto window = Window();
    SkinToolTip* tip = window->ToolTip();
    struct Case {
        const char* section;
        int id; // a control's tip; 0: the long text
        bool oneLine;
    } cases[] = {
        {"409", control::kWayUp, true},    {"409", control::kWayLeft, true},
        {"409", control::kWayDown, true},  {"409", control::kWayRight, true},
        {"409", control::kClose, true},    {"40C", control::kWayUp, true},
        {"40C", control::kWayLeft, true},  {"40C", control::kWayDown, true},
        {"40C", control::kWayRight, true}, {"409", 0, false},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // Adds the four arm tips in four more language sections, 16 cases on top of the 10 above. One
    // window and one tip serve them all, so the tip must also size itself again when a longer or
    // shorter text follows.
    for (const char* section : {"407", "40A", "410", "416"})
        for (int id : {control::kWayUp, control::kWayLeft, control::kWayDown, control::kWayRight})
            all.push_back({section, id, true});
    for (const Case& c : all) {
        SCOPED_TRACE(std::string(c.section) + " " + std::to_string(c.id));
        record().LanguageSection = c.section;
        const QString text = c.id ? QString::fromStdString(GetString(c.id)) : longText;
        ASSERT_FALSE(text.isEmpty());
        tip->ShowTip(QPoint(10, 10), QString(), text);
        // The tip may hold other labels, such as one for the title, so the wanted one is found by
        // its text.
        QLabel* label = nullptr;
        for (QLabel* l : tip->findChildren<QLabel*>())
            if (l->text() == text) label = l;
        ASSERT_NE(label, nullptr);
        // Whole-number division, so a label slightly higher than one line still counts as a single
        // line.
        const int lines = label->height() / label->fontMetrics().lineSpacing();
        EXPECT_EQ(lines == 1, c.oneLine) << label->width() << " x " << label->height();
        EXPECT_LE(tip->width(), kTipMaxWidth);
        // A one-line label must hold the full text without clipping. A wrapped one must come
        // within 20 pixels of the tip's maximum width.
        EXPECT_GE(label->width(),
                  c.oneLine ? label->fontMetrics().horizontalAdvance(text) : kTipMaxWidth - 20);
        // Pictures are saved just when the environment variable names a folder; a normal run
        // leaves no files behind.
        if (c.id == control::kWayLeft)
            if (const char* folder = std::getenv("ORVANE_SCREENSHOT_DIR"))
                tip->grab().save(QString::fromStdString(std::string(folder) + "/tip-" + c.section + ".png"));
    }
}

TEST_F(WindowTest, TheSidesOfTheOrientationTipsAreThePatients) {
    // The arms are drawn as the practice faces the patient: the patient's left lies to
    // the right. The tips say whose side they name.
    const std::pair<const char*, const char*> sections[] = {{"409", "patient"},  {"40C", "patient"},
                                                            {"407", "Patient"},  {"40A", "paciente"},
                                                            {"410", "paziente"}, {"416", "paciente"}};
    // The search is case-sensitive, so the word for section 407 carries its capital letter. The
    // left and right texts must also differ, as the word alone would not catch one text used for
    // both.
    for (const auto& [section, patient] : sections) {
        record().LanguageSection = section;
        for (int id : {control::kWayLeft, control::kWayRight})
            EXPECT_NE(GetString(id).find(patient), std::string::npos) << section << " " << GetString(id);
        EXPECT_NE(GetString(control::kWayLeft), GetString(control::kWayRight));
    }
    // The arm for the patient's right has to be the left one in the picture, so its box centre has
    // the smaller x.
    EXPECT_LT(RegionFromAlpha(LoadSkinLayer(skin::kSensorRight)).center().x(),
              RegionFromAlpha(LoadSkinLayer(skin::kSensorLeft)).center().x());
}

TEST_F(WindowTest, SensorQueryItems) {
    auto window = Window();
    // Each field holds one entry per sensor, and the query counts slots from 1: slot 2 reads index
    // 1. Slots 0 and 3 and the unknown item 9 answer an empty string.
    DisplayState& d = window->Display();
    d.SerialText = {"100123", "200456"};
    d.HwRevText = {"81", "2"};
    d.SwRevText = {"V12", "V13"};
    d.ExposureCountText = {"42", "7"};
    d.SlotStatus[0] = {0x44, 0xFF, 0x21};
    d.MonitorValues[0] = {3300, 1, 2, 3};
    // Item 4 puts the second status byte first, so 44, FF, 21 reads FF-44-21, after five line
    // breaks. Item 10 tells whether a slot is in use: a choice of 0 or 1 means that index alone,
    // -1 means both and -2 means neither, so choice 1 answers "1" for slot 2.
    struct Case {
        int choice, item, slot;
        std::string answer;
    } cases[] = {
        {0, 0, 1, "100123"}, {0, 0, 2, "200456"}, {0, 1, 1, "81"},
        {0, 2, 2, "V13"},    {0, 3, 1, "42"},     {0, 4, 1, "\n\n\n\n\nFF-44-21\n3300-1-2-3"},
        {0, 5, 1, ""},       {0, 9, 2, ""},       {0, 0, 3, ""},
        {0, 10, 0, ""},      {-1, 10, 1, "1"},    {-1, 10, 2, "1"},
        {-2, 10, 1, "0"},    {-2, 10, 2, "0"},    {0, 10, 1, "1"},
        {0, 10, 2, "0"},     {1, 10, 2, "1"},
    };
    for (const Case& c : cases) {
        d.SensorChoice = c.choice;
        EXPECT_EQ(window->SensorQueryAnswer(c.item, c.slot), c.answer) << c.item << "/" << c.slot;
    }
}

TEST_F(WindowTest, DemoInsideBalloonText) {
    // Both demo settings are stored before the window is made, as the demo flag is checked right
    // after construction.
    settings::Write(settings::key::DemoMode, true);
    settings::Write(settings::key::DemoModeK2Inside, true);
    auto window = Window();
    ASSERT_TRUE(window->Display().DemoInsideOn);
    window->Display().ExposureLevel = 3501;
    window->Display().InfoPending = true;
    CBalloonMsgWnd* balloon = window->RaiseDoseBalloon();
    ASSERT_NE(balloon, nullptr);
    EXPECT_FALSE(window->Display().InfoPending);
    // The share cut off is (200 - 128) * 100 / 200 = 36 percent. The cone's text id is 950 plus
    // the cone number, here 951.
    const std::string expected =
        "kV: 70\nmA: 4\nExposure time set: 200 ms\nExposure time done: 128 ms\nDAP: 22\n"
        "Cone: " +
        GetString(951) + "\n\n" + GetString(903) + " (36%)";
    EXPECT_EQ(window->DoseInfoText(), expected);
    EXPECT_EQ(balloon->Body().toStdString(), expected);
    EXPECT_EQ(balloon->Title(), QStringLiteral("Orvane"));
    const QRect r = window->geometry();
    // The stem points at a quarter of the window's width and 5 pixels above its bottom edge, in
    // screen coordinates.
    EXPECT_EQ(balloon->StemTip(), QPoint(r.x() + r.width() / 4, r.y() + r.height() - 5));
    // The report the demo wrote is what the dose bar uses now.
    EXPECT_EQ(window->Kept().timeSet, 200);
    EXPECT_EQ(window->Kept().timeDone, 128);
    EXPECT_EQ(window->Kept().cutMethod, 1);
    DoseReport report;
    ASSERT_TRUE(ReadDoseReport(report));
    // The exposure level went into the written report as its energy value.
    EXPECT_EQ(report.energy, 3501);
}

TEST_F(WindowTest, NoBalloonWithoutAReport) {
    auto window = Window();
    window->Display().InfoPending = true;
    EXPECT_EQ(window->RaiseDoseBalloon(), nullptr);
    // The request is cleared although no balloon could be shown, so a missing report does not
    // leave it pending.
    EXPECT_FALSE(window->Display().InfoPending);
    EXPECT_TRUE(window->findChildren<CBalloonMsgWnd*>().isEmpty());
}

// The balloon of one dose record, as the language file words it.
std::string DoseBalloonText(const InsideRecord& r) {
    // Builds the expected text from the record itself, independently of the window. A cone number
    // above 3 falls back to text 950.
    std::string text = "kV: " + std::to_string(r.kV) + "\nmA: " + std::to_string(r.mA) +
                       "\nExposure time set: " + std::to_string(r.TimeSet) +
                       " ms\nExposure time done: " + std::to_string(r.TimeDone) +
                       " ms\nDAP: " + std::to_string(r.DAP) +
                       "\nCone: " + GetString(950 + (r.Cone <= 3 ? r.Cone : 0));
    if (r.CutMethod == 1) {
        text += "\n\n" + GetString(903);
        const int p = MulDiv(r.TimeSet - r.TimeDone, 100, r.TimeSet);
        // The percentage is left out when it rounds to 0, as with 300 ms set and 299 ms done: 100
        // / 300 is below one half.
        if (p > 0) text += " (" + std::to_string(p) + "%)";
    }
    return text;
}

TEST_F(WindowTest, EachInsideExposureShowsItsOwnDoseBalloonAndBar) {
    // An inside sensor on the real cycle; the result stage leaves, for every exposure,
    // the record the simulated sensor answers for it (each one differs from the last).
    constexpr std::uint32_t kSerial = 250123;
    const sim::DoseRecordBytes first{70, 7, 0x00, 0x78, 0x00, 0x76, 0, 0x01, 0x2C, 2, 0x00, 0x50, 1, 0};
    settings::Write(settings::key::AXO_K2INSIDE_THRESHOLD, 1000); // scale 2000: long bars
    // The sensor has to be in place before the window is made, because this window starts its
    // cycle itself.
    sensor_.slot[0].present = true;
    sensor_.slot[0].serial = kSerial;
    // Filled by the result stage below through a reference. It is declared before the window and
    // so outlives it, which a late callback would need.
    std::vector<InsideRecord> records;
    ControlWindowParts parts = Parts();
    parts.startCycle = true;
    parts.finish = [&](RawImage&, int, const ResultStage&) {
        // The number of records so far serves as the exposure's index, so it must be read before
        // the new record is added: the first exposure gets 0, the second 1.
        const InsideRecord r =
            DecodeInsideRecord(sim::DoseRecordOfExposure(first, kSerial, int(records.size())));
        records.push_back(r);
        // The report is what the window reads for its balloon and its bar, so it has to be written
        // before the result stage returns.
        WriteDoseReport(r.kV, r.mA, r.TimeSet, r.TimeDone, r.DAP, r.Cone, r.AirDose, r.CutMethod, 1000, 1234);
    };
    auto window = Window(std::move(parts));
    window->resize(444, 120);
    const QRect gauge = RegionFromAlpha(LoadSkinLayer(skin::kGauge));
    const QSize cursor(LoadSkinLayer(skin::kCursor)->Width(), LoadSkinLayer(skin::kCursor)->Height());

    std::set<std::string> bodies;
    for (std::size_t n = 0; n < 3; ++n) {
        SCOPED_TRACE("exposure " + std::to_string(n + 1));
        // Both conditions are needed: the window's state and the sensor's own armed flag. An
        // exposure set before the sensor is armed again could be lost or counted to the previous
        // round.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return window->Display().CycleState == CycleState::Armed && sensor_.slot[0].armed; },
            10000));
        sensor_.slot[0].exposed = true;
        CBalloonMsgWnd* balloon = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Balloons of earlier exposures may still be children of the window. Marking each
                // one as seen keeps this search from taking an old balloon for the new one.
                for (CBalloonMsgWnd* b : window->findChildren<CBalloonMsgWnd*>())
                    if (!b->property("seen").toBool()) balloon = b;
                return balloon != nullptr;
            },
            10000));
        balloon->setProperty("seen", true);
        // Also guards the index on the next line, and shows that one exposure ran the result stage
        // exactly once.
        ASSERT_EQ(records.size(), n + 1);
        const InsideRecord& r = records[n];
        EXPECT_EQ(balloon->Body().toStdString(), DoseBalloonText(r));
        bodies.insert(balloon->Body().toStdString());
        EXPECT_EQ(window->Kept().timeSet, r.TimeSet);
        EXPECT_EQ(window->Kept().timeDone, r.TimeDone);

        // The bar of this exposure's times: its right end stands beyond the cursor.
        const GaugeLayout layout =
            LayoutGauge(gauge, cursor, window->Display().ExposureLevel, 2000, true, window->Kept());
        ASSERT_FALSE(layout.doseBar.isEmpty());
        const QImage shot = Grab(*window);
        // QRect::right() is the last column inside the bar, so this pixel has the bar's colour and
        // the one next to it must not.
        const QPoint end(layout.doseBar.right(), layout.doseBar.center().y());
        EXPECT_EQ(shot.pixel(end), kDoseBarColour) << end.x();
        EXPECT_NE(shot.pixel(end + QPoint(1, 0)), kDoseBarColour) << end.x();
    }
    // A set drops equal texts, so three entries mean that no balloon repeated an earlier one.
    EXPECT_EQ(bodies.size(), 3u) << "three exposures, three dose records";
}

TEST_F(WindowTest, CloseRequestLeavesThroughTheCycle) {
    sensor_.slot[0].present = true;
    ControlWindowParts parts = Parts();
    parts.startCycle = true;
    auto window = Window(std::move(parts));
    // Armed and waiting for the exposure, the cycle runs on the window's timer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->Display().CycleState == CycleState::Armed; }, 10000));
    EXPECT_TRUE(window->Display().LedGreen);
    EXPECT_FALSE(window->Display().LedRed);
    QTest::mouseClick(window->Button(control::kClose), Qt::LeftButton);
    // The click merely asks for the end. The cycle carries it out in later timer steps, so the
    // test has to keep the event loop running until the window reports it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->Ended(); }, 10000));
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(sensor_.closed.empty());
    // The emptiness check comes first so that a missing command is reported; the last command of
    // this kind must be the disarming one.
    EXPECT_FALSE(sensor_.CommandsWith(0x03).empty());
    EXPECT_EQ(sensor_.CommandsWith(0x03).back().parameter, 1u); // disarmed before closing
}

TEST_F(WindowTest, AnExposureIsReadAndHandedOnWithTheWindowsPlace) {
    sensor_.slot[0].present = true;
    ControlWindowParts parts = Parts();
    parts.startCycle = true;
    auto window = Window(std::move(parts));
    // Placed before the exposure, so the result stage receives this place as edges: 200 + 222 =
    // 422 and 100 + 60 = 160.
    window->setGeometry(200, 100, 222, 60);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->Display().CycleState == CycleState::Armed; }, 10000));
    sensor_.slot[0].exposed = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !finishedSlots_.empty(); }, 10000));
    EXPECT_EQ(finishedSlots_[0], 0);
    EXPECT_EQ(lastStage_.window, (PreviewRect{200, 100, 422, 160}));
    // One exposure leads to one image read, and that read asks for the preview.
    ASSERT_EQ(images_.reads.size(), 1u);
    EXPECT_TRUE(images_.reads[0].preview);
    // The preview the result writer reports is removed by the window's timer.
    ASSERT_TRUE(lastStage_.previewShown);
    lastStage_.previewShown(211, 160, 311, 310);
    EXPECT_TRUE(window->PreviewPending());
    // Ending the dialog drops the pending preview at once, without waiting for the timer.
    window->EndDialog(QDialog::Accepted);
    EXPECT_FALSE(window->PreviewPending());
}

TEST_F(WindowTest, CloseMessageCancelsTheParametersDialog) {
    ControlWindowParts parts = Parts();
    bool cancelled = false;
    // The window does not exist yet when the callback is written. The callback holds this variable
    // by reference and finds the pointer that is set after construction.
    COrvaneDlg* self = nullptr;
    parts.paramsDialog = [&](QWidget* parent, SensorQuery query, QPointer<QDialog>* modalChild) {
        EXPECT_EQ(query(sensor_query::kInUse, 1), "0");
        QDialog dialog(parent);
        *modalChild = &dialog;
        // A later start's "/close" arrives while the dialog is open.
        QTimer::singleShot(50, self, [&] { self->CloseWindow(); });
        // exec() runs its own event loop, so the timer fires inside it and the window is asked to
        // close while the dialog is open. The window reaches the dialog through modalChild and
        // rejects it, which lets exec() return.
        const int result = dialog.exec();
        cancelled = result == QDialog::Rejected;
        *modalChild = nullptr;
        return result;
    };
    auto window = Window(std::move(parts));
    self = window.get();
    // Returns after the dialog has closed, because the click handler stays inside exec() until
    // then. The checks below can follow without waiting.
    QTest::mouseClick(window->Button(control::kParams), Qt::LeftButton);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(window->Display().CycleState, CycleState::Leave);
    EXPECT_FALSE(window->Display().ParamsOpen);
}

TEST_F(WindowTest, ParamsRequestClearsTheGatheredDataAndRestarts) {
    ControlWindowParts parts = Parts();
    int opened = 0;
    parts.paramsDialog = [&](QWidget*, SensorQuery, QPointer<QDialog>*) {
        ++opened;
        return 0;
    };
    auto window = Window(std::move(parts));
    // One value in each slot, so the check covers text and numbers as well as both sensors.
    window->Display().SerialText[0] = "100123";
    window->Display().MonitorValues[1] = {1, 2, 3, 4};
    window->ParamsRequest();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(window->Display().CycleState,
              CycleState::DeviceChange); // normal cycle: device change, then identify
    EXPECT_TRUE(window->Display().SerialText[0].empty());
    // A value-initialised array holds four zeros, which is the cleared state.
    EXPECT_EQ(window->Display().MonitorValues[1], (std::array<std::uint16_t, 4>{}));

    // In oscilloscope mode only a beep.
    record().OscilloscopeWindow = "12";
    window->ParamsRequest();
    EXPECT_EQ(opened, 1);
}

TEST_F(WindowTest, HandedOverCommandLineIsParsedAndRepainted) {
    ControlWindowParts parts = Parts();
    int reloads = 0;
    parts.reloadCommandLine = [&] {
        ++reloads;
        // Plays the part of the parsed command line: the mode changes in the shared record after
        // the window was built for the normal size.
        record().TwainMode = true;
    };
    auto window = Window(std::move(parts));
    window->ReloadCommandLine();
    EXPECT_EQ(reloads, 1);
    // "/twain" came with it: the TWAIN sizes apply at once.
    EXPECT_EQ(window->minimumSize(), QSize(333, 90));
    // The window started within the normal range, which begins at 222, so it may have to grow to
    // reach the new minimum.
    EXPECT_GE(window->width(), 333);
}

TEST_F(WindowTest, StartWritesTheSensorTypeAndTheOrientationRule) {
    // With AutoArm on, 255 (no arm) becomes 0 and a real orientation such as 2 is kept. With it
    // off, the start stores 255 whatever was there before.
    struct Case {
        int autoArm;
        int acqWayBefore;
        int acqWayAfter;
    } cases[] = {{1, 255, 0}, {1, 2, 2}, {0, 2, 255}};
    for (const Case& c : cases) {
        settings::Write(settings::key::AutoArm, c.autoArm != 0);
        settings::Write(settings::key::AcqWay, c.acqWayBefore);
        // Making the window is the step under test. Both settings must be stored before it, and
        // the results are read while it is still open.
        auto window = Window();
        EXPECT_EQ(settings::Read(settings::key::AcqWay), c.acqWayAfter);
        EXPECT_EQ(settings::Read(settings::key::LastSensorType), 'X');
    }
}

} // namespace
} // namespace orvane
