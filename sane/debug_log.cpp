#include "debug_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace orvane::sane {
namespace {

std::atomic<int> g_level{0};

} // namespace

void InitDebugLevel() {
    const char* text = std::getenv("SANE_DEBUG_ORVANE");
    g_level.store(text ? std::atoi(text) : 0);
}

bool DebugOn(int level) {
    return level <= g_level.load();
}

void Debug(int level, const char* format, ...) {
    if (!DebugOn(level)) return;
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // One write per line, so that the lines of two threads do not mix.
    std::fprintf(stderr, "[orvane] %s\n", line);
}

} // namespace orvane::sane
