#pragma once
// Runs a program with an argument vector (no shell) and collects its exit code and
// output.
#include "support/file_bytes.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace orvane::testing {

// Environment changes for a child: a value sets the variable, nullopt removes it.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// "NAME=value" entries of this process's environment with `changes` applied.
inline std::vector<std::string> ChildEnvironment(const EnvChanges& changes) {
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) {
        const std::string s(*e);
        if (!changes.contains(s.substr(0, s.find('=')))) entries.push_back(s);
    }
    for (const auto& [k, v] : changes)
        if (v) entries.push_back(k + "=" + *v);
    return entries;
}

// Null-terminated pointers into `strings`, for argv and envp.
inline std::vector<char*> PointerVector(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// `program` followed by `args`: the argument vector of a child.
inline std::vector<std::string> ArgumentStrings(const std::filesystem::path& program,
                                                const std::vector<std::string>& args) {
    std::vector<std::string> strings{program.string()};
    strings.insert(strings.end(), args.begin(), args.end());
    return strings;
}

struct ProcessResult {
    int exitCode = -1; // -1: could not start or did not exit normally
    std::string out;
    std::string err;
};

// Runs `program` with `args` (argv[0] is the program path). `env`: variables to set
// (a nullopt value removes the variable); the rest of the environment is inherited.
// `cwd`: working folder of the child (empty: inherited).
inline ProcessResult RunProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                                const EnvChanges& env = {}, const std::filesystem::path& cwd = {}) {
    ProcessResult result;
    char outTemplate[] = "/tmp/orvane-run-out-XXXXXX";
    char errTemplate[] = "/tmp/orvane-run-err-XXXXXX";
    const int outFd = ::mkstemp(outTemplate);
    const int errFd = ::mkstemp(errTemplate);
    if (outFd < 0 || errFd < 0) return result;

    std::vector<std::string> envStrings = ChildEnvironment(env);
    std::vector<char*> envp = PointerVector(envStrings);
    std::vector<std::string> argStrings = ArgumentStrings(program, args);
    std::vector<char*> argv = PointerVector(argStrings);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string cwdString = cwd.string();
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwdString.c_str());
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argStrings[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc == 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    }
    ::close(outFd);
    ::close(errFd);
    result.out = ReadFileBytes(outTemplate);
    result.err = ReadFileBytes(errTemplate);
    ::unlink(outTemplate);
    ::unlink(errTemplate);
    return result;
}

} // namespace orvane::testing
