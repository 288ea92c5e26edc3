#include "rebuild_fixture.h"

#include "platform/profile.h"
#include "support/qt_application.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace orvane::test {

std::vector<std::uint16_t> MakeSamples(int width, int height) {
    std::vector<std::uint16_t> s(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int v = 2000 + (x * 9000) / width + (y * 3000) / height;
            if (x < width / 4 && y < height / 4) v = 15000;
            s[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
                static_cast<std::uint16_t>(v);
        }
    }
    return s;
}

std::vector<std::uint8_t> ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& file, const void* data, std::size_t size) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

Handoff MakeHandoff(const fs::path& folder, int width, int height, const std::string& name,
                    const std::map<std::string, std::string>& extra) {
    Handoff h;
    h.folder = folder;
    h.working = folder / (name + ".TMP");
    h.descriptor = folder / (name + ".NFOT");
    h.lastRaw = folder / "LASTACQKII.RAW";
    h.width = width;
    h.height = height;
    const auto samples = MakeSamples(width, height);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples.data());
    h.rawBytes.assign(bytes, bytes + samples.size() * 2);
    WriteBytes(h.working, h.rawBytes.data(), h.rawBytes.size());
    WriteBytes(h.lastRaw, h.rawBytes.data(), h.rawBytes.size());
    profile::KeyValues keys = {{"Exposition", "120"},
                               {"Energy", "3"},
                               {"Width", std::to_string(width)},
                               {"Height", std::to_string(height)},
                               {"File8", ""},
                               {"File16", h.working.string()},
                               {"Resolution", "High"}};
    for (const auto& [k, v] : extra) keys.emplace_back(k, v);
    if (!profile::WriteKeys(h.descriptor, "PATIENT", {{"Name", "Test"}, {"ID", ""}}) ||
        !profile::WriteKeys(h.descriptor, "FILTER", {{"Gamma", "1.00"}}) ||
        !profile::WriteKeys(h.descriptor, "ACQUISITION", keys))
        throw std::runtime_error("cannot write the descriptor");
    std::error_code ec;
    fs::remove(fs::path(h.descriptor.string() + ".lock"), ec);
    return h;
}

fs::path RbldPath() {
    return fs::path(ORVANE_BIN_DIR) / "OrvaneRbld";
}

namespace {

RunResult RunProgram(const fs::path& program, const std::vector<std::string>& arguments,
                     const std::map<std::string, std::string>& env, int killAfterMs) {
    RunResult result;
    char errName[] = "/tmp/orvane_rbld_err_XXXXXX";
    const int errFd = ::mkstemp(errName);
    if (errFd < 0) return result;

    std::vector<std::string> argvText{program.string()};
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::map<std::string, std::string> merged;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const auto eq = entry.find('=');
        if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    merged["QT_QPA_PLATFORM"] = "offscreen";
    for (const auto& [k, v] : env) merged[k] = v;
    std::vector<std::string> envText;
    for (const auto& [k, v] : merged) envText.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(errFd);
    if (rc != 0) {
        ::unlink(errName);
        return result;
    }
    int status = 0;
    bool ended = false;
    if (killAfterMs >= 0) {
        // Killed at the deadline unless it has ended before.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(killAfterMs);
        while (!(ended = ::waitpid(pid, &status, WNOHANG) == pid) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!ended) ::kill(pid, SIGKILL);
    }
    while (!ended && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const auto err = ReadBytes(errName);
    result.err.assign(err.begin(), err.end());
    ::unlink(errName);
    return result;
}

} // namespace

RunResult RunRbld(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& env,
                  int killAfterMs) {
    return RunProgram(RbldPath(), arguments, env, killAfterMs);
}

RunResult RunRbldAt(const fs::path& program, const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& env) {
    return RunProgram(program, arguments, env, -1);
}

RunResult RunRbldKilledAt(RebuildStep step, const std::vector<std::string>& arguments) {
    std::vector<std::string> all{"--kill-at=" + std::to_string(static_cast<int>(step))};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return RunProgram(ORVANE_RBLD_CHECKPOINTS, all, {}, -1);
}

} // namespace orvane::test

// Widgets and fonts need an application object; tests run on the offscreen platform.
[[maybe_unused]] ::testing::Environment* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(
    new orvane::testing::QtApplicationEnvironment<QApplication>("rebuild_tests"));
