// The programs in a Wayland session, on a weston of the test's own: with XWayland the
// windows run on its X display, where the preview stands exactly where it is put;
// without it they run natively and the acquisition program says once what that costs.
// Either way the control window, OrvaneRbld's preview and its orientation dialog appear.
#include "program/program_runner.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "ui_wayland/weston_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

namespace orvane::wltest {
namespace {
namespace fs = std::filesystem;

std::string Describe(const std::vector<QRect>& areas) {
    std::ostringstream out;
    for (const QRect& r : areas)
        out << r.x() << "," << r.y() << " " << r.width() << "x" << r.height() << "; ";
    return out.str();
}

// How many neutral grey values the pixels of `rect` show.
int GreyLevels(const QImage& shot, const QRect& rect) {
    bool seen[256] = {};
    int levels = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QRgb p = shot.pixel(x, y);
            if (qRed(p) != qGreen(p) || qGreen(p) != qBlue(p) || seen[qRed(p)]) continue;
            seen[qRed(p)] = true;
            ++levels;
        }
    return levels;
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class ProgramsUnderWeston : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        weston_.emplace(root_.path() / "weston", root_.path() / "run", Xwayland());
        std::string error;
        if (!weston_->Start(error)) GTEST_SKIP() << "no weston session to test in: " << error;
    }
    bool Xwayland() const { return GetParam(); }
    const char* Case() const { return Xwayland() ? "xwayland" : "native"; }

    // The environment of a program of the session: the test's world, the compositor's
    // socket, and the X display only where XWayland runs; no Qt platform named.
    testing::EnvChanges Session() const {
        testing::EnvChanges env = testing::WorldEnvironment(root_.path());
        env["QT_QPA_PLATFORM"] = std::nullopt;
        env["WAYLAND_DISPLAY"] = weston_->Socket();
        env["DISPLAY"] = Xwayland() ? std::optional<std::string>(weston_->XDisplay()) : std::nullopt;
        env["XDG_SESSION_TYPE"] = "wayland";
        return env;
    }

    // Takes screenshots until `found` accepts one (up to `deadlineMs`); the last one is
    // kept beside the test program for a look.
    template <class F> bool WaitForScreen(const std::string& name, F found, int deadlineMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
        QImage shot;
        bool ok = false;
        while (!ok && std::chrono::steady_clock::now() < end) {
            shot = weston_->Screenshot();
            ok = !shot.isNull() && found(shot);
            if (!ok) std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        if (!shot.isNull())
            shot.save(QString::fromStdString(std::string("ui_wayland_") + Case() + "_" + name + ".png"));
        return ok;
    }

    testing::TempDir root_;
    std::optional<WestonSession> weston_;
};

TEST_P(ProgramsUnderWeston, TheControlWindowAndTheRebuildPreviewAppear) {
    const fs::path ini = root_.path() / "data" / "Orvane" / "Orvane.INI";
    fs::create_directories(ini.parent_path());
    testing::WriteFileBytes(ini, "[SIMULATOR]\r\nSensors=1\r\nSensor1ExposureDelay=3000\r\n");
    const fs::path images = root_.path() / "images";
    testing::BackgroundProgram orvane(root_.path(), testing::OrvaneProgram(),
                                      {"/simulator", "/image_path", images.string()}, true, Session());
    ASSERT_TRUE(orvane.Started());

    // The control window: its panel, half size (222 x 60), on the screen.
    std::vector<QRect> areas;
    const auto isControlWindow = [](const QRect& r) {
        return r.width() >= 222 && r.width() <= 226 && r.height() >= 60 && r.height() <= 64;
    };
    ASSERT_TRUE(WaitForScreen(
        "window",
        [&](const QImage& shot) {
            areas = Areas(shot, &WindowPixel, 2000);
            return std::any_of(areas.begin(), areas.end(), isControlWindow);
        },
        60000))
        << Describe(areas) << orvane.Stderr();
    if (Xwayland()) {
        const std::vector<QRect> windows = weston_->XWindows("Orvane");
        EXPECT_TRUE(std::any_of(windows.begin(), windows.end(), [](const QRect& r) {
            return r.size() == QSize(222, 60);
        })) << Describe(windows);
    }

    // OrvaneRbld's preview of the first acquisition: the radiograph, 128 pixels wide. It
    // stands from before that acquisition is published until 5 seconds after, so when it
    // is first seen at most that one acquisition is published.
    std::vector<QRect> pictures;
    std::size_t published = 0;
    const auto isPreview = [](const QRect& r) {
        return r.width() >= 110 && r.width() <= 128 && r.height() >= 150 && r.height() <= 192;
    };
    ASSERT_TRUE(WaitForScreen(
        "preview",
        [&](const QImage& shot) {
            pictures = Areas(shot, &RadiographPixel, 4000);
            if (!std::any_of(pictures.begin(), pictures.end(), isPreview)) return false;
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(images, ec))
                published += entry.path().extension() == ".NFO";
            return true;
        },
        60000))
        << Describe(pictures) << orvane.Stderr();
    EXPECT_LE(published, 1u);
    if (Xwayland()) {
        // On X it stands exactly where OrvaneRbld put it.
        const std::vector<QRect> windows = weston_->XWindows("OrvaneRbld preview");
        ASSERT_FALSE(windows.empty());
        const QRect shown = *std::find_if(pictures.begin(), pictures.end(), isPreview);
        EXPECT_TRUE(
            std::any_of(windows.begin(), windows.end(), [&](const QRect& w) { return w.contains(shown); }))
            << Describe(windows) << " / " << Describe({shown});
    }

    // What native Wayland costs is said once, on stderr and in the application log.
    const std::string notice = "cannot stay on top";
    std::string log;
    for (const auto& entry : fs::recursive_directory_iterator(root_.path()))
        if (entry.path().filename() == "LogDK2.Log") log += testing::ReadFileBytes(entry.path());
    EXPECT_EQ(Count(orvane.Stderr(), notice), Xwayland() ? 0u : 1u) << orvane.Stderr();
    EXPECT_EQ(Count(log, notice), Xwayland() ? 0u : 1u) << log;
    orvane.KillGroup();
}

TEST_P(ProgramsUnderWeston, TheOrientationDialogAppears) {
    // A small acquisition handed over as the acquisition program does: a 16-bit ramp
    // and its descriptor.
    const int width = 160, height = 240;
    std::string samples;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int v = 2000 + (x + y) * 40;
            samples.push_back(static_cast<char>(v & 0xff));
            samples.push_back(static_cast<char>(v >> 8));
        }
    const fs::path folder = root_.path() / "images";
    fs::create_directories(folder);
    testing::WriteFileBytes(folder / "LAS1.TMP", samples);
    const fs::path descriptor = folder / "LAS1.NFOT";
    testing::WriteFileBytes(descriptor, "[ACQUISITION]\r\nFile16=" + (folder / "LAS1.TMP").string() +
                                            "\r\nWidth=" + std::to_string(width) +
                                            "\r\nHeight=" + std::to_string(height) + "\r\n");
    testing::BackgroundProgram rebuild(root_.path(), fs::path(ORVANE_BIN_DIR) / "OrvaneRbld",
                                       {"/rf", "/PW", "/N:" + descriptor.string(), "/Tx:640", "/Ty:200"},
                                       true, Session());
    ASSERT_TRUE(rebuild.Started());

    // The dialog: a window of some 480 x 400 pixels showing the ramp (its many grey levels).
    std::vector<QRect> windows;
    int levels = 0;
    ASSERT_TRUE(WaitForScreen(
        "dialog",
        [&](const QImage& shot) {
            windows = Areas(shot, &WindowPixel, 20000);
            for (const QRect& w : windows) {
                if (w.width() < 300 || w.height() < 300) continue;
                levels = GreyLevels(shot, w);
                if (levels >= 100) return true;
            }
            return false;
        },
        60000))
        << Describe(windows) << " grey levels " << levels << rebuild.Stderr();
    // It waits for its user: nothing is published meanwhile.
    EXPECT_TRUE(fs::exists(descriptor));
    rebuild.KillGroup();
}

INSTANTIATE_TEST_SUITE_P(Sessions, ProgramsUnderWeston, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "WithXwayland" : "NativeOnly"; });

} // namespace
} // namespace orvane::wltest
