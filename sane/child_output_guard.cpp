/*
 * Points descriptor 1 at /dev/null for the first guard and restores the saved copy with the last,
 * counting guards under a mutex.
 */
#include "child_output_guard.h"

#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace orvane::sane {
namespace {

std::mutex g_mutex;
int g_guards = 0;
int g_savedStdout = -1;

} // namespace

ChildOutputGuard::ChildOutputGuard() {
    std::lock_guard lock(g_mutex);
    if (g_guards++ > 0) return;
    // Text still buffered has to reach the real output before the descriptor is switched.
    std::fflush(stdout);
    // Close-on-exec keeps started programs from inheriting the real output through this copy.
    g_savedStdout = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (g_savedStdout < 0) return;
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
}

ChildOutputGuard::~ChildOutputGuard() {
    std::lock_guard lock(g_mutex);
    if (--g_guards > 0) return;
    if (g_savedStdout < 0) return;
    ::dup2(g_savedStdout, STDOUT_FILENO);
    ::close(g_savedStdout);
    g_savedStdout = -1;
}

} // namespace orvane::sane
