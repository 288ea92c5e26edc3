/*
 * Offers tick counts, sleeps and time text on top of three clocks. TickCount and
 * PerformanceCounter read the same steady clock, which changes to the wall time do not move.
 * UptimeMs reads the boot clock and falls back to TickCount, and only LocalTimeText follows the
 * wall time.
 */
#include "platform/clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace orvane::clock {

std::uint32_t TickCount() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // Keeps the low 32 bits, so the count wraps after about 49.7 days; unsigned subtraction still
    // gives the right gap across one wrap.
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

std::uint32_t UptimeMs() {
    timespec ts{};
    if (::clock_gettime(CLOCK_BOOTTIME, &ts) != 0) return TickCount();
    const auto ms =
        static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

void SleepMs(std::uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::int64_t PerformanceCounter() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int64_t PerformanceFrequency() {
    // Must match the nanosecond unit used in PerformanceCounter.
    return 1000000000;
}

std::string LocalTimeText(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (::localtime_r(&now, &local) == nullptr) return {};
    char buffer[256];
    // strftime returns 0 when the text and its terminator exceed 256 bytes, which gives an empty
    // string.
    const std::size_t n = std::strftime(buffer, sizeof buffer, format, &local);
    return std::string(buffer, n);
}

} // namespace orvane::clock
