#pragma once
// One exposure on a sensor slot, as the acquisition cycle does it but in one blocking
// call: the sensor is initialised when it asks for it, configured and armed, then its
// status is polled until the X-rays came, the wait ran out or the caller stopped it; a
// sensor that is not read is disarmed again. Built on the sensor link (sensor_protocol.h).
#include <cstdint>
#include <functional>

namespace orvane {
class SensorLink;
}

namespace orvane::sane {

// Called between two status polls: true ends the wait (sane_cancel). It also gives the
// bus its timed work (a simulated sensor that left comes back).
using StopCheck = std::function<bool()>;

struct ArmSettings {
    bool dontRotFlip = false;      // configuration word without the sensor's own turn
    bool inside = false;           // an inside sensor gets its exposure threshold first
    std::int32_t threshold = 3500; // AXO_K2INSIDE_THRESHOLD
};

enum class ArmResult { Armed, Stopped, Failed };
enum class ExposureResult { Exposed, Stopped, TimedOut, Fault, SensorLost };

// Brings the sensor to armed: initialises one that needs it, disarms one left armed,
// then the configuration word, the threshold (inside sensors) and the arm command,
// and waits until the sensor reports armed. A failure disarms; the whole sequence is
// tried a few times before it fails.
ArmResult ArmSensor(SensorLink& link, int slot, const ArmSettings& settings, const StopCheck& stop);

// Polls the status of the armed sensor every 10 ms for at most `timeoutMs`: Exposed when
// it reports a captured image while armed; Fault when it reports a fault; SensorLost when
// it stopped answering (unplugged). The caller disarms after anything but Exposed.
ExposureResult WaitForExposure(SensorLink& link, int slot, std::uint32_t timeoutMs, const StopCheck& stop);

// The disarm command and the wait until the sensor is ready again (bounded). Nothing is
// sent to a slot whose sensor is not open and answering, nor to one that still asks to
// be initialised (it was never armed).
void DisarmSensor(SensorLink& link, int slot);
// The same, only when the sensor reports armed (closing a device).
void DisarmIfArmed(SensorLink& link, int slot);

} // namespace orvane::sane
