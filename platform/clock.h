#pragma once
// Time: tick counts, sleeps, the high-resolution counter, boot time and local time text.
#include <cstdint>
#include <string>

namespace orvane::clock {

// Milliseconds since an arbitrary start, wrapping at 2^32 (GetTickCount).
std::uint32_t TickCount();

// Milliseconds since the system booted, wrapping at 2^32 (boot clock, counts suspend).
std::uint32_t UptimeMs();

void SleepMs(std::uint32_t ms);

// High-resolution counter and its ticks per second.
std::int64_t PerformanceCounter();
std::int64_t PerformanceFrequency();

// Current local time formatted with strftime, e.g. "%Y%m%d-%H%M%S".
std::string LocalTimeText(const char* format);

} // namespace orvane::clock
