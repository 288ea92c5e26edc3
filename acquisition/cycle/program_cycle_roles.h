#pragma once
// The roles of the cycle that the program plays the same way with or without a window:
// the sensor settings of the settings file and the process's milliseconds clock. The
// control window and the headless runner each own one of each and play the other roles
// (view, user, output) themselves.
#include "cycle/acq_cycle_ports.h"

namespace orvane {

// The SENSOR keys of the settings file, read afresh on every call; a closed parameters
// dialog reads the protocol trace switch again.
class ProgramCycleSettings final : public CycleSettings {
public:
    std::int32_t ReadSensorInt(const settings::IntKey& key) override;
    void WriteSensorInt(const settings::IntKey& key, std::int32_t value) override;
    void ReloadLogInfo() override;
};

// The platform's milliseconds clock.
class ProgramCycleClock final : public CycleClock {
public:
    std::uint32_t TickCount() override;
};

} // namespace orvane
