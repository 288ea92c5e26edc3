// The control window's costs.
//
//   BM_PaintLargest   one paint of the window at its largest size (2 x unit size,
//                     444 x 120): every layer composed at layer resolution, the lamps,
//                     the gauge with dose bar and cursor, the "Demo Mode" overlay.
//   BM_WaitingCpu     the built program in window mode (offscreen) on the simulator,
//                     armed and waiting for an exposure that never comes: the share of
//                     one core it uses over 10 s (counter cpu_percent).
//   BM_XSoak          the built program in window mode on an Xvfb of its own, 100
//                     acquisitions from the simulator: every one published; resident
//                     memory and open file descriptors after the 10th and the 100th.
//
// HOME and the XDG folders point into temporary folders.
#include "config/parameters.h"
#include "config/settings_keys.h"
#include "platform/known_folders.h"
#include "ui/main_window.h"
#include "ui/skin_store.h"

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The folder is fixed at compile time, so the benchmarks run the program from there whatever the
// working directory.
fs::path Bin(const char* name) {
    return fs::path(ORVANE_BIN_DIR) / name;
}

// A program started with `env` added to this environment; killed at the end.
class Child {
public:
    // Merges the environments by hand because posix_spawn takes one complete list. `env` wins over
    // an inherited entry of the same name: the names are compared up to and including '=', so
    // HOME=/tmp/x replaces HOME=/home/u but leaves HOMEPAGE=... alone.
    Child(std::vector<std::string> args, const std::vector<std::string>& env) {
        std::vector<std::string> all;
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            bool replaced = false;
            for (const std::string& mine : env)
                if (entry.substr(0, entry.find('=') + 1) == mine.substr(0, mine.find('=') + 1))
                    replaced = true;
            if (!replaced) all.push_back(entry);
        }
        all.insert(all.end(), env.begin(), env.end());
        // These arrays hold pointers into `args` and `all`, so neither vector may change between
        // here and the spawn. Both arrays must end with a null pointer.
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : all) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // args[0] has to be a path, since posix_spawn does not search PATH. After a failure the
        // pid's content is unspecified, so it is set back to -1 for the destructor to recognise.
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        // Without this guard a failed start would reach kill(-1, ...), which signals every process
        // this user may signal.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        // waitpid returns 0 while the child still runs, so it gets up to 100 x 20 ms = 2 s to end
        // by itself before SIGKILL.
        for (int i = 0; i < 100 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    }
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// User + system CPU time of a process, in seconds.
double CpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The second field is the program's name in parentheses and may itself contain blanks or ')';
    // only the last ')' ends it for certain.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    // Skipping ") " leaves the text at field 3, hence the start value. Fields 14 and 15 are user
    // and system time, summed over the threads of the process.
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) stime = std::stoll(field);
    }
    // The fields count clock ticks: at 100 ticks a second, 230 + 20 ticks give 2.5 s.
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

// Returns 0 when the process is gone or its status has no VmRSS line. The 6 skipped characters are
// "VmRSS:"; atol passes over the blanks and stops before "kB".
long ResidentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// Each entry of the process's fd folder is one open descriptor. Errors end the count instead of
// throwing, so a process that is gone gives 0.
long OpenFiles(pid_t pid) {
    std::error_code ec;
    long n = 0;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
         !ec && it != fs::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

// Counts the descriptors directly in the folder, with the extension in capitals. The folder may
// not exist yet while the program starts; that counts as 0.
std::size_t Published(const fs::path& images) {
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator(images, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        if (it->path().extension() == ".NFO") ++n;
    return n;
}

// A world for the program: settings with the simulator's section.
std::vector<std::string> World(const QTemporaryDir& dir, const std::string& simulator) {
    // The returned entries point below `dir`, so the caller must keep it alive until the child has
    // ended.
    const std::string root = dir.path().toStdString();
    fs::create_directories(root + "/data/Orvane");
    fs::create_directories(root + "/run");
    ::chmod((root + "/run").c_str(), 0700);
    // The temporary stream is closed at the end of this statement, so the settings are in the file
    // before a child can start.
    std::ofstream(root + "/data/Orvane/Orvane.INI") << "[SIMULATOR]\r\n" << simulator;
    return {"HOME=" + root, "XDG_DATA_HOME=" + root + "/data", "XDG_DOCUMENTS_DIR=" + root + "/docs",
            "XDG_RUNTIME_DIR=" + root + "/run"};
}

void BM_PaintLargest(benchmark::State& state) {
    QTemporaryDir world;
    // Unlike the other two benchmarks this one runs the window in its own process, so the
    // variables are changed here, before the objects below are made.
    const std::string root = world.path().toStdString();
    ::setenv("HOME", root.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    ::setenv("XDG_DOCUMENTS_DIR", (root + "/docs").c_str(), 1);
    orvane::known_folders::OverrideProgramPath(Bin("Orvane"));
    orvane::ParametersScope parameters;
    orvane::InstalledSkinStore skins;
    orvane::ControlWindowParts parts;
    parts.startCycle = false;
    parts.watchDeviceChanges = false;
    parts.rightButtonHeld = [] { return false; };
    orvane::COrvaneDlg window(parts);
    window.show();
    // The resize follows show() so that the window is measured at this size whatever size it
    // opened with.
    window.resize(444, 120);
    // A reference into the window: the values set below are what the next paint reads.
    orvane::DisplayState& d = window.Display();
    d.LedGreen = d.LedYellow = d.LedBlue = d.LedRed = true;
    d.SensorChoice = 0;
    d.InsideFlags = {true, false};
    d.ExposureLevel = 2000;
    d.DemoOn = true;
    window.Kept() = orvane::KeptDose{200, 128, 1};
    // Made once outside the timed loop, so its allocation is not measured. Premultiplied ARGB is a
    // format Qt's raster painter draws to directly, without a conversion.
    QImage target(window.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // render() paints at once, without the event loop, so one iteration is one whole paint.
        window.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
    window.EndDialog(0);
}
BENCHMARK(BM_PaintLargest)->Unit(benchmark::kMicrosecond);

void BM_WaitingCpu(benchmark::State& state) {
    for (auto _ : state) {
        // Declared before the child, so it is destroyed after it: the program has ended before its
        // folders are removed.
        QTemporaryDir world;
        std::vector<std::string> env = World(world, "Sensors=1\r\nSensor1ExposureDelay=-1\r\n");
        env.push_back("QT_QPA_PLATFORM=offscreen");
        Child orvane(
            {Bin("Orvane").string(), "/simulator", "/image_path", world.path().toStdString() + "/images"},
            env);
        // Found, initialised and armed within a few seconds; then only waiting.
        std::this_thread::sleep_for(std::chrono::seconds(4));
        // The difference of two readings leaves out what starting and arming cost.
        const double before = CpuSeconds(orvane.Pid());
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const double used = CpuSeconds(orvane.Pid()) - before;
        // The wall time is measured, since a sleep may last longer than asked. 0.05 s used in 10 s
        // gives 0.5 percent; at 100 ticks a second one tick is 0.1 percent. Several busy threads
        // could exceed 100.
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["cpu_percent"] = 100.0 * used / wall;
    }
}
// One iteration is fixed because a run takes about 14 s by design; the result is the counter, not
// the time.
BENCHMARK(BM_WaitingCpu)->Iterations(1)->Unit(benchmark::kSecond);

void BM_XSoak(benchmark::State& state) {
    for (auto _ : state) {
        // An X server keeps a socket named after its display number, so the first number without
        // one is taken.
        int number = 171;
        while (fs::exists("/tmp/.X11-unix/X" + std::to_string(number))) ++number;
        const std::string display = ":" + std::to_string(number);
        // Declared before the program under test, so the program is ended first and does not lose
        // its display while running.
        Child xvfb({"/usr/bin/Xvfb", display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, {});
        // A client started before the socket exists could not connect; the wait is at most 500 x
        // 20 ms = 10 s.
        for (int i = 0; i < 500 && !fs::exists("/tmp/.X11-unix/X" + std::to_string(number)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        QTemporaryDir world;
        std::vector<std::string> env = World(world, "Sensors=1\r\nSensor1ExposureDelay=200\r\n");
        env.push_back("DISPLAY=" + display);
        env.push_back("QT_QPA_PLATFORM=xcb");
        const fs::path images = world.path().toStdString() + "/images";
        Child orvane({Bin("Orvane").string(), "/simulator", "/image_path", images.string()}, env);
        long rss10 = 0, fd10 = 0;
        // Ends the loop if the program stops publishing; "published" then shows fewer than 100.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
        while (Published(images) < 100 && std::chrono::steady_clock::now() < deadline) {
            // Zero means not yet taken, so the readings are made once, at the first poll that sees
            // 10 or more images. Polls are 100 ms apart, so the count may already be slightly
            // higher.
            if (rss10 == 0 && Published(images) >= 10) {
                rss10 = ResidentKb(orvane.Pid());
                fd10 = OpenFiles(orvane.Pid());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        state.counters["published"] = double(Published(images));
        state.counters["rss_kb_at_10"] = double(rss10);
        // Read when the loop ends, while the program is still running; after a timeout it belongs
        // to the count in "published".
        state.counters["rss_kb_at_100"] = double(ResidentKb(orvane.Pid()));
        state.counters["fds_at_10"] = double(fd10);
        state.counters["fds_at_100"] = double(OpenFiles(orvane.Pid()));
    }
}
BENCHMARK(BM_XSoak)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin in the QApplication constructor, so the default must be set
    // before it. A platform chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Must exist before BM_PaintLargest makes its window and outlive the benchmarks.
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
