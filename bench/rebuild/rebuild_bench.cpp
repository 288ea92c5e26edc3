// OrvaneRbld as a process on a size-2 acquisition (1300 x 1696) in mode "/rf", with
// "/F:63 /V:3" (filter/1) and without a filter (filter/0).
//
// The time of an iteration is from the start of the process (just before posix_spawn)
// to the moment the ".NFO" appears in the folder (inotify: the rename that publishes it);
// the counters give the same figures as medians over the iterations, the time to the end
// of the process, and from the child's resource usage (wait4) its peak resident memory
// and its minor page faults (both medians), and its user and system time.
// No anchor is given, so there is no preview wait. BM_StartUpOnly is a process that ends
// on the first line of main: the share of library loading and static start-up, measured
// on the test build of the program (tests/rbld_checkpoints, "--kill-at=0"), which links
// the same libraries (the modules a run opens come later). BM_VersionOnly is
// "OrvaneRbld --version" from its start to its end.
//
// ORVANE_RBLD_COMPARE=<path of another OrvaneRbld> runs every benchmark a second time
// with that program (".../compare"), right after the built one's, so that two versions
// are compared in one run on the same machine; BM_StartUpOnly/compare runs the test
// build named by ORVANE_RBLD_COMPARE_CHECKPOINTS (none when it is not set).
#include "platform/profile.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
// The longest wait for the published name; a program that hangs without publishing
// ends the wait here and is reaped when it ends.
constexpr std::chrono::seconds kPublishDeadline{120};

constexpr int kWidth = 1300;
constexpr int kHeight = 1696;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Folder {
    Folder() {
        char pattern[] = "/tmp/orvane_rbld_bench_XXXXXX";
        path = ::mkdtemp(pattern);
        std::vector<std::uint16_t> samples(std::size_t(kWidth) * kHeight);
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::uint16_t(1500 + (i * 37) % 13000);
        raw.assign(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    // A fresh hand-off: the working file and its descriptor.
    fs::path Prepare() {
        for (const auto& e : fs::directory_iterator(path)) fs::remove(e.path());
        const fs::path working = path / "LAS1234.TMP";
        std::ofstream(working, std::ios::binary).write(raw.data(), static_cast<std::streamsize>(raw.size()));
        const fs::path descriptor = path / "LAS1234.NFOT";
        orvane::profile::WriteKeys(descriptor, "ACQUISITION",
                                   {{"Width", std::to_string(kWidth)},
                                    {"Height", std::to_string(kHeight)},
                                    {"File8", ""},
                                    {"File16", working.string()}});
        return descriptor;
    }
    fs::path path;
    std::string raw;
};

struct ChildRun {
    int exitCode = -1;
    double publishedMs = -1; // start to the ".NFO" appearing; -1 when it did not
    double endedMs = 0;      // start to the end of the process
    rusage usage{};
};

double TimevalMs(const timeval& t) {
    return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0;
}

fs::path BuiltProgram() {
    return fs::path(ORVANE_BIN_DIR) / "OrvaneRbld";
}

// Runs `program` with `arguments`; when `watch` is given, notes when `published`
// appears in that folder.
ChildRun Run(const fs::path& program, const std::vector<std::string>& arguments, const fs::path& watch = {},
             const std::string& published = {}) {
    std::vector<std::string> text{program.string()};
    text.insert(text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& t : text) argv.push_back(t.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e) envText.emplace_back(*e);
    envText.emplace_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    ChildRun run;
    int notify = -1;
    if (!watch.empty()) {
        notify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (notify >= 0) ::inotify_add_watch(notify, watch.c_str(), IN_MOVED_TO | IN_CREATE);
    }
    const Clock::time_point start = Clock::now();
    // What the program prints ("--version") stays out of the report.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        if (notify >= 0) ::close(notify);
        return run;
    }
    // Events until the published name is seen (or the process has ended).
    alignas(inotify_event) char events[4096];
    while (notify >= 0 && run.publishedMs < 0) {
        pollfd p{notify, POLLIN, 0};
        const int ready = ::poll(&p, 1, 20);
        if (ready > 0) {
            const Clock::time_point seen = Clock::now();
            const ssize_t n = ::read(notify, events, sizeof events);
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(events + at);
                if (e->len > 0 && published == e->name) run.publishedMs = Ms(seen - start);
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        } else if (ready < 0 && errno != EINTR) {
            break;
        }
        // A process that ended without publishing stops the wait; it is still reaped
        // below (WNOWAIT leaves it waitable). waitpid knows no WNOWAIT: waitid does.
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid)
            break;
        if (Clock::now() - start > kPublishDeadline) break;
    }
    int status = 0;
    while (::wait4(pid, &status, 0, &run.usage) < 0 && errno == EINTR) {
    }
    run.endedMs = Ms(Clock::now() - start);
    if (notify >= 0) ::close(notify);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

void BM_RebuildSize2(benchmark::State& state, const fs::path& program, bool filter) {
    Folder folder;
    std::vector<double> published, ended, rssKb, faults, user, system;
    for (auto _ : state) {
        const fs::path descriptor = folder.Prepare();
        std::vector<std::string> args{"/rf", "/N:" + descriptor.string()};
        if (filter) args.insert(args.end(), {"/F:63", "/V:3"});
        const ChildRun run = Run(program, args, folder.path, "LAS1234.NFO");
        if (run.exitCode != 0 || run.publishedMs < 0 || !fs::exists(folder.path / "LAS1234.NFO")) {
            state.SkipWithError("no published descriptor");
            break;
        }
        state.SetIterationTime(run.publishedMs / 1000.0);
        published.push_back(run.publishedMs);
        ended.push_back(run.endedMs);
        rssKb.push_back(double(run.usage.ru_maxrss));
        faults.push_back(double(run.usage.ru_minflt));
        user.push_back(TimevalMs(run.usage.ru_utime));
        system.push_back(TimevalMs(run.usage.ru_stime));
    }
    state.counters["published_ms"] = Median(published);
    state.counters["ended_ms"] = Median(ended);
    state.counters["peak_rss_MB"] = Median(rssKb) / 1024.0;
    state.counters["minor_faults"] = Median(faults);
    state.counters["user_ms"] = Median(user);
    state.counters["sys_ms"] = Median(system);
}

// A short process from its start to its end, with what it ends on when it fails.
void BM_ShortRun(benchmark::State& state, const fs::path& program, const std::vector<std::string>& arguments,
                 const char* failure) {
    std::vector<double> rssKb, faults;
    for (auto _ : state) {
        const ChildRun run = Run(program, arguments);
        if (run.exitCode != 0) {
            state.SkipWithError(failure);
            break;
        }
        state.SetIterationTime(run.endedMs / 1000.0);
        rssKb.push_back(double(run.usage.ru_maxrss));
        faults.push_back(double(run.usage.ru_minflt));
    }
    state.counters["peak_rss_MB"] = Median(rssKb) / 1024.0;
    state.counters["minor_faults"] = Median(faults);
}

// Library loading and static start-up: the process ends on the first line of main.
void BM_StartUpOnly(benchmark::State& state, const fs::path& program) {
    BM_ShortRun(state, program, {"--kill-at=0", "/rf", "/N:/nowhere.NFOT"}, "did not end at main");
}
// "--version": the whole process, from its start to its end.
void BM_VersionOnly(benchmark::State& state, const fs::path& program) {
    BM_ShortRun(state, program, {"--version"}, "--version failed");
}

// The benchmarks of the built program, each followed by the same with `other` when given
// (and the start-up with `otherCheckpoints`).
void Register(const fs::path& other, const fs::path& otherCheckpoints) {
    std::vector<std::pair<fs::path, std::string>> programs{{BuiltProgram(), ""}};
    if (!other.empty()) programs.emplace_back(other, "/compare");
    for (const int filter : {1, 0}) {
        for (const auto& [program, suffix] : programs) {
            benchmark::RegisterBenchmark(
                ("BM_RebuildSize2/filter:" + std::to_string(filter) + suffix).c_str(),
                [program = program, filter](benchmark::State& state) {
                    BM_RebuildSize2(state, program, filter != 0);
                })
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(20);
        }
    }
    for (const auto& [program, suffix] : programs) {
        benchmark::RegisterBenchmark(
            ("BM_VersionOnly" + suffix).c_str(),
            [program = program](benchmark::State& state) { BM_VersionOnly(state, program); })
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(40);
    }
    std::vector<std::pair<fs::path, std::string>> checkpointBuilds{{ORVANE_RBLD_CHECKPOINTS, ""}};
    if (!otherCheckpoints.empty()) checkpointBuilds.emplace_back(otherCheckpoints, "/compare");
    for (const auto& [program, suffix] : checkpointBuilds) {
        benchmark::RegisterBenchmark(
            ("BM_StartUpOnly" + suffix).c_str(),
            [program = program](benchmark::State& state) { BM_StartUpOnly(state, program); })
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(20);
    }
}

} // namespace

int main(int argc, char** argv) {
    const char* other = std::getenv("ORVANE_RBLD_COMPARE");
    const char* otherCheckpoints = std::getenv("ORVANE_RBLD_COMPARE_CHECKPOINTS");
    Register(other != nullptr ? fs::path(other) : fs::path(),
             otherCheckpoints != nullptr ? fs::path(otherCheckpoints) : fs::path());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
