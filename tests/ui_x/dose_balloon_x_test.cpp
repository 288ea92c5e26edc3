// The dose balloon and the dose bar of the real program on a real X server: Orvane
// /simulator with an inside sensor makes three exposures, each with a dose record of its
// own. After each, the balloon on the screen is the one this test shows itself with
// the values of that exposure's descriptor (and with no other exposure's), and the
// gauge carries that exposure's dose bar. With ORVANE_SCREENSHOT_DIR set, the last
// balloon and the window are saved there as dose-balloon.png and dose-bar.png.
#include "support/xdg_world.h"
#include "ui_x/x_server.h"

#include "config/format_text.h"
#include "config/language.h"
#include "imaging/mul_div.h"
#include "imaging/skin_region.h"
#include "platform/profile.h"
#include "support/file_bytes.h"
#include "ui/balloon.h"
#include "ui/panel_painter.h"
#include "ui/skin_store.h"

#include <QApplication>
#include <QImage>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

namespace orvane::xtest {
namespace {

namespace fs = std::filesystem;

constexpr int kThreshold = 3500; // the default: the gauge's scale is 7000

// The control window is restored here at full size, one window pixel per layer pixel.
const QRect kWindow(100, 100, 444, 120);

struct Dose {
    int kv = 0, ma = 0, timeSet = 0, timeDone = 0, dap = 0, cone = 0, cutMethod = 0, energy = 0;
    std::string Text() const {
        return std::to_string(kv) + " kV " + std::to_string(ma) + " mA " + std::to_string(timeSet) + "/" +
               std::to_string(timeDone) + " ms DAP " + std::to_string(dap) + " cone " + std::to_string(cone);
    }
};

Dose DoseOf(const fs::path& nfo) {
    const auto get = [&](const char* section, const char* key) {
        return std::atoi(profile::ReadString(nfo, section, key).value_or("-1").c_str());
    };
    Dose d;
    d.kv = get("INSIDE_SETTINGS", "kV");
    d.ma = get("INSIDE_SETTINGS", "mA");
    d.timeSet = get("INSIDE_SETTINGS", "TimeSet");
    d.cone = get("INSIDE_SETTINGS", "Cone");
    d.timeDone = get("INSIDE_MEASURED", "TimeDone");
    d.dap = get("INSIDE_MEASURED", "DAP");
    d.cutMethod = get("INSIDE_MEASURED", "CutMethod");
    d.energy = get("ACQUISITION", "Energy");
    return d;
}

// A text of the program's language file, English section.
std::string LanguageText(int id) {
    const fs::path file = fs::path(ORVANE_BIN_DIR) / "Orvane.TXT";
    return UnescapeLanguageText(profile::ReadString(file, "409", std::to_string(id)).value_or(""));
}

// The balloon body for a dose, worded by the language file.
std::string BalloonText(const Dose& d) {
    const int cone = d.cone >= 0 && d.cone <= 3 ? d.cone : 0;
    std::string text = FormatText(LanguageText(902),
                                  {std::int64_t{d.kv}, std::int64_t{d.ma}, std::int64_t{d.timeSet},
                                   std::int64_t{d.timeDone}, std::int64_t{d.dap}, LanguageText(950 + cone)});
    if (d.cutMethod == 1) {
        text += "\n\n" + LanguageText(903);
        const int p = MulDiv(d.timeSet - d.timeDone, 100, d.timeSet);
        if (p > 0) text += FormatText(" (%d%%)", {std::int64_t{p}});
    }
    return text;
}

// The inside of a balloon (off its rounded edges and its stem, where what lies
// beneath shows through).
QImage Inside(const QImage& balloon) {
    return balloon.copy(balloon.rect().adjusted(10, 24, -10, -10)).convertToFormat(QImage::Format_RGB32);
}

// Pixels of two equal-sized images that differ clearly; -1 when the sizes differ.
int Differing(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                    std::abs(qBlue(p) - qBlue(q)) >
                60)
                ++n;
        }
    return n;
}

// The balloon this test's own process shows for `text`, as the program would: the
// same widget, the same X server. Its inside.
QImage ReferenceBalloon(const std::string& text) {
    QPointer<CBalloonMsgWnd> balloon =
        ShowBalloon(nullptr, QString::fromStdString(LanguageText(1000)), QString::fromStdString(text),
                    QPoint(kWindow.x() + kWindow.width() / 4, 600));
    const QImage image = balloon->grab().toImage();
    balloon->CloseQuietly();
    QApplication::processEvents();
    return image;
}

std::vector<fs::path> Descriptors(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().extension() == ".NFO") out.push_back(entry.path());
    // Published in order: the oldest first.
    std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) {
        std::error_code e1, e2;
        const auto ta = fs::last_write_time(a, e1), tb = fs::last_write_time(b, e2);
        return ta != tb ? ta < tb : a < b;
    });
    return out;
}

void SaveScreenshot(const QImage& image, const char* name) {
    if (const char* folder = std::getenv("ORVANE_SCREENSHOT_DIR"))
        image.save(QString::fromStdString((fs::path(folder) / name).string()));
}

class DoseBalloonOnX : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(Display().empty()) << "no X server"; }

    fs::path Images() const { return root_.path() / "images"; }
    fs::path Ini() const { return orvane::testing::xdg::SettingsFile(root_.path()); }

    // A second start with "/close": the running one leaves in an orderly way.
    std::optional<int> CloseRunning(XProgram& running) const {
        for (int attempt = 0; attempt < 50; ++attempt) {
            XProgram closer(root_.path(), fs::path(ORVANE_BIN_DIR) / "Orvane", {"/close"});
            EXPECT_EQ(closer.WaitForExit(20000), std::optional<int>(0)) << closer.Stderr();
            if (const auto code = running.WaitForExit(2000)) return code;
        }
        return running.WaitForExit(90000);
    }

    testing::TempDir root_;
};

TEST_F(DoseBalloonOnX, EveryInsideExposureShowsItsOwnDoseBalloonAndBar) {
    fs::create_directories(Ini().parent_path());
    // Exposures 6 s after each arming: the balloon and the bar of one exposure stand
    // long enough before the next exposure changes the gauge.
    testing::WriteFileBytes(Ini(), "[SIMULATOR]\r\nSensors=1\r\nSensor1Size=1\r\nSensor1Serial=250123\r\n"
                                   "Sensor1ExposureDelay=6000\r\n"
                                   "[WPlacement-CONTROL]\r\nlength=44\r\nflags=0\r\nshowCmd=1\r\n"
                                   "rcNormalPosition.left=100\r\nrcNormalPosition.top=100\r\n"
                                   "rcNormalPosition.right=544\r\nrcNormalPosition.bottom=220\r\n");
    XProgram orvane(root_.path(), fs::path(ORVANE_BIN_DIR) / "Orvane",
                    {"/simulator", "/image_path", Images().string()});
    ASSERT_TRUE(orvane.Started());
    ASSERT_TRUE(WaitUntil([] { return !VisibleWindows("Orvane").empty(); }, 20000)) << orvane.Stderr();
    ASSERT_EQ(VisibleWindows("Orvane").front(), kWindow);

    const QRect gauge = RegionFromAlpha(LoadBuiltInSkinLayer(skin::kGauge).get());
    const auto cursorLayer = LoadBuiltInSkinLayer(skin::kCursor);
    const QSize cursor(cursorLayer->Width(), cursorLayer->Height());

    std::set<std::string> seenBalloons;
    std::vector<Dose> doses;
    std::vector<QImage> references;
    for (std::size_t n = 0; n < 3; ++n) {
        SCOPED_TRACE("exposure " + std::to_string(n + 1));
        std::string id;
        ASSERT_TRUE(WaitUntil(
            [&] {
                for (const std::string& b : VisibleWindowIds("Orvane balloon"))
                    if (!seenBalloons.count(b)) id = b;
                return !id.empty();
            },
            60000))
            << orvane.Stderr();
        seenBalloons.insert(id);
        // The balloon is grabbed while the descriptor is awaited too: on a slow machine the
        // next exposure may follow before this one's descriptor is read. Each picture it
        // shows is kept once.
        std::vector<QImage> frames;
        const auto grabBalloon = [&] {
            if (const auto where = WindowGeometry(id)) {
                const QImage frame = GrabScreen(*where);
                if (frames.size() < 50 && (frames.empty() || frames.back() != frame)) frames.push_back(frame);
            }
        };
        ASSERT_TRUE(WaitUntil(
            [&] {
                grabBalloon();
                return Descriptors(Images()).size() > n;
            },
            30000))
            << orvane.Stderr();
        const Dose dose = DoseOf(Descriptors(Images())[n]);
        for (const Dose& before : doses) EXPECT_NE(dose.Text(), before.Text()) << "a record of its own";
        doses.push_back(dose);
        references.push_back(Inside(ReferenceBalloon(BalloonText(dose))));
        RecordProperty("dose" + std::to_string(n + 1), dose.Text());

        // The balloon on the screen names this exposure's values: once it has painted
        // itself, it is the reference balloon of this dose, and none of the others.
        QImage shown;
        int difference = -1;
        const auto matches = [&](const QImage& frame) {
            const int d = Differing(Inside(frame), references[n]);
            if (difference < 0 || (d >= 0 && d < difference)) {
                shown = frame;
                difference = d;
            }
            return d >= 0 && d <= 8;
        };
        if (std::none_of(frames.begin(), frames.end(), matches))
            WaitUntil(
                [&] {
                    frames.clear();
                    grabBalloon();
                    return !frames.empty() && matches(frames.back());
                },
                5000);
        EXPECT_GE(difference, 0) << "balloon " << shown.width() << " x " << shown.height() << ", reference "
                                 << references[n].width() + 20 << " x " << references[n].height() + 34;
        EXPECT_LE(difference, 8) << dose.Text();
        for (std::size_t k = 0; k < n; ++k)
            EXPECT_GT(Differing(Inside(shown), references[k]), 40) << "shows exposure " << k + 1 << "'s dose";
        SaveScreenshot(shown, "dose-balloon.png");

        // The gauge carries this exposure's dose bar: it ends where its times put it.
        const int level = std::min(dose.energy, 2 * kThreshold);
        const GaugeLayout layout =
            LayoutGauge(gauge, cursor, level, 2 * kThreshold, true, KeptDose{dose.timeSet, dose.timeDone, 1});
        ASSERT_FALSE(layout.doseBar.isEmpty()) << dose.Text() << " energy " << dose.energy;
        const QPoint end(layout.doseBar.right(), layout.doseBar.center().y());
        QImage panel;
        const bool bar = WaitUntil(
            [&] {
                panel = GrabScreen(kWindow);
                return panel.pixel(end) == (kDoseBarColour | 0xFF000000u) &&
                       panel.pixel(end + QPoint(1, 0)) != (kDoseBarColour | 0xFF000000u);
            },
            5000);
        EXPECT_TRUE(bar) << "bar end " << end.x() << ": " << std::hex << panel.pixel(end) << " "
                         << panel.pixel(end + QPoint(1, 0));
        SaveScreenshot(panel, "dose-bar.png");
    }

    ASSERT_EQ(CloseRunning(orvane), std::optional<int>(0)) << orvane.Stderr();
}

} // namespace
} // namespace orvane::xtest
