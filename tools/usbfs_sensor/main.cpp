// orvane-usbfs-sensor: runs a command with simulated sensors attached as USB devices,
// so that a program using libusb (Orvane without "/simulator") finds them on the bus.
//
//   orvane-usbfs-sensor [--sensors 1|2] [--size 1|2] [--serial N] [--seed N]
//                       [--exposure-delay MS] [--plug-after MS] [--unplug-after MS]
//                       [--unplug-in-image BYTES] [--replug-after MS] [--flat] -- COMMAND ARGS...
//   orvane-usbfs-sensor --replay FILE [--pace captured|fast] [--fresh-home] -- COMMAND ARGS...
//
// The sensors are those of "/simulator" with the same [SIMULATOR] values: the same
// phantom content for the same seed and serial numbers. The tool runs itself under
// umockdev-wrapper, builds the testbed, runs COMMAND in it and ends with its exit code;
// SIGINT, SIGTERM and SIGHUP are passed on to COMMAND.
//
// With --replay the one sensor on the bus answers from a USB capture (Orvane's
// "/usbcapture"): see simulator/usbfs/capture_replay.h. The replay ends with COMMAND,
// or stops COMMAND at the first transfer that differs from the capture, or that the
// capture no longer has, and says what it expected and what it received (exit code 3,
// or 4 when the capture ended). --fresh-home runs COMMAND with HOME and the XDG folders
// in a new empty folder: no settings and no calibration of an earlier run.
#include "platform/version.h"
#include "sensor/inside_record.h"
#include "sensor/pcapng_reader.h"
#include "simulator/usbfs/capture_replay.h"
#include "simulator/usbfs/usbfs_sensor_bus.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Control passes through main twice. The first process answers information requests, checks the
// command line and replaces itself with umockdev-wrapper, which starts the same program again with
// the same arguments. That second process finds the mock environment, turns Options into a bus
// setup, either from the simulator values or from a capture, and only then starts the command as a
// child. From there it just waits, with a plain wait for simulated sensors and a polling one for a
// replay, and turns the child's wait status into its own exit code. The signal handler and main
// share the child's process id through g_child.
extern char** environ;

namespace {

// In plugAfterMs, unplugAfterMs and unplugInImage, -1 means the option was not given, while 0 is a
// real value: at once, or before the first byte. In exposureDelayMs and replugAfterMs, -1 can also
// be given and means never. With a replay, the simulator values are parsed but have no effect.
struct Options {
    int sensors = 1;
    int size = 1;
    std::uint32_t serial = 100001;
    std::uint64_t seed = 1;
    int exposureDelayMs = 1500;
    int plugAfterMs = -1;
    int unplugAfterMs = -1;
    long long unplugInImage = -1;
    int replugAfterMs = 300;
    std::string replay; // a capture to replay; empty = the simulated sensors
    orvane::usbfs::ReplayPace pace = orvane::usbfs::ReplayPace::Captured;
    bool freshHome = false;
    bool flat = false; // a uniform grey image instead of the phantom
    std::vector<std::string> command;
};

constexpr const char* kUsage =
    "usage: orvane-usbfs-sensor [--sensors 1|2] [--size 1|2] [--serial N] [--seed N]\n"
    "                           [--exposure-delay MS] [--plug-after MS] [--unplug-after MS]\n"
    "                           [--unplug-in-image BYTES] [--replug-after MS] [--flat] -- COMMAND ARGS...\n"
    "       orvane-usbfs-sensor --replay FILE [--pace captured|fast] [--fresh-home] -- COMMAND ARGS...\n"
    "  --sensors         sensors on the bus (default 1); a second one has the other size\n"
    "  --size            size of the first sensor (default 1)\n"
    "  --serial          serial number of the first sensor (default 100001; the second has the next)\n"
    "  --seed            seed of the phantom content (default 1, as [SIMULATOR] Seed)\n"
    "  --exposure-delay  exposure this long after arming; -1 = never (default 1500)\n"
    "  --plug-after      the sensors arrive this long after the start (default: present at start)\n"
    "  --unplug-after    the sensors leave this long after the start, once (default: never)\n"
    "  --unplug-in-image the sensors leave during their first image read, this many bytes into it\n"
    "  --replug-after    and come back this long after leaving; -1 = never (default 300)\n"
    "  --flat            a uniform grey image and no calibration archive instead of the phantom\n"
    "  --replay          one sensor that answers from this USB capture (pcapng, Orvane /usbcapture)\n"
    "  --pace            captured: each answer as long after the request as in the capture (default);\n"
    "                    fast: at once\n"
    "  --fresh-home      run COMMAND with HOME and XDG_* in a new empty folder\n";

// Accepts a decimal number only when it fills the whole text: "12x" stops at the x and gives
// nothing. The empty text needs its own test, because strtoll would stop at its terminator at once
// and it would pass as 0.
std::optional<long long> Number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const std::string s(text);
    // strtoll sets errno on overflow but does not clear it on success, so an old value would
    // reject a good number.
    errno = 0;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') return std::nullopt;
    return v;
}

// False (with a message) when the command line is wrong.
bool Parse(int argc, char** argv, Options& o) {
    int i = 1;
    for (; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (a == "--fresh-home") {
            o.freshHome = true;
            continue;
        }
        if (a == "--flat") {
            o.flat = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "orvane-usbfs-sensor: %s needs a value\n", argv[i]);
            return false;
        }
        if (a == "--replay") {
            o.replay = argv[++i];
            continue;
        }
        if (a == "--pace") {
            const std::string_view pace = argv[++i];
            if (pace != "captured" && pace != "fast") {
                std::fprintf(stderr, "orvane-usbfs-sensor: --pace is captured or fast, not '%s'\n", argv[i]);
                return false;
            }
            o.pace = pace == "fast" ? orvane::usbfs::ReplayPace::Fast : orvane::usbfs::ReplayPace::Captured;
            continue;
        }
        // The value is read ahead while i still points at the option, so that the message can name
        // both. After the step below, argv[i] is the value and argv[i - 1] the option.
        const auto v = Number(argv[i + 1]);
        if (!v) {
            std::fprintf(stderr, "orvane-usbfs-sensor: %s: '%s' is not a number\n", argv[i], argv[i + 1]);
            return false;
        }
        ++i;
        // Name and range are tested together, so a known option with a value out of range falls
        // through to the last branch: "--sensors 3" is reported there as not valid. The serial
        // number stays below 0xFFFFFFFF because a second sensor gets the next one: 4294967294 + 1
        // still fits in 32 bits. The delays end at 3600000 ms, one hour, which fits an int.
        if (a == "--sensors" && (*v == 1 || *v == 2))
            o.sensors = int(*v);
        else if (a == "--size" && (*v == 1 || *v == 2))
            o.size = int(*v);
        else if (a == "--serial" && *v > 0 && *v < 0xFFFFFFFF)
            o.serial = std::uint32_t(*v);
        else if (a == "--seed" && *v >= 0)
            o.seed = std::uint64_t(*v);
        else if (a == "--exposure-delay" && *v >= -1 && *v <= 3600000)
            o.exposureDelayMs = int(*v);
        else if (a == "--plug-after" && *v >= 0 && *v <= 3600000)
            o.plugAfterMs = int(*v);
        else if (a == "--unplug-after" && *v >= 0 && *v <= 3600000)
            o.unplugAfterMs = int(*v);
        else if (a == "--unplug-in-image" && *v >= 0 && *v <= 1 << 24)
            o.unplugInImage = *v;
        else if (a == "--replug-after" && *v >= -1 && *v <= 3600000)
            o.replugAfterMs = int(*v);
        else {
            std::fprintf(stderr, "orvane-usbfs-sensor: '%s %s' is not a valid option\n", argv[i - 1],
                         argv[i]);
            return false;
        }
    }
    // Without a "--" the loop above runs to the end of the arguments, so nothing is left here and
    // the command counts as missing.
    for (; i < argc; ++i) o.command.emplace_back(argv[i]);
    if (o.command.empty()) {
        std::fprintf(stderr, "orvane-usbfs-sensor: no command after --\n");
        return false;
    }
    return true;
}

// The libusb of this process and of the command must see the testbed: both run under
// umockdev's preload library. A sanitised build accepts the library ahead of its own.
[[noreturn]] void RunUnderWrapper(char** argv) {
    // The mark set below survives the exec. Finding it here means that the wrapper has already run
    // and the mock environment is still absent; without this test the program would start itself
    // again without end.
    if (std::getenv("ORVANE_USBFS_WRAPPED")) {
        std::fprintf(stderr,
                     "orvane-usbfs-sensor: umockdev-wrapper did not preload libumockdev-preload.so.0\n");
        std::exit(127);
    }
    ::setenv("ORVANE_USBFS_WRAPPED", "1", 1);
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The option is appended after a colon, so options the caller has already set are kept.
    std::string options = asan && *asan ? std::string(asan) + ":" : std::string();
    options += "verify_asan_link_order=0";
    ::setenv("ASAN_OPTIONS", options.c_str(), 1);
    std::vector<char*> args;
    std::string self(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    // readlink writes no terminator and returns the length, so the string is cut to that length.
    // On failure it becomes empty and argv[0] stands in. This must come before self.data() is
    // stored in args, as the pointer has to stay valid until the exec.
    self.resize(n > 0 ? std::size_t(n) : 0);
    if (self.empty()) self = argv[0];
    char wrapper[] = "umockdev-wrapper";
    args.push_back(wrapper);
    args.push_back(self.data());
    for (char** a = argv + 1; *a; ++a) args.push_back(*a);
    args.push_back(nullptr);
    ::execvp(wrapper, args.data());
    // Reached only when execvp fails, since on success it does not return.
    std::fprintf(
        stderr,
        "orvane-usbfs-sensor: cannot run umockdev-wrapper: %s (install the Debian package umockdev)\n",
        std::strerror(errno));
    std::exit(127);
}

// Process id of the running command, or 0 when there is none. It is of the type a signal handler
// may read while the main flow writes it.
volatile std::sig_atomic_t g_child = 0;

void PassOn(int signal) {
    // The test matters: kill with process id 0 would send the signal to the whole process group,
    // this tool included. kill is among the functions that may be called in a signal handler.
    if (g_child > 0) ::kill(pid_t(g_child), signal);
}

orvane::usbfs::UsbfsSetup SetupOf(const Options& o) {
    orvane::usbfs::UsbfsSetup setup;
    setup.seed = o.seed;
    setup.flatContent = o.flat;
    for (int n = 0; n < o.sensors; ++n) {
        orvane::sim::SensorConfig s;
        // 3 - size gives the other of the two sizes: 3 - 1 = 2 and 3 - 2 = 1.
        s.size = n == 0 ? o.size : 3 - o.size;
        s.serial = o.serial + std::uint32_t(n);
        s.inside = orvane::IsInsideSerial(s.serial);
        s.exposureDelayMs = o.exposureDelayMs;
        setup.config.sensors.push_back(s);
        // A sensor that is to arrive later, even after 0 ms, starts off the bus; main then
        // schedules its arrival with PlugAfter.
        if (o.plugAfterMs >= 0) setup.absentAtStart.push_back(n);
    }
    return setup;
}

// Returns null after printing the reason when the file cannot be opened or the session is not
// usable; main then ends with exit code 1. A capture that was cut but is still usable is replayed,
// with a note saying so.
std::unique_ptr<orvane::usbfs::CaptureReplay> ReadReplay(const Options& o) {
    std::ifstream in(o.replay, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "orvane-usbfs-sensor: cannot read the capture %s\n", o.replay.c_str());
        return nullptr;
    }
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    orvane::usbfs::CapturedSession session = orvane::usbfs::ReadCapturedSession(orvane::ReadPcapng(bytes));
    if (!session.usable) {
        std::fprintf(stderr, "orvane-usbfs-sensor: %s cannot be replayed: %s\n", o.replay.c_str(),
                     session.problem.c_str());
        return nullptr;
    }
    std::fprintf(stderr, "orvane-usbfs-sensor: replaying %zu transfers of %s (a size-%d sensor, %s)%s%s\n",
                 session.transfers.size(), o.replay.c_str(), session.sensorSize,
                 session.hasDescriptors ? "its descriptors as captured"
                                        : "no descriptors captured: the sensor's own",
                 session.cut ? "; the file was cut: " : "", session.cut ? session.cutProblem.c_str() : "");
    return std::make_unique<orvane::usbfs::CaptureReplay>(std::move(session), o.pace);
}

// A new empty folder for HOME and the XDG folders of COMMAND; removed at the end.
struct FreshHome {
    // Empty when the folder could not be made. The caller must check this before Apply, which
    // would otherwise build paths such as "/config" at the top of the file system.
    std::string root;
    FreshHome() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orvane-replay-home-XXXXXX";
        // mkdtemp replaces the six X in place, hence the writable string, and creates the folder.
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::fprintf(stderr, "orvane-usbfs-sensor: cannot make a fresh home: %s\n", std::strerror(errno));
            return;
        }
        root = pattern;
    }
    ~FreshHome() {
        std::error_code ignored;
        // The overload with an error code is used so that a failed removal does not throw out of
        // the destructor.
        if (!root.empty()) std::filesystem::remove_all(root, ignored);
    }
    // A copy would remove the folder in its own destructor while the other object still uses it.
    FreshHome(const FreshHome&) = delete;
    FreshHome& operator=(const FreshHome&) = delete;
    void Apply(std::vector<std::string>& env) const {
        const std::vector<std::pair<std::string, std::string>> folders = {
            {"HOME", root},
            {"XDG_CONFIG_HOME", root + "/config"},
            {"XDG_DATA_HOME", root + "/data"},
            {"XDG_CACHE_HOME", root + "/cache"},
            {"XDG_STATE_HOME", root + "/state"}};
        for (const auto& [name, value] : folders) {
            std::filesystem::create_directories(value);
            const std::string prefix = name + "=";
            // The old entry goes first, since a lookup could otherwise find it ahead of the new
            // one. The prefix includes the equals sign, so that "HOME=" does not match a longer
            // name that begins with HOME.
            std::erase_if(env, [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
            env.push_back(prefix + value);
        }
    }
};

int ExitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Follows the shell's convention for a command ended by a signal: SIGTERM, number 15, gives
    // 143.
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

int WaitFor(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        // A signal handled by PassOn interrupts waitpid. The command may take its time to end
        // after receiving it, so the wait goes on.
        if (errno != EINTR) return 1;
    }
    return ExitCodeOf(status);
}

// Waits for COMMAND while the replay runs; stops it when the replay stops.
int WatchReplay(pid_t child, const orvane::usbfs::CaptureReplay& replay) {
    using State = orvane::usbfs::CaptureReplay::State;
    int status = 0;
    for (;;) {
        // WNOHANG returns 0 while the command still runs, so each round can also look at the
        // replay. The command's end is checked first: once it has been reaped, nothing may be sent
        // to its process id any more.
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (done < 0 && errno != EINTR) return 1;
        const State state = replay.Current();
        if (state == State::Diverged || state == State::Ended) {
            std::fprintf(stderr, "orvane-usbfs-sensor: %s\norvane-usbfs-sensor: stopping the command\n",
                         replay.Report().c_str());
            ::kill(child, SIGTERM);
            // The command gets about ten seconds to end after SIGTERM, in steps of 20 ms. The
            // count reaches 10000 exactly once, after 500 steps, so SIGKILL is sent once, and the
            // loop then goes on until the process is reaped.
            for (int waited = 0; ::waitpid(child, &status, WNOHANG) != child; waited += 20) {
                if (waited == 10000) ::kill(child, SIGKILL);
                ::usleep(20000);
            }
            return state == State::Diverged ? 3 : 4;
        }
        ::usleep(20000);
    }
    const int code = ExitCodeOf(status);
    if (replay.Current() == State::Complete) {
        std::fprintf(stderr, "orvane-usbfs-sensor: %s\n", replay.Report().c_str());
        return code;
    }
    std::fprintf(
        stderr,
        "orvane-usbfs-sensor: the command ended after %d of the %d transfers of the capture; the next "
        "one would have been transfer %d\n",
        replay.Replayed(), replay.Total(), replay.Replayed() + 1);
    // A command that reports success without using the whole capture still counts as a diverged
    // replay; a failure code of its own is kept.
    return code == 0 ? 3 : code;
}

// "--help" or "--version" as a whole argument before "--" (after it, the words are the
// command's): the answer on standard output and exit code 0, nothing started.
std::optional<int> AnswerInfoRequest(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--") break;
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            std::fputs("exit codes: COMMAND's own; 1 no emulated bus or unreadable capture; 2 the command "
                       "line was not\n"
                       "            understood; 3 a replay diverged;\n"
                       "            4 the program went on after the end of the replayed capture\n",
                       stdout);
            return 0;
        }
        if (a == "--version") {
            const orvane::version::FileVersion v = orvane::version::GetFileVersion();
            std::printf("orvane-usbfs-sensor %d.%d.%d\n", int(v.major), int(v.minor), int(v.patch));
            return 0;
        }
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    // Answered before parsing, because Parse would refuse a line without a command, and before the
    // wrapper is needed.
    if (const auto answered = AnswerInfoRequest(argc, argv)) return *answered;
    Options options;
    if (!Parse(argc, argv, options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (!orvane::usbfs::UsbfsSensorBus::InMockEnvironment()) RunUnderWrapper(argv);

    std::unique_ptr<orvane::usbfs::CaptureReplay> replay;
    if (!options.replay.empty()) {
        replay = ReadReplay(options);
        if (!replay) return 1;
    }
    // The bus is declared after the replay and so is destroyed before it.
    orvane::usbfs::UsbfsSensorBus bus(replay ? replay->Setup() : SetupOf(options));
    if (!bus.Ready()) {
        std::fprintf(stderr, "orvane-usbfs-sensor: the umockdev testbed could not be made\n");
        return 1;
    }
    // Runs only for simulated sensors; in a replay the plug and unplug options are not applied.
    for (int n = 0; n < bus.SensorCount() && !replay; ++n) {
        const auto c = bus.Simulated().Config(n);
        if (options.plugAfterMs >= 0) bus.PlugAfter(n, options.plugAfterMs);
        if (options.unplugAfterMs >= 0) bus.UnplugAfter(n, options.unplugAfterMs, options.replugAfterMs);
        if (options.unplugInImage >= 0)
            bus.UnplugDuringImageRead(n, 1, std::size_t(options.unplugInImage), options.replugAfterMs);
        std::fprintf(stderr, "orvane-usbfs-sensor: sensor %d: size %d, serial %u, %s\n", n + 1, c.size,
                     unsigned(c.serial), bus.IsPlugged(n) ? bus.DevNode(n).c_str() : "arriving later");
    }

    struct sigaction action {};
    // The flags stay zero, without SA_RESTART, so a signal interrupts waitpid. Handling these
    // signals also keeps this process alive until the command has ended; their default action
    // would end it without running the destructors, and a fresh home would be left behind.
    action.sa_handler = &PassOn;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &action, nullptr);

    std::vector<char*> args;
    for (std::string& a : options.command) args.push_back(a.data());
    args.push_back(nullptr);
    std::optional<FreshHome> home;
    std::vector<std::string> envStrings;
    // Copied after the bus is made, so that what the wrapper and the testbed have put into the
    // environment reaches the command too.
    for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
    if (options.freshHome) {
        home.emplace();
        if (home->root.empty()) return 1;
        home->Apply(envStrings);
        std::fprintf(stderr, "orvane-usbfs-sensor: %s runs with the fresh settings home %s\n", args[0],
                     home->root.c_str());
    }
    std::vector<char*> envp;
    // The pointers are taken only after Apply, which removes and adds strings and may move them in
    // memory. envStrings must not change from here until the command is started.
    for (std::string& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t child = 0;
    // posix_spawnp returns the error number itself, so the message uses rc and not errno.
    if (const int rc = ::posix_spawnp(&child, args[0], nullptr, nullptr, args.data(), envp.data()); rc != 0) {
        std::fprintf(stderr, "orvane-usbfs-sensor: cannot run %s: %s\n", args[0], std::strerror(rc));
        return 127;
    }
    g_child = child;
    const int status = replay ? WatchReplay(child, *replay) : WaitFor(child);
    // The process has been waited for and its id may be given to another one, so the handler must
    // no longer use it.
    g_child = 0;
    return status;
}
