// OrvaneScope on a real X server: it starts Orvane /oscillo on the simulated sensor
// beside it, plots the live photodiode stream, stops it with its Stop button (the
// acquisition program leaves) and saves the samples through its file dialog. With
// ORVANE_SCREENSHOT_DIR set, the streaming window is saved there as orvane-scope.png.
#include "support/xdg_world.h"
#include "ui_x/x_server.h"

#include "support/file_bytes.h"

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace orvane::xtest {
namespace {

namespace fs = std::filesystem;

constexpr QRgb kTrace = 0xFF3CE07A; // the plot's trace colour

int TracePixels(const QImage& shot) {
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) n += (shot.pixel(x, y) | 0xFF000000u) == kTrace;
    return n;
}

void PointAt(QPoint p) {
    Xdotool({"mousemove", std::to_string(p.x()), std::to_string(p.y())});
}

TEST(ScopeOnX, PlotsTheLiveStreamStopsTheProgramAndSavesCsv) {
    ASSERT_FALSE(Display().empty()) << "no X server";
    testing::TempDir root;
    const fs::path ini = orvane::testing::xdg::SettingsFile(root.path());
    fs::create_directories(ini.parent_path());
    testing::WriteFileBytes(ini, "[SIMULATOR]\r\nSensors=1\r\nSensor1ExposureDelay=-1\r\n");
    const fs::path images = root.path() / "images";
    const std::string number = std::to_string(800000 + ::getpid() % 100000);
    XProgram scope(root.path(), fs::path(ORVANE_BIN_DIR) / "OrvaneScope",
                   {number, "--", "/simulator", "/image_path", images.string()});
    ASSERT_TRUE(scope.Started());
    ASSERT_TRUE(WaitUntil([] { return !VisibleWindows("OrvaneScope").empty(); }, 20000)) << scope.Stderr();
    // Below the control window of the acquisition program (always on top, top centre).
    Xdotool({"search", "--onlyvisible", "--name", "^OrvaneScope$", "windowmove", "40", "140"});
    std::optional<QRect> window;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const auto windows = VisibleWindows("OrvaneScope");
            if (!windows.empty() && windows.front().topLeft() == QPoint(40, 140)) window = windows.front();
            return window.has_value();
        },
        5000));

    ASSERT_TRUE(
        WaitUntil([&] { return scope.Stderr().find("OrvaneScope: streaming") != std::string::npos; }, 30000))
        << scope.Stderr();
    // The trace fills the span on view, up to the right end of the plot.
    QImage shot;
    ASSERT_TRUE(WaitUntil(
        [&] {
            shot = GrabScreen(*window);
            return TracePixels(shot.copy(shot.width() * 9 / 10, 0, shot.width() / 10, shot.height())) > 50;
        },
        10000))
        << TracePixels(shot);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // a rate measured over a second
    shot = GrabScreen(*window);
    EXPECT_GT(TracePixels(shot), 1500);
    if (const char* folder = std::getenv("ORVANE_SCREENSHOT_DIR"))
        shot.save(QString::fromUtf8(folder) + "/orvane-scope.png");

    // Stop (its button, through its Alt+S mnemonic: the button's place depends on the
    // fonts of the machine): the program is answered -1 and leaves.
    PointAt(window->center());
    Xdotool({"click", "1"}); // on the plot: the viewer takes the keyboard
    Xdotool({"key", "alt+s"});
    EXPECT_TRUE(WaitUntil(
        [&] { return scope.Stderr().find("Orvane ended (exit code 0)") != std::string::npos; }, 30000))
        << scope.Stderr();
    const std::string said = scope.Stderr();
    const auto stopping = said.find("OrvaneScope: stopping");
    const auto left = said.find("OrvaneScope: the acquisition program has left");
    EXPECT_NE(stopping, std::string::npos) << said;
    EXPECT_NE(left, std::string::npos) << said;
    EXPECT_LT(stopping, left);

    // Save as CSV (Ctrl+S) through the file dialog, over the viewer's middle.
    const fs::path csv = root.path() / "stream.csv";
    PointAt(window->center());
    Xdotool({"key", "ctrl+s"});
    ASSERT_TRUE(WaitUntil([] { return !VisibleWindows("Save the samples").empty(); }, 10000))
        << scope.Stderr();
    PointAt(VisibleWindows("Save the samples").front().center());
    Xdotool({"key", "ctrl+a"});
    Xdotool({"type", "--delay", "20", csv.string()});
    Xdotool({"key", "Return"});
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(csv); }, 10000)) << scope.Stderr();
    const std::string text = testing::ReadFileBytes(csv);
    EXPECT_EQ(text.rfind("sample,level\n0,", 0), 0u);
    EXPECT_GT(std::count(text.begin(), text.end(), '\n'), 1000);

    // Ctrl+Q ends the viewer.
    PointAt(window->center());
    Xdotool({"click", "1"});
    Xdotool({"key", "ctrl+q"});
    EXPECT_EQ(scope.WaitForExit(15000), std::optional<int>(0)) << scope.Stderr();
}

} // namespace
} // namespace orvane::xtest
