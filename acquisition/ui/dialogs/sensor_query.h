#pragma once
// The sensor identity query of the parameters dialog, answered by the main window from
// its display state: item 0 serial number, 1 hardware revision, 2 software revision,
// 3 exposure counter, 4 status text, 10 "1" when the slot's sensor is in use (or both
// are), else "0". `sizeSlot` is 1 for T1 and 2 for T2; another slot or an unknown item
// answers the empty text.
#include "cycle/display_state.h"

#include <functional>
#include <string>

namespace orvane {

namespace sensor_query {
inline constexpr int kSerial = 0;
inline constexpr int kHardwareRevision = 1;
inline constexpr int kSoftwareRevision = 2;
inline constexpr int kExposureCount = 3;
inline constexpr int kStatus = 4;
inline constexpr int kInUse = 10;
} // namespace sensor_query

// What a dialog holds to ask the window (the window answers on its own thread, at once).
using SensorQuery = std::function<std::string(int item, int sizeSlot)>;

std::string AnswerSensorQuery(const DisplayState& display, int item, int sizeSlot);

} // namespace orvane
