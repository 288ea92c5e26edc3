#pragma once
// Runs the built program Orvane, under its own name or another one, in a world of
// temporary folders: HOME, the XDG base folders (support/xdg_world.h), XDG_DOCUMENTS_DIR
// and XDG_RUNTIME_DIR point into `root`, and Qt runs on the offscreen platform.
#include "support/process_runner.h"
#include "support/temp_dir.h"
#include "support/xdg_world.h"

#include <csignal>
#include <filesystem>
#include <map>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orvane::testing {

inline std::filesystem::path OrvaneProgram() {
    return std::filesystem::path(ORVANE_BIN_DIR) / "Orvane";
}

inline EnvChanges WorldEnvironment(const std::filesystem::path& root) {
    std::filesystem::create_directories(root / "home");
    std::filesystem::create_directories(root / "run");
    ::chmod((root / "run").c_str(), 0700);
    EnvChanges env = xdg::Environment(root);
    env.merge(EnvChanges{{"HOME", (root / "home").string()},
                         {"XDG_DOCUMENTS_DIR", (root / "docs").string()},
                         {"XDG_RUNTIME_DIR", (root / "run").string()},
                         {"QT_QPA_PLATFORM", "offscreen"},
                         {"DISPLAY", std::nullopt},
                         {"WAYLAND_DISPLAY", std::nullopt},
                         {"LANG", "C"},
                         {"LC_ALL", std::nullopt},
                         {"LC_MESSAGES", std::nullopt}});
    return env;
}

// Runs `program` with `args` to its end.
inline ProcessResult RunInWorld(const std::filesystem::path& root, const std::filesystem::path& program,
                                const std::vector<std::string>& args, const EnvChanges& changes = {}) {
    auto env = WorldEnvironment(root);
    for (const auto& [k, v] : changes) env[k] = v;
    return RunProcess(program, args, env, root);
}

// A program started in the background; its standard error goes to a file that the
// test can read while it runs. Killed when the object goes and it still runs.
class BackgroundProgram {
public:
    // With `ownGroup` the program and whatever it starts form a process group of their
    // own, which KillGroup ends at once (a power cut, as the program sees it).
    // `changes` apply on top of the world's environment.
    BackgroundProgram(const std::filesystem::path& root, const std::filesystem::path& program,
                      const std::vector<std::string>& args, bool ownGroup = false,
                      const EnvChanges& changes = {})
        : errPath_(root / ("stderr-" + std::to_string(counter_++) + ".txt")) {
        auto env = WorldEnvironment(root);
        for (const auto& [k, v] : changes) env[k] = v;
        std::vector<std::string> envStrings = ChildEnvironment(env);
        std::vector<char*> envp = PointerVector(envStrings);
        std::vector<std::string> argStrings = ArgumentStrings(program, args);
        std::vector<char*> argv = PointerVector(argStrings);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        if (ownGroup) {
            posix_spawnattr_setpgroup(&attr, 0);
            posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        }
        if (posix_spawn(&pid_, argStrings[0].c_str(), &actions, &attr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~BackgroundProgram() {
        if (pid_ > 0 && !exitCode_) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

    bool Started() const { return pid_ > 0; }
    std::string Stderr() const { return ReadFileBytes(errPath_); }

    // Waits, up to a generous deadline, until standard error holds `text`.
    bool WaitForStderr(const std::string& text, int deadlineMs = 20000) const {
        for (int waited = 0; waited < deadlineMs; waited += 20) {
            if (Stderr().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Waits, up to a generous deadline, for the end; the exit code, or none.
    std::optional<int> WaitForExit(int deadlineMs = 20000) {
        if (exitCode_) return exitCode_;
        for (int waited = 0; waited < deadlineMs; waited += 20) {
            int status = 0;
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return exitCode_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }

    // SIGKILL to the program's process group (see the constructor), then its end.
    void KillGroup() {
        if (pid_ <= 0 || exitCode_) return;
        ::kill(-pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        exitCode_ = 128 + SIGKILL;
    }

    // Sends `signal` to the program (SIGTERM: the end a service manager asks for).
    void Signal(int signal) {
        if (pid_ > 0 && !exitCode_) ::kill(pid_, signal);
    }

    bool Running() {
        if (exitCode_) return false;
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return false;
        }
        return true;
    }

private:
    static inline int counter_ = 0;
    std::filesystem::path errPath_;
    pid_t pid_ = -1;
    std::optional<int> exitCode_;
};

} // namespace orvane::testing
