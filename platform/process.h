#pragma once
// Starting other programs (the CreateProcess stand-in).
//
// A program is always started from an argument vector with posix_spawn, never through
// a shell, so no argument can change what is run. The child inherits the environment
// and the current folder, and no file descriptor beyond standard input, output and
// error. posix_spawn returns only after the child has replaced itself with the new
// program, so "started" means the program is running (the Linux meaning of "idle for
// input").
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane::process {

enum class Wait {
    UntilStarted, // return as soon as the program runs; it is reaped in the background
    ForExit,      // wait, without limit, until it ends
};

struct SpawnResult {
    bool started = false; // the program was found and runs (or ran)
    int exitCode = -1;    // exit status with Wait::ForExit; 128 + signal when killed; else -1
    int error = 0;        // errno of a failed start (ENOENT, EACCES, ...); 0 when started
};

// What a start may change for the child alone (this process's environment is never
// touched).
struct StartOptions {
    // Environment variables of the child: a value sets (or replaces) the variable, none
    // removes it; every other variable is inherited.
    std::map<std::string, std::optional<std::string>> environment;
    // The child's standard output goes to /dev/null instead of ours (a helper program
    // whose progress lines must not mix with what this process writes there).
    bool discardOutput = false;
};

// The environment a child started with `options` receives, as "NAME=value" entries:
// `inherited` (NULL-terminated, as `environ`) with the changes applied, in the order
// of `inherited`, then the added variables in name order.
std::vector<std::string> ChildEnvironment(char* const* inherited, const StartOptions& options);

// Runs `program` (a path; no search along PATH) with `arguments` after argv[0], which
// is the program path itself.
SpawnResult Run(const std::filesystem::path& program, const std::vector<std::string>& arguments, Wait wait);
SpawnResult Run(const std::filesystem::path& program, const std::vector<std::string>& arguments, Wait wait,
                const StartOptions& options);

// Starts `program` and waits at most `maxMs` milliseconds for it to be running (the
// WaitForInputIdle step). Since posix_spawn returns once the program runs, this returns
// at once; the program is left running and reaped in the background. When it has
// already ended, its exit code is reported.
SpawnResult StartAndWaitStarted(const std::filesystem::path& program,
                                const std::vector<std::string>& arguments, std::uint32_t maxMs);
SpawnResult StartAndWaitStarted(const std::filesystem::path& program,
                                const std::vector<std::string>& arguments, std::uint32_t maxMs,
                                const StartOptions& options);

// Waits at most `maxMs` milliseconds until every program this process started without
// waiting for its end has ended; returns how many still run.
int WaitForStartedChildren(std::uint32_t maxMs);

} // namespace orvane::process
