/*
 * Forwards the cycle's settings, trace and clock calls straight to the program's own functions and
 * keeps no state, so nothing read here is cached between calls.
 */
#include "cycle/program_cycle_roles.h"

#include "platform/clock.h"
#include "sensor/call_trace.h"

namespace orvane {

std::int32_t ProgramCycleSettings::ReadSensorInt(const settings::IntKey& key) {
    return settings::Read(key);
}

void ProgramCycleSettings::WriteSensorInt(const settings::IntKey& key, std::int32_t value) {
    settings::Write(key, value);
}

void ProgramCycleSettings::ReloadLogInfo() {
    GetCallTrace().SetLogInfo(settings::LogInfo());
}

std::uint32_t ProgramCycleClock::TickCount() {
    return clock::TickCount();
}

} // namespace orvane
