// OrvaneRbld built for the crash tests and the start-up benchmark (never installed):
// the same program, with its modules from the built program's folder, and with "--kill-at=<step>" as its
// first argument (the numbers of RebuildStep). At that step the process kills itself with SIGKILL; at step 0
// (Start) it ends with status 0 before anything else is done.
#include "rbld_program.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <unistd.h>

namespace {

constexpr const char* kKillAt = "--kill-at=";

std::optional<long> ReadKillAt(const char* argument) {
    const std::size_t n = std::strlen(kKillAt);
    if (argument == nullptr || std::strncmp(argument, kKillAt, n) != 0) return std::nullopt;
    char* end = nullptr;
    const long step = std::strtol(argument + n, &end, 10);
    if (end == argument + n || *end != '\0') return std::nullopt;
    return step;
}

} // namespace

int main(int argc, char** argv) {
    const std::optional<long> killAt = argc > 1 ? ReadKillAt(argv[1]) : std::nullopt;
    if (killAt) {
        if (*killAt == static_cast<long>(orvane::RebuildStep::Start)) std::_Exit(0);
        // The program sees its arguments without this one.
        argv[1] = argv[0];
        ++argv;
        --argc;
    }
    return orvane::RunRbldProgram(
        argc, argv,
        [killAt](orvane::RebuildStep step) {
            if (killAt && *killAt == static_cast<long>(step)) {
                ::kill(::getpid(), SIGKILL);
                std::_Exit(128 + SIGKILL); // not reached
            }
        },
        ORVANE_BIN_DIR);
}
