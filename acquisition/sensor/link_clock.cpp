/*
 * Default for clocks without their own override: the platform clock formats the local time.
 */
#include "sensor/link_clock.h"

#include "platform/clock.h"

namespace orvane {

std::string LinkClock::LocalTimeText(const char* format) {
    return clock::LocalTimeText(format);
}

} // namespace orvane
