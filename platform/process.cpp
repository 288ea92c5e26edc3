#include "platform/process.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace orvane::process {
namespace {

int ExitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Starts the program; pid on success, else the errno (as a negative number).
pid_t Spawn(const std::filesystem::path& program, const std::vector<std::string>& arguments, int& error) {
    std::vector<std::string> argvText;
    argvText.reserve(arguments.size() + 1);
    argvText.push_back(program.string());
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(argvText.size() + 1);
    for (std::string& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts with the default signal dispositions and an empty mask.
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    error = ::posix_spawn(&pid, argvText.front().c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

int WaitExit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return ExitCodeOf(status);
}

void ReapInBackground(pid_t pid) {
    std::thread([pid] { (void)WaitExit(pid); }).detach();
}

} // namespace

SpawnResult Run(const std::filesystem::path& program, const std::vector<std::string>& arguments, Wait wait) {
    SpawnResult result;
    const pid_t pid = Spawn(program, arguments, result.error);
    if (pid < 0) return result;
    result.started = true;
    if (wait == Wait::ForExit) {
        result.exitCode = WaitExit(pid);
    } else {
        ReapInBackground(pid);
    }
    return result;
}

SpawnResult StartAndWaitStarted(const std::filesystem::path& program,
                                const std::vector<std::string>& arguments, std::uint32_t maxMs) {
    SpawnResult result;
    const pid_t pid = Spawn(program, arguments, result.error);
    if (pid < 0) return result;
    result.started = true;
    // posix_spawn has returned after the exec: the program runs, so the wait for its
    // start is over at once, well within `maxMs`. A program that has already ended
    // reports its exit code.
    (void)maxMs;
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
        result.exitCode = ExitCodeOf(status);
        return result;
    }
    ReapInBackground(pid);
    return result;
}

} // namespace orvane::process
