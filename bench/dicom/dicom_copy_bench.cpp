// The DICOM copy of OrvaneRbld: a size-2 acquisition (1300 x 1696) rebuilt in mode
// "/rf" with [DICOM] Export=0 and Export=1, in turn; what Export=1 adds is the copy.
// Each run is a whole process, timed from its start to its end; the child's minor
// page faults and peak resident memory come from wait4. The peer, pydicom writing the
// same picture in process (pydicom_write.py), runs once in each round beside them, so
// that the ratio is of one run. Medians of the rounds.
//
//   dicom_copy_bench [rounds [OrvaneRbld ...]]
//   (the built OrvaneRbld by default; give two to compare versions in one run, and run
//   it under taskset to hold it to one core)
#include "platform/profile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1300;
constexpr int kHeight = 1696;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Run {
    double ms = 0;
    double faults = 0;
    double rssMb = 0;
};

struct Bench {
    fs::path root;
    fs::path images;
    fs::path config;
    std::string raw;

    Bench() {
        char pattern[] = "/tmp/orvane-dicom-copy-bench-XXXXXX";
        if (!::mkdtemp(pattern)) std::exit(1);
        root = pattern;
        images = root / "images";
        config = root / "config";
        fs::create_directories(images);
        fs::create_directories(config / "Orvane");
        fs::create_directories(root / "state");
        std::vector<std::uint16_t> samples(std::size_t(kWidth) * kHeight);
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::uint16_t(1500 + (i * 37) % 13000);
        raw.assign(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
    }
    ~Bench() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    fs::path Prepare(bool exportOn) {
        for (const auto& e : fs::directory_iterator(images)) fs::remove(e.path());
        orvane::profile::WriteKeys(
            config / "Orvane" / "Orvane.INI", "DICOM",
            {{"Export", exportOn ? "1" : "0"}, {"UidRoot", "1.2.826.0.1.3680043.10.1"}});
        const fs::path working = images / "LAS1234.TMP";
        std::ofstream(working, std::ios::binary).write(raw.data(), static_cast<std::streamsize>(raw.size()));
        const fs::path descriptor = images / "LAS1234.NFOT";
        orvane::profile::WriteKeys(descriptor, "ACQUISITION",
                                   {{"Width", std::to_string(kWidth)},
                                    {"Height", std::to_string(kHeight)},
                                    {"File8", ""},
                                    {"File16", working.string()}});
        return descriptor;
    }

    Run Once(const fs::path& program, bool exportOn) {
        const fs::path descriptor = Prepare(exportOn);
        std::vector<std::string> text{program.string(), "/rf", "/N:" + descriptor.string()};
        std::vector<char*> argv;
        for (auto& t : text) argv.push_back(t.data());
        argv.push_back(nullptr);
        std::vector<std::string> envText;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (entry.rfind("XDG_CONFIG_HOME=", 0) != 0 && entry.rfind("XDG_STATE_HOME=", 0) != 0 &&
                entry.rfind("XDG_DATA_HOME=", 0) != 0)
                envText.push_back(entry);
        }
        envText.push_back("QT_QPA_PLATFORM=offscreen");
        envText.push_back("XDG_CONFIG_HOME=" + config.string());
        // Builds from before the settings moved to the configuration folder read them
        // from the data folder: the same files serve both, so old and new compare.
        envText.push_back("XDG_DATA_HOME=" + config.string());
        envText.push_back("XDG_STATE_HOME=" + (root / "state").string());
        std::vector<char*> envp;
        for (auto& e : envText) envp.push_back(e.data());
        envp.push_back(nullptr);
        const Clock::time_point start = Clock::now();
        pid_t pid = -1;
        if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
            std::fprintf(stderr, "cannot start %s\n", argv[0]);
            std::exit(1);
        }
        int status = 0;
        rusage usage{};
        while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        Run run;
        run.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        run.faults = double(usage.ru_minflt);
        run.rssMb = double(usage.ru_maxrss) / 1024.0;
        const bool dicom = fs::exists(images / "LAS1234.dcm");
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || dicom != exportOn) {
            std::fprintf(stderr, "%s: exit %d, DICOM file %s\n", argv[0], WEXITSTATUS(status),
                         dicom ? "written" : "missing");
            std::exit(1);
        }
        return run;
    }
};

// One in-process write of pydicom_write.py (after its own warm-up), in ms; none when it
// cannot be run (no pydicom).
std::optional<double> PydicomOnce() {
    int out[2];
    if (::pipe(out) != 0) return std::nullopt;
    std::string script = ORVANE_PYDICOM_SCRIPT, rounds = "1";
    char* argv[] = {script.data(), rounds.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = -1;
    const bool started = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; started && (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    if (started) ::waitpid(pid, &status, 0);
    double ms = 0;
    const std::size_t colon = text.rfind(':');
    if (!started || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || colon == std::string::npos ||
        std::sscanf(text.c_str() + colon + 1, "%lf", &ms) != 1)
        return std::nullopt;
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::vector<fs::path> programs;
    for (int i = 2; i < argc; ++i) programs.emplace_back(argv[i]);
    if (programs.empty()) programs.push_back(fs::path(ORVANE_BIN_DIR) / "OrvaneRbld");
    Bench bench;
    struct Series {
        std::vector<double> ms[2], faults[2], rss[2];
    };
    std::vector<Series> series(programs.size());
    std::vector<double> peer;
    bool peerRuns = true;
    for (int round = -1; round < rounds; ++round) { // round -1 warms the caches
        if (peerRuns) {
            const std::optional<double> ms = PydicomOnce();
            peerRuns = ms.has_value();
            if (ms && round >= 0) peer.push_back(*ms);
        }
        for (std::size_t p = 0; p < programs.size(); ++p) {
            for (int on = 0; on < 2; ++on) {
                const Run run = bench.Once(programs[p], on == 1);
                if (round < 0) continue;
                series[p].ms[on].push_back(run.ms);
                series[p].faults[on].push_back(run.faults);
                series[p].rss[on].push_back(run.rssMb);
            }
        }
    }
    std::printf("OrvaneRbld /rf, size 2, whole process, median of %d rounds\n", rounds);
    std::printf("%-44s %9s %9s %9s %11s %9s\n", "program", "Export=0", "Export=1", "added", "add.faults",
                "add.MB");
    for (std::size_t p = 0; p < programs.size(); ++p) {
        const Series& s = series[p];
        const double off = Median(s.ms[0]), on = Median(s.ms[1]);
        std::printf("%-44s %7.2fms %7.2fms %7.2fms %11.0f %9.1f", programs[p].string().c_str(), off, on,
                    on - off, Median(s.faults[1]) - Median(s.faults[0]), Median(s.rss[1]) - Median(s.rss[0]));
        if (!peer.empty()) std::printf("   %.2fx pydicom", (on - off) / Median(peer));
        std::printf("\n");
    }
    if (peer.empty())
        std::printf("pydicom in process: not run (%s)\n", ORVANE_PYDICOM_SCRIPT);
    else
        std::printf("pydicom in process, the same picture, same rounds: %.2f ms\n", Median(peer));
    return 0;
}
