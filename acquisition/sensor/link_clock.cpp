#include "sensor/link_clock.h"

#include "platform/clock.h"

#include <atomic>

namespace orvane {
namespace {
std::atomic<LinkClock*> g_clock{nullptr};
}

std::string LinkClock::LocalTimeText(const char* format) {
    return clock::LocalTimeText(format);
}

void SetLinkClock(LinkClock* clock) {
    g_clock.store(clock);
}

std::uint32_t LinkTickCount() {
    if (LinkClock* c = g_clock.load()) return c->TickCount();
    return clock::TickCount();
}

void LinkSleep(std::uint32_t ms) {
    if (LinkClock* c = g_clock.load()) return c->SleepMs(ms);
    clock::SleepMs(ms);
}

std::string LinkLocalTimeText(const char* format) {
    if (LinkClock* c = g_clock.load()) return c->LocalTimeText(format);
    return clock::LocalTimeText(format);
}

} // namespace orvane
