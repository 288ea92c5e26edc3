#pragma once
// The reaction to "device nodes changed": the sensors present are counted and compared
// with the number the acquisition cycle expects; a difference beeps and hands the cycle
// over to its device-change state.
#include <functional>

namespace orvane {

class SensorLink;

// Sensors the cycle expects for its SensorChoice: T1 (0) or T2 (1) alone = 1, both (-1) = 2,
// none/unknown = 0.
int ExpectedSensorCount(int sensorChoice);

// Handles one device-change event. When the link's GetKAVROCount() differs from the expected count:
// the simple beep through the notifier, then `enterDeviceChangeState`. Returns whether
// the count differed.
bool HandleDeviceChange(SensorLink& link, int sensorChoice,
                        const std::function<void()>& enterDeviceChangeState);

} // namespace orvane
