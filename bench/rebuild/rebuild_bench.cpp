// OrvaneRbld as a process on a size-2 acquisition (1300 x 1696) in mode "/rf" with
// "/F:63 /V:3": from the start of the process to its end, which follows the
// publication of the ".NFO" (no anchor is given, so there is no preview wait).
// The start-up share is measured by a run that ends on the first line of main.
#include "platform/profile.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {
namespace fs = std::filesystem;

constexpr int kWidth = 1300;
constexpr int kHeight = 1696;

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

int Run(const std::vector<std::string>& arguments, const char* abortAt) {
    std::vector<std::string> text{(fs::path(ORVANE_BIN_DIR) / "OrvaneRbld").string()};
    text.insert(text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& t : text) argv.push_back(t.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e) envText.emplace_back(*e);
    envText.emplace_back("QT_QPA_PLATFORM=offscreen");
    if (abortAt != nullptr) envText.emplace_back(std::string("ORVANE_RBLD_ABORT_AT=") + abortAt);
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_RebuildSize2(benchmark::State& state) {
    Folder folder;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path descriptor = folder.Prepare();
        state.ResumeTiming();
        const int rc = Run({"/rf", "/N:" + descriptor.string(), "/F:63", "/V:3"}, nullptr);
        state.PauseTiming();
        if (rc != 0 || !fs::exists(folder.path / "LAS1234.NFO"))
            state.SkipWithError("no published descriptor");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RebuildSize2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// Library loading and static start-up: the process ends on the first line of main.
void BM_StartUpOnly(benchmark::State& state) {
    for (auto _ : state) {
        if (Run({"/rf", "/N:/nowhere.NFOT"}, "0") != 0) state.SkipWithError("did not end at main");
    }
}
BENCHMARK(BM_StartUpOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

} // namespace

BENCHMARK_MAIN();
