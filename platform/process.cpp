/*
 * Starts programs with posix_spawn and sees that each started child is reaped. The public
 * overloads differ only in whether they pass options; they lead to one path that can wait for the
 * end and one that only looks whether the child has already ended. A child left running gets a
 * detached thread that waits for it, and a shared count under a mutex lets WaitForStartedChildren
 * know when the last one is gone.
 */
#include "platform/process.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace orvane::process {
namespace {

int ExitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Follows the shell convention: a child killed by SIGKILL (9) gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Starts the program; pid on success, else -1 with the errno in `error`.
pid_t Spawn(const std::filesystem::path& program, const std::vector<std::string>& arguments, int& error,
            const StartOptions* options) {
    std::vector<std::string> argvText;
    argvText.reserve(arguments.size() + 1);
    argvText.push_back(program.string());
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(argvText.size() + 1);
    // The pointers refer into `argvText`, so they are taken only once that vector is complete; a
    // later insertion could move the strings.
    for (std::string& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Closes every descriptor from 3 up in the child, including those opened without O_CLOEXEC.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    // File actions run in the order added, so /dev/null is opened on descriptor 1 after the
    // closing. Standard error stays shared.
    if (options && options->discardOutput)
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts with the default signal dispositions and an empty mask.
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    // The two sets above take effect only through these flags.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    // The child's own environment, built only when something changes.
    std::vector<std::string> envText;
    std::vector<char*> envp;
    char* const* childEnvironment = environ;
    if (options && !options->environment.empty()) {
        // `envText` owns the strings `envp` points to; both must live until posix_spawn has
        // returned.
        envText = ChildEnvironment(environ, *options);
        envp.reserve(envText.size() + 1);
        for (std::string& e : envText) envp.push_back(e.data());
        envp.push_back(nullptr);
        childEnvironment = envp.data();
    }

    pid_t pid = -1;
    // posix_spawn returns the error number itself rather than through errno, and 0 on success.
    error = ::posix_spawn(&pid, argvText.front().c_str(), &actions, &attr, argv.data(), childEnvironment);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

int WaitExit(pid_t pid) {
    int status = 0;
    // A signal handled by this process can interrupt the wait, which is then resumed; any other
    // failure gives -1.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return ExitCodeOf(status);
}

// The children started without a wait that have not ended yet.
struct BackgroundChildren {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
};

BackgroundChildren& Background() {
    static auto* children = new BackgroundChildren; // outlives the reaping threads
    return *children;
}

void ReapInBackground(pid_t pid) {
    BackgroundChildren& children = Background();
    {
        // Counted before the thread exists, so a WaitForStartedChildren call made right after the
        // start already includes this child.
        std::lock_guard lock(children.mutex);
        ++children.running;
    }
    std::thread([pid, &children] {
        (void)WaitExit(pid);
        std::lock_guard lock(children.mutex);
        --children.running;
        children.ended.notify_all();
    }).detach();
}

SpawnResult RunWith(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                    Wait wait, const StartOptions* options) {
    SpawnResult result;
    const pid_t pid = Spawn(program, arguments, result.error, options);
    if (pid < 0) return result;
    result.started = true;
    if (wait == Wait::ForExit) {
        // Blocks the calling thread. In the other branch exitCode keeps its -1.
        result.exitCode = WaitExit(pid);
    } else {
        ReapInBackground(pid);
    }
    return result;
}

SpawnResult StartWith(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                      std::uint32_t maxMs, const StartOptions* options) {
    SpawnResult result;
    const pid_t pid = Spawn(program, arguments, result.error, options);
    if (pid < 0) return result;
    result.started = true;
    // posix_spawn has returned after the exec: the program runs, so the wait for its
    // start is over at once, well within `maxMs`. A program that has already ended
    // reports its exit code.
    (void)maxMs;
    int status = 0;
    // WNOHANG gives 0 while the child runs. When it gives the pid, the child is reaped by this
    // very call and must not be handed to ReapInBackground, whose second wait would find no such
    // child.
    if (::waitpid(pid, &status, WNOHANG) == pid) {
        result.exitCode = ExitCodeOf(status);
        return result;
    }
    ReapInBackground(pid);
    return result;
}

} // namespace

int WaitForStartedChildren(std::uint32_t maxMs) {
    BackgroundChildren& children = Background();
    std::unique_lock lock(children.mutex);
    // The wait releases the mutex, so the reaping threads can lower the count. With `maxMs` 0 the
    // present count is returned at once.
    children.ended.wait_for(lock, std::chrono::milliseconds(maxMs),
                            [&children] { return children.running == 0; });
    return children.running;
}

// Inherited A=1, B=2, A=3 with A set to 9 and C to x gives A=9, B=2, C=x. A null `inherited`
// counts as empty. Variables without a change are copied as they are, duplicates included.
std::vector<std::string> ChildEnvironment(char* const* inherited, const StartOptions& options) {
    std::vector<std::string> out;
    std::map<std::string, bool> seen;
    for (char* const* e = inherited; e && *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        const auto change = options.environment.find(name);
        if (change == options.environment.end()) {
            out.push_back(entry);
            continue;
        }
        // A variable that appears twice is given once, with the new value.
        if (seen[name]) continue;
        // Marked even when the variable is being removed, so later duplicates of it are dropped as
        // well.
        seen[name] = true;
        if (change->second) out.push_back(name + "=" + *change->second);
    }
    for (const auto& [name, value] : options.environment) {
        // Adds what `inherited` did not contain; removing a variable that was not there has no
        // effect. The map's ordering gives the name order.
        if (!seen[name] && value) out.push_back(name + "=" + *value);
    }
    return out;
}

SpawnResult Run(const std::filesystem::path& program, const std::vector<std::string>& arguments, Wait wait) {
    return RunWith(program, arguments, wait, nullptr);
}

SpawnResult Run(const std::filesystem::path& program, const std::vector<std::string>& arguments, Wait wait,
                const StartOptions& options) {
    return RunWith(program, arguments, wait, &options);
}

SpawnResult StartAndWaitStarted(const std::filesystem::path& program,
                                const std::vector<std::string>& arguments, std::uint32_t maxMs) {
    return StartWith(program, arguments, maxMs, nullptr);
}

SpawnResult StartAndWaitStarted(const std::filesystem::path& program,
                                const std::vector<std::string>& arguments, std::uint32_t maxMs,
                                const StartOptions& options) {
    return StartWith(program, arguments, maxMs, &options);
}

} // namespace orvane::process
