#pragma once
// What the cycle's three variants read alike: the sensor settings, and
// field 0 of a sensor's information text.
#include "cycle/acq_cycle_ports.h"

#include <cstdint>
#include <string>

namespace orvane {

inline std::int32_t Read(CycleSettings& from, const settings::IntKey& key) {
    return from.ReadSensorInt(key);
}
inline bool Read(CycleSettings& from, const settings::FlagKey& key) {
    return from.ReadSensorInt(key) != 0;
}

// The information text up to its first ';'.
inline std::string Field0(const std::string& info) {
    return info.substr(0, info.find(';'));
}

} // namespace orvane
