/*
 * Gives the test program a private Xvfb before its tests run and connects a QApplication to it;
 * programs under test and xdotool run as child processes on the same display. The display string
 * that the server reports is stored in g_display, which the free functions read, so they are of
 * use only after the environment's SetUp has succeeded. Pixels come from the in-process
 * QApplication, while window ids and geometry are parsed from what xdotool prints. At the end the
 * QApplication goes first, then the server is stopped and reaped.
 */
#include "ui_x/x_server.h"

#include "program/program_runner.h"
#include "support/xdotool_geometry.h"

#include <QApplication>
#include <QPixmap>
#include <QScreen>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace orvane::xtest {

namespace {

std::string g_display;

// Runs the X server and the grabbing application for the whole test program.
class XEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        std::string error;
        if (!server_.Start(error)) {
            GTEST_FAIL() << "cannot start Xvfb (package xvfb): " << error;
            return;
        }
        g_display = server_.Display();
        // Both variables must be set before the QApplication is constructed, because its
        // constructor picks the platform plugin and connects to the display.
        qputenv("DISPLAY", QByteArray::fromStdString(g_display));
        qputenv("QT_QPA_PLATFORM", "xcb");
        argv_[0] = name_.data();
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override {
        // The application has to close its X connection while the server still runs.
        app_.reset();
        server_.Stop();
    }

private:
    XServer server_;
    // QApplication keeps referring to argc and argv for its whole life, so they are members
    // declared before app_ and outlive it.
    std::string name_ = "ui_x_tests";
    int argc_ = 1;
    char* argv_[2] = {nullptr, nullptr};
    std::unique_ptr<QApplication> app_;
};

// Registered during static initialisation, before main runs the tests. GoogleTest owns the object
// and deletes it.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new XEnvironment);

} // namespace

bool XServer::Start(std::string& error) {
    // Xvfb chooses a free display itself and tells its number through a pipe, so test
    // programs that start at the same time never share one server.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = "no pipe";
        return false;
    }
    std::vector<std::string> args = {"/usr/bin/Xvfb", "-displayfd", "3",  "-screen", "0",
                                     "1280x1024x24",  "-nolisten",  "tcp"};
    std::vector<char*> argv = testing::PointerVector(args);
    std::vector<std::string> envStrings = testing::ChildEnvironment({});
    std::vector<char*> envp = testing::PointerVector(envStrings);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The child gets the write end as descriptor 3, the number passed to -displayfd above.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    const int rc = posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        pid_ = -1;
        error = "cannot run /usr/bin/Xvfb";
        return false;
    }
    // The number arrives as a line once the server accepts connections.
    std::string number;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
        pollfd p{fds[0], POLLIN, 0};
        // The wait is cut into slices of 100 ms so that the deadline is checked again; a time-out
        // and an interrupted poll both just go round once more.
        if (::poll(&p, 1, 100) <= 0) continue;
        char buffer[32];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        // Zero means that the server closed the pipe, for example by exiting early. It shows up
        // here only because the parent has closed its own copy of the write end.
        if (n <= 0) break;
        number.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        // The server did start, so it is ended and reaped before the failure is reported.
        Stop();
        error = "Xvfb told no display number";
        return false;
    }
    // The line "99\n" becomes the display ":99".
    display_ = ":" + number.substr(0, number.find('\n'));
    return true;
}

void XServer::Stop() {
    // Makes a second call harmless, as when the destructor follows TearDown. It also keeps kill
    // away from -1, which would signal every process it may reach.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

const std::string& Display() {
    return g_display;
}

QImage GrabScreen(const QRect& rect) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    // Window 0 stands for the whole screen, so the rectangle is in screen coordinates. The fixed
    // format lets callers read pixels alike whatever the screen's depth.
    return screen->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

std::string Xdotool(const std::vector<std::string>& args) {
    return testing::RunProcess("/usr/bin/xdotool", args, {{"DISPLAY", g_display}}).out;
}

std::vector<std::string> VisibleWindowIds(const std::string& title) {
    std::vector<std::string> out;
    // xdotool takes the name as a regular expression: the anchors rule out longer titles, and
    // special characters in the title keep their pattern meaning.
    std::istringstream ids(Xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"}));
    std::string id;
    while (ids >> id) out.push_back(id);
    return out;
}

std::optional<QRect> WindowGeometry(const std::string& id) {
    return testing::ParseXdotoolGeometry(Xdotool({"getwindowgeometry", "--shell", id}));
}

std::vector<QRect> VisibleWindows(const std::string& title) {
    std::vector<QRect> windows;
    // A window can close between the search and the query; it is then left out.
    for (const std::string& id : VisibleWindowIds(title))
        if (const auto geometry = WindowGeometry(id)) windows.push_back(*geometry);
    return windows;
}

testing::EnvChanges WorldOnDisplay(const std::filesystem::path& root) {
    testing::EnvChanges env = testing::WorldEnvironment(root);
    env["QT_QPA_PLATFORM"] = std::nullopt;
    env["DISPLAY"] = g_display;
    return env;
}

XProgram::XProgram(const std::filesystem::path& root, const std::filesystem::path& program,
                   const std::vector<std::string>& args) {
    // Numbers the stderr files across all objects, so two programs under one root write to
    // stderr-x-0.txt and stderr-x-1.txt.
    static int counter = 0;
    errPath_ = root / ("stderr-x-" + std::to_string(counter++) + ".txt");
    std::vector<std::string> envStrings = testing::ChildEnvironment(WorldOnDisplay(root));
    std::vector<char*> envp = testing::PointerVector(envStrings);
    std::vector<std::string> argStrings = testing::ArgumentStrings(program, args);
    std::vector<char*> argv = testing::PointerVector(argStrings);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // posix_spawn returns an error number, and the pid is unspecified after a failure, so it is
    // set back to the -1 that Started() tests for.
    if (posix_spawn(&pid_, argStrings[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

XProgram::~XProgram() {
    // With an exit code present the child is already reaped and its pid may belong to another
    // process, so it must not be signalled.
    if (pid_ > 0 && !exitCode_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

std::string XProgram::Stderr() const {
    return testing::ReadFileBytes(errPath_);
}

std::optional<int> XProgram::WaitForExit(int deadlineMs) {
    // A child can be reaped only once, so later calls return the stored code.
    if (exitCode_ || pid_ <= 0) return exitCode_;
    // The first check comes before any sleep: a deadline of 0 still checks once, and 100 checks
    // six times, at 0, 20, 40, 60, 80 and 100.
    for (int waited = 0; waited <= deadlineMs; waited += 20) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // Death by a signal is reported as in a shell: SIGKILL, 9, gives 137.
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exitCode_;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

} // namespace orvane::xtest
