#pragma once
// Time as the sensor link sees it: tick counts for time-outs and the pauses between
// exchanges. By default the platform clock; tests install their own so that a
// 5000 ms reconnect pause or a 3000 ms wait costs nothing.
#include <cstdint>

namespace orvane {

class LinkClock {
public:
    virtual ~LinkClock() = default;
    virtual std::uint32_t TickCount() = 0;
    virtual void SleepMs(std::uint32_t ms) = 0;
};

// Installs `clock` (not owned) for the whole link; null restores the platform clock.
void SetLinkClock(LinkClock* clock);

std::uint32_t LinkTickCount();
void LinkSleep(std::uint32_t ms);

} // namespace orvane
