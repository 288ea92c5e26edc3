#pragma once
// Time as the sensor link sees it: tick counts for time-outs, the pauses between
// exchanges and the local time of its service log lines (hardware_logs.h). A link without
// one uses the platform clock; tests give their link their own, so that a 5000 ms
// reconnect pause or a 3000 ms wait costs nothing and the log lines carry a known time.
#include <cstdint>
#include <string>

namespace orvane {

class LinkClock {
public:
    virtual ~LinkClock() = default;
    virtual std::uint32_t TickCount() = 0;
    virtual void SleepMs(std::uint32_t ms) = 0;
    // The local time formatted with strftime; the platform's local time unless overridden.
    virtual std::string LocalTimeText(const char* format);
};

} // namespace orvane
