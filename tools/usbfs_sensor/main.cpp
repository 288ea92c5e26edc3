// orvane-usbfs-sensor: runs a command with simulated sensors attached as USB devices,
// so that a program using libusb (Orvane without "/simulator") finds them on the bus.
//
//   orvane-usbfs-sensor [--sensors 1|2] [--size 1|2] [--serial N] [--seed N]
//                       [--exposure-delay MS] [--plug-after MS] [--unplug-after MS]
//                       [--unplug-in-image BYTES] [--replug-after MS] -- COMMAND ARGS...
//
// The sensors are those of "/simulator" with the same [SIMULATOR] values: the same
// phantom content for the same seed and serial numbers. The tool runs itself under
// umockdev-wrapper, builds the testbed, runs COMMAND in it and ends with its exit code;
// SIGINT, SIGTERM and SIGHUP are passed on to COMMAND.
#include "sensor/inside_record.h"
#include "simulator/usbfs/usbfs_sensor_bus.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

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
    std::vector<std::string> command;
};

constexpr const char* kUsage =
    "usage: orvane-usbfs-sensor [--sensors 1|2] [--size 1|2] [--serial N] [--seed N]\n"
    "                           [--exposure-delay MS] [--plug-after MS] [--unplug-after MS]\n"
    "                           [--unplug-in-image BYTES] [--replug-after MS] -- COMMAND ARGS...\n"
    "  --sensors         sensors on the bus (default 1); a second one has the other size\n"
    "  --size            size of the first sensor (default 1)\n"
    "  --serial          serial number of the first sensor (default 100001; the second has the next)\n"
    "  --seed            seed of the phantom content (default 1, as [SIMULATOR] Seed)\n"
    "  --exposure-delay  exposure this long after arming; -1 = never (default 1500)\n"
    "  --plug-after      the sensors arrive this long after the start (default: present at start)\n"
    "  --unplug-after    the sensors leave this long after the start, once (default: never)\n"
    "  --unplug-in-image the sensors leave during their first image read, this many bytes into it\n"
    "  --replug-after    and come back this long after leaving; -1 = never (default 300)\n";

std::optional<long long> Number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const std::string s(text);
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
        if (i + 1 >= argc) {
            std::fprintf(stderr, "orvane-usbfs-sensor: %s needs a value\n", argv[i]);
            return false;
        }
        const auto v = Number(argv[i + 1]);
        if (!v) {
            std::fprintf(stderr, "orvane-usbfs-sensor: %s: '%s' is not a number\n", argv[i], argv[i + 1]);
            return false;
        }
        ++i;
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
    if (std::getenv("ORVANE_USBFS_WRAPPED")) {
        std::fprintf(stderr,
                     "orvane-usbfs-sensor: umockdev-wrapper did not preload libumockdev-preload.so.0\n");
        std::exit(127);
    }
    ::setenv("ORVANE_USBFS_WRAPPED", "1", 1);
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string options = asan && *asan ? std::string(asan) + ":" : std::string();
    options += "verify_asan_link_order=0";
    ::setenv("ASAN_OPTIONS", options.c_str(), 1);
    std::vector<char*> args;
    std::string self(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    self.resize(n > 0 ? std::size_t(n) : 0);
    if (self.empty()) self = argv[0];
    char wrapper[] = "umockdev-wrapper";
    args.push_back(wrapper);
    args.push_back(self.data());
    for (char** a = argv + 1; *a; ++a) args.push_back(*a);
    args.push_back(nullptr);
    ::execvp(wrapper, args.data());
    std::fprintf(
        stderr,
        "orvane-usbfs-sensor: cannot run umockdev-wrapper: %s (install the Debian package umockdev)\n",
        std::strerror(errno));
    std::exit(127);
}

volatile std::sig_atomic_t g_child = 0;

void PassOn(int signal) {
    if (g_child > 0) ::kill(pid_t(g_child), signal);
}

orvane::usbfs::UsbfsSetup SetupOf(const Options& o) {
    orvane::usbfs::UsbfsSetup setup;
    setup.seed = o.seed;
    for (int n = 0; n < o.sensors; ++n) {
        orvane::sim::SensorConfig s;
        s.size = n == 0 ? o.size : 3 - o.size;
        s.serial = o.serial + std::uint32_t(n);
        s.inside = orvane::IsInsideSerial(s.serial);
        s.exposureDelayMs = o.exposureDelayMs;
        setup.config.sensors.push_back(s);
        if (o.plugAfterMs >= 0) setup.absentAtStart.push_back(n);
    }
    return setup;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!Parse(argc, argv, options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (!orvane::usbfs::UsbfsSensorBus::InMockEnvironment()) RunUnderWrapper(argv);

    orvane::usbfs::UsbfsSensorBus bus(SetupOf(options));
    if (!bus.Ready()) {
        std::fprintf(stderr, "orvane-usbfs-sensor: the umockdev testbed could not be made\n");
        return 1;
    }
    for (int n = 0; n < bus.SensorCount(); ++n) {
        const auto c = bus.Simulated().Config(n);
        if (options.plugAfterMs >= 0) bus.PlugAfter(n, options.plugAfterMs);
        if (options.unplugAfterMs >= 0) bus.UnplugAfter(n, options.unplugAfterMs, options.replugAfterMs);
        if (options.unplugInImage >= 0)
            bus.UnplugDuringImageRead(n, 1, std::size_t(options.unplugInImage), options.replugAfterMs);
        std::fprintf(stderr, "orvane-usbfs-sensor: sensor %d: size %d, serial %u, %s\n", n + 1, c.size,
                     unsigned(c.serial), bus.IsPlugged(n) ? bus.DevNode(n).c_str() : "arriving later");
    }

    struct sigaction action {};
    action.sa_handler = &PassOn;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &action, nullptr);

    std::vector<char*> args;
    for (std::string& a : options.command) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t child = 0;
    if (const int rc = ::posix_spawnp(&child, args[0], nullptr, nullptr, args.data(), environ); rc != 0) {
        std::fprintf(stderr, "orvane-usbfs-sensor: cannot run %s: %s\n", args[0], std::strerror(rc));
        return 127;
    }
    g_child = child;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return 1;
    }
    g_child = 0;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
