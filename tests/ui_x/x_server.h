#pragma once
// A real X server for the whole test program: an Xvfb of its own on a free display
// number, a QApplication on it (xcb) to grab the screen's pixels with and to show
// reference widgets, and the programs under test started with DISPLAY pointing at it.
// xdotool finds windows and moves the pointer, through the X server, as a user would.
#include "support/process_runner.h"
#include "support/temp_dir.h"

#include <QImage>
#include <QRect>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvane::xtest {

class XServer {
public:
    // Starts Xvfb (1280 x 1024, 24 bits, no TCP) on a display it finds free.
    // False with `error` set when it cannot.
    bool Start(std::string& error);
    void Stop();
    ~XServer() { Stop(); }
    const std::string& Display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Polls `done` every 50 ms until it holds or `deadlineMs` have passed; whether it holds.
template <class F> bool WaitUntil(F done, int deadlineMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

// The display of the suite's X server (":N").
const std::string& Display();

// The screen's pixels in `rect` (screen coordinates), as the X server has them.
QImage GrabScreen(const QRect& rect);

// Runs xdotool with `args` on the suite's display; its standard output.
std::string Xdotool(const std::vector<std::string>& args);

// The visible top-level windows named exactly `title`, with their geometry.
std::vector<QRect> VisibleWindows(const std::string& title);
// Their X window ids, and the geometry of one (none when it has gone).
std::vector<std::string> VisibleWindowIds(const std::string& title);
std::optional<QRect> WindowGeometry(const std::string& id);

// A program started in the background on the suite's display, in the world of `root`
// (HOME, XDG_DATA_HOME, XDG_DOCUMENTS_DIR and XDG_RUNTIME_DIR inside it); killed when
// the object goes and it still runs.
class XProgram {
public:
    XProgram(const std::filesystem::path& root, const std::filesystem::path& program,
             const std::vector<std::string>& args);
    ~XProgram();
    XProgram(const XProgram&) = delete;
    XProgram& operator=(const XProgram&) = delete;
    bool Started() const { return pid_ > 0; }
    std::string Stderr() const;
    // The exit code once it has ended (up to `deadlineMs`), or none.
    std::optional<int> WaitForExit(int deadlineMs);

private:
    std::filesystem::path errPath_;
    pid_t pid_ = -1;
    std::optional<int> exitCode_;
};

// The environment of a program in the world of `root` on the suite's display.
testing::EnvChanges WorldOnDisplay(const std::filesystem::path& root);

} // namespace orvane::xtest
