#pragma once
// What the cycle's three variants read alike: the sensor settings through the host, and
// field 0 of a sensor's information text.
#include "cycle/acq_cycle_ports.h"

#include <cstdint>
#include <string>

namespace orvane {

inline std::int32_t Read(CycleHost& host, const settings::IntKey& key) {
    return host.ReadSensorInt(key);
}
inline bool Read(CycleHost& host, const settings::FlagKey& key) {
    return host.ReadSensorInt(key) != 0;
}

// The information text up to its first ';'.
inline std::string Field0(const std::string& info) {
    return info.substr(0, info.find(';'));
}

} // namespace orvane
