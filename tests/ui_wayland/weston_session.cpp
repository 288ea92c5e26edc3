/*
 * Runs a private weston as a child process and looks at it from outside, through screenshots and
 * xdotool. Start writes the configuration, spawns the compositor in a process group of its own and
 * polls until the desktop is drawn; the destructor ends that group. The process id, the socket
 * name and the X display name are the state the methods share, so screenshots and window queries
 * need a successful Start first. The free functions at the end turn a screenshot into boxes of
 * connected pixels, chosen by a colour test.
 */
#include "ui_wayland/weston_session.h"

#include "support/file_bytes.h"
#include "support/process_runner.h"
#include "support/xdotool_geometry.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <queue>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace orvane::wltest {
namespace fs = std::filesystem;
namespace {

// Also reaps the child: waitpid gives 0 while it runs and its pid once it has ended. A later call
// for the same pid gives -1 and so false, which is why callers must act on the first true.
bool Exited(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

// Asks every 100 ms and once more after the deadline, so `done` runs at least once. The time
// `done` itself takes is not cut short, and a wait can therefore exceed the limit.
template <class F> bool PollUntil(F done, int deadlineMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return done();
}

} // namespace

// The test's own pid in the socket name keeps test processes running side by side apart.
WestonSession::WestonSession(fs::path folder, fs::path runtimeDir, bool xwayland)
    : folder_(std::move(folder)), runtimeDir_(std::move(runtimeDir)), xwayland_(xwayland),
      socket_("orvane-weston-" + std::to_string(::getpid())) {}

WestonSession::~WestonSession() {
    // -1 means there is nothing to end: never spawned, or already reaped by Start. Going on would
    // be harmful, since kill with -1 signals every process the user may signal.
    if (pid_ <= 0) return;
    // An orderly end first, so that XWayland takes its display's socket and lock along.
    ::kill(pid_, SIGTERM);
    if (!PollUntil([&] { return Exited(pid_); }, 10000)) {
        ::kill(-pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    ::kill(-pid_, SIGKILL); // whatever it started and left
}

bool WestonSession::Start(std::string& error) {
    if (::access("/usr/bin/weston", X_OK) != 0) {
        error = "weston is not installed (Debian packages weston and xwayland)";
        return false;
    }
    fs::create_directories(folder_ / "shots");
    // The runtime folder must be open to its owner alone, hence the mode 0700 set next.
    fs::create_directories(runtimeDir_);
    ::chmod(runtimeDir_.c_str(), 0700);
    const fs::path ini = folder_ / "weston.ini";
    char colour[16];
    std::snprintf(colour, sizeof colour, "0x%08x", kBackground);
    testing::WriteFileBytes(ini,
                            std::string("[core]\nidle-time=0\n[shell]\npanel-position=none\nlocking=false\n"
                                        "background-color=") +
                                colour + "\n");
    std::vector<std::string> args = {"/usr/bin/weston",
                                     "--backend=headless-backend.so",
                                     "--use-pixman",
                                     "--width=1280",
                                     "--height=1024",
                                     "--socket=" + socket_,
                                     "--config=" + ini.string(),
                                     "--idle-time=0",
                                     "--debug",
                                     "--log=" + (folder_ / "weston.log").string()};
    if (xwayland_) args.push_back("--xwayland");
    std::vector<char*> argv = testing::PointerVector(args);
    std::vector<std::string> envStrings =
        testing::ChildEnvironment({{"XDG_RUNTIME_DIR", runtimeDir_.string()},
                                   {"HOME", folder_.string()},
                                   {"DISPLAY", std::nullopt},
                                   {"WAYLAND_DISPLAY", std::nullopt},
                                   {"WAYLAND_SOCKET", std::nullopt},
                                   {"XDG_CONFIG_HOME", std::nullopt}});
    std::vector<char*> envp = testing::PointerVector(envStrings);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Kept apart from weston's own log file; Log() joins the two, so an error printed before that
    // log is opened still reaches the failure message.
    posix_spawn_file_actions_addopen(&actions, 2, (folder_ / "weston.err").c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Group 0 makes the child the leader of a new group whose id is its pid. The destructor relies
    // on this when it signals -pid_ to reach XWayland and other children.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    const int rc = posix_spawn(&pid_, args[0].c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number. After a failure the pid holds nothing usable, so it is
    // reset for the destructor.
    if (rc != 0) {
        pid_ = -1;
        error = "cannot run /usr/bin/weston";
        return false;
    }
    // Up once its desktop is drawn: a screenshot shows the background colour.
    bool gone = false;
    // An early exit also ends the wait with true, so `up` alone does not mean success; `gone`
    // tells the two apart.
    const bool up = PollUntil(
        [&] {
            if (Exited(pid_)) {
                gone = true;
                return true;
            }
            if (!fs::exists(runtimeDir_ / socket_)) return false;
            const QImage shot = Screenshot();
            // Samples the middle of the bottom row and masks the alpha away, comparing only
            // 0x204060.
            return !shot.isNull() &&
                   (shot.pixel(shot.width() / 2, shot.height() - 1) & 0xffffff) == (kBackground & 0xffffff);
        },
        60000);
    if (gone || !up) {
        // The child was reaped while polling, and its pid may be reused, so it must not be
        // signalled later. After a mere timeout the pid stays, and the destructor ends the
        // process.
        if (gone) pid_ = -1;
        error = std::string(gone ? "weston ended at its start" : "weston showed no desktop in 60 s") +
                "; its log:\n" + Log();
        return false;
    }
    if (xwayland_) {
        const std::string listening = "xserver listening on display :";
        PollUntil(
            [&] {
                const std::string log = Log();
                const auto at = log.find(listening);
                if (at == std::string::npos) return false;
                // Starts at the colon that closes the searched text: "display :1" followed by a
                // line end gives ":1". A number with nothing after it is not taken yet, because
                // the log may still be in the middle of writing it.
                const auto from = at + listening.size() - 1;
                const auto to = log.find_first_not_of("0123456789", from + 1);
                if (to == std::string::npos || to == from + 1) return false;
                xDisplay_ = log.substr(from, to - from);
                return true;
            },
            30000);
        // The result of the wait is not needed: the name is filled in only when the line was
        // found.
        if (xDisplay_.empty()) {
            error = "weston started without XWayland; its log:\n" + Log();
            return false;
        }
    }
    return true;
}

std::string WestonSession::Log() const {
    return testing::ReadFileBytes(folder_ / "weston.log") + testing::ReadFileBytes(folder_ / "weston.err");
}

// Empties the folder first, so that whatever image is found afterwards comes from this run and its
// file name need not be known. Calls must not overlap, as they share that folder.
QImage WestonSession::Screenshot() const {
    const fs::path shots = folder_ / "shots";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(shots, ec)) fs::remove(entry.path(), ec);
    const testing::ProcessResult run = testing::RunProcess(
        "/usr/bin/weston-screenshooter", {},
        {{"XDG_RUNTIME_DIR", runtimeDir_.string()}, {"WAYLAND_DISPLAY", socket_}, {"DISPLAY", std::nullopt}},
        shots);
    if (run.exitCode != 0) return {};
    for (const auto& entry : fs::directory_iterator(shots, ec)) {
        QImage shot(QString::fromStdString(entry.path().string()));
        if (!shot.isNull()) return shot.convertToFormat(QImage::Format_RGB32);
    }
    return {};
}

std::vector<QRect> WestonSession::XWindows(const std::string& title) const {
    std::vector<QRect> windows;
    if (xDisplay_.empty()) return windows;
    const testing::EnvChanges env = {{"DISPLAY", xDisplay_}};
    // The title is placed in an anchored regular expression: the anchors exclude longer titles,
    // and special characters in it act as a pattern.
    std::istringstream ids(
        testing::RunProcess("/usr/bin/xdotool", {"search", "--onlyvisible", "--name", "^" + title + "$"}, env)
            .out);
    std::string id;
    while (ids >> id) {
        if (const auto geometry = testing::ParseXdotoolGeometry(
                testing::RunProcess("/usr/bin/xdotool", {"getwindowgeometry", "--shell", id}, env).out))
            windows.push_back(*geometry);
    }
    return windows;
}

// Flood fill from each accepted pixel not yet seen, in row order, with a queue instead of
// recursion so that large areas cannot exhaust the stack.
std::vector<QRect> Areas(const QImage& shot, bool (*part)(QRgb), int minPixels) {
    std::vector<QRect> areas;
    if (shot.isNull()) return areas;
    const int w = shot.width(), h = shot.height();
    std::vector<char> seen(static_cast<std::size_t>(w) * h, 0);
    for (int y0 = 0; y0 < h; ++y0) {
        for (int x0 = 0; x0 < w; ++x0) {
            if (seen[y0 * w + x0] || !part(shot.pixel(x0, y0))) continue;
            QRect box(x0, y0, 1, 1);
            int count = 0;
            std::queue<QPoint> todo;
            todo.push({x0, y0});
            seen[y0 * w + x0] = 1;
            while (!todo.empty()) {
                const QPoint p = todo.front();
                todo.pop();
                ++count;
                box = box.united(QRect(p, QSize(1, 1)));
                // Four neighbours only: areas touching just at a corner stay separate.
                for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                    const QPoint q = p + d;
                    if (q.x() < 0 || q.y() < 0 || q.x() >= w || q.y() >= h || seen[q.y() * w + q.x()])
                        continue;
                    if (!part(shot.pixel(q))) continue;
                    // Marked when queued, not when taken out, so a pixel reached from two sides is
                    // counted once.
                    seen[q.y() * w + q.x()] = 1;
                    todo.push(q);
                }
            }
            // Counts the area's own pixels, not those of its box, and the limit is exclusive: with
            // 2000, an area needs 2001.
            if (count > minPixels) areas.push_back(box);
        }
    }
    return areas;
}

bool WindowPixel(QRgb pixel) {
    // The desktop and its shadowed parts keep its blue cast (blue > green > red).
    const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
    // The background (32, 64, 96) has equal steps of 32 and passes; at half brightness (16, 32,
    // 48) it still does. Near black, as (4, 8, 12), blue exceeds red by only 8, so the pixel
    // counts as a window's.
    const bool desktopLike = b - r > 10 && g > r && b > g && std::abs((g - r) - (b - g)) <= 6;
    return !desktopLike;
}

bool RadiographPixel(QRgb pixel) {
    const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
    // The tolerance of 3 lets slightly uneven greys such as (200, 202, 199) through. There is no
    // upper limit, so white is accepted too.
    return r >= 70 && std::abs(r - g) <= 3 && std::abs(g - b) <= 3;
}

} // namespace orvane::wltest
