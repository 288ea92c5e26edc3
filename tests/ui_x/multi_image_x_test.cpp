// The TWAIN multi-image list of the real program on a real X server: Orvane /simulator
// /twain with [TWAIN] AcqMultiImages=1 lists the acquisitions of its image folder; the
// ones the simulated sensor makes while it runs show up in the list and in the preview,
// and a click on OK ends the run. With ORVANE_SCREENSHOT_DIR set, the window is saved
// there as multi-image-list.png.
#include "support/xdg_world.h"
#include "ui_x/x_server.h"

#include "imaging/skin_region.h"
#include "support/file_bytes.h"
#include "ui/acquisition_folder.h"
#include "ui/skin_store.h"
#include "ui/window_geometry.h"

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace orvane::xtest {
namespace {

namespace fs = std::filesystem;

std::size_t Descriptors(const fs::path& folder) {
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().extension() == ".NFO") ++n;
    return n;
}

// The spread of grey levels in `area` of `image`: a picture shows, a bare frame does not.
int Spread(const QImage& image, const QRect& area) {
    int low = 255, high = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2) {
            if (!image.rect().contains(x, y)) continue;
            const int g = qGray(image.pixel(x, y));
            low = std::min(low, g);
            high = std::max(high, g);
        }
    return high - low;
}

class MultiImageOnX : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(Display().empty()) << "no X server";
        fs::create_directories(images_);
        fs::create_directories(ini_.parent_path());
        testing::WriteFileBytes(ini_, "[SIMULATOR]\r\nSensors=1\r\nSensor1ExposureDelay=1500\r\n"
                                      "[TWAIN]\r\nAcqMultiImages=1\r\n");
    }

    // The control window with its extension (panel and extension: 444 x 480).
    std::optional<QRect> ListWindow() const {
        std::optional<QRect> found;
        WaitUntil(
            [&] {
                for (const QRect& w : VisibleWindows("Orvane"))
                    if (w.width() >= 333 && std::abs(w.height() - w.width() * 480 / 444) <= 1) found = w;
                return found.has_value();
            },
            20000);
        return found;
    }

    static QRect Mapped(const char* layer, int width) {
        PanelGeometry g;
        g.twain = g.multiImage = true;
        return MapTwainRect(RegionFromAlpha(LoadBuiltInSkinLayer(layer).get()), g, width);
    }

    testing::TempDir root_;
    fs::path images_ = root_.path() / "images";
    fs::path ini_ = orvane::testing::xdg::SettingsFile(root_.path());
};

TEST_F(MultiImageOnX, NewAcquisitionsShowUpAndOkEndsTheRun) {
    // One acquisition is there before the run.
    testing::AddAcquisition(images_, "EARLIER", QSize(1000, 1500), 160, 3600);
    XProgram orvane(root_.path(), fs::path(ORVANE_BIN_DIR) / "Orvane",
                    {"/simulator", "/twain", "/image_path", images_.string()});
    ASSERT_TRUE(orvane.Started());
    const auto window = ListWindow();
    ASSERT_TRUE(window.has_value()) << orvane.Stderr();
    // The smallest multi-image window, centred at the top of the screen.
    EXPECT_EQ(window->size(), QSize(333, 360));

    const QRect list = Mapped(skin::kTwainList, window->width());
    const QRect preview = Mapped(skin::kTwainPreview, window->width()).adjusted(6, 6, -6, -6);
    const QRect count = Mapped(skin::kTwainCount, window->width());
    const int itemHeight = list.height() / 3;
    // The item `row` of the list (while the list does not scroll) in window coordinates.
    const auto item = [&](int row) {
        return QRect(list.x() + 8, list.y() + row * itemHeight + 8, list.width() / 2, itemHeight - 16);
    };

    // The earlier acquisition is listed and previewed at once.
    ASSERT_TRUE(WaitUntil([&] { return Spread(GrabScreen(*window), item(0)) > 30; }, 10000));
    const QImage first = GrabScreen(*window);
    EXPECT_GT(Spread(first, preview), 30);
    EXPECT_LT(Spread(first, item(1)), 10); // nothing below it yet
    const QImage countOfOne = first.copy(count);

    // Two new acquisitions from the simulator: published, then listed within the poll.
    ASSERT_TRUE(WaitUntil([&] { return Descriptors(images_) >= 3; }, 60000)) << orvane.Stderr();
    ASSERT_TRUE(WaitUntil(
        [&] {
            const QImage shot = GrabScreen(*window);
            return Spread(shot, item(1)) > 30 && Spread(shot, item(2)) > 30;
        },
        12000))
        << orvane.Stderr();
    const QImage later = GrabScreen(*window);
    EXPECT_NE(later.copy(count), countOfOne);

    // Sized up, the list is laid out again over its box: still three entries in view.
    Xdotool({"search", "--onlyvisible", "--name", "^Orvane$", "windowsize", "444", "480"});
    std::optional<QRect> larger;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const QRect& w : VisibleWindows("Orvane"))
                if (w.size() == QSize(444, 480)) larger = w;
            return larger.has_value();
        },
        5000));
    const QRect largerList = Mapped(skin::kTwainList, larger->width());
    const int largerItem = largerList.height() / 3;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const QImage shot = GrabScreen(*larger);
            for (int row = 0; row < 3; ++row)
                if (Spread(shot, QRect(largerList.x() + 8, largerList.y() + row * largerItem + 8,
                                       largerList.width() / 2, largerItem - 16)) <= 30)
                    return false;
            return true;
        },
        5000));
    // The picture is taken once no preview of an acquisition begun before the resize
    // covers the window (they stand under the smaller window's bottom centre, over the
    // right end of the count box; later ones stand under the larger window).
    if (const char* folder = std::getenv("ORVANE_SCREENSHOT_DIR")) {
        const QRect countRight = Mapped(skin::kTwainCount, larger->width()).adjusted(96, 6, -4, -6);
        QImage clean;
        WaitUntil(
            [&] {
                clean = GrabScreen(*larger);
                return Spread(clean, countRight) < 20;
            },
            10000);
        clean.save(QString::fromUtf8(folder) + "/multi-image-list.png");
    }

    // OK (button 1006 over its image) ends the run in an orderly way.
    const QPoint ok = larger->topLeft() + Mapped(skin::kTwainOk, larger->width()).center();
    Xdotool({"mousemove", std::to_string(ok.x()), std::to_string(ok.y())});
    Xdotool({"click", "1"});
    EXPECT_EQ(orvane.WaitForExit(30000), std::optional<int>(0)) << orvane.Stderr();
    EXPECT_TRUE(VisibleWindows("Orvane").empty());
}

} // namespace
} // namespace orvane::xtest
