#pragma once
// The simulated USB bus: one or two simulated sensors behind the same device-object
// interface as the libusb backend, with the sensor's whole command set, status state
// machine, photodiode stream, image transfer and injectable faults.
#include "sensor/protocol_codes.h"
#include "sensor/usb_device.h"
#include "simulator/sensor_content.h"
#include "simulator/simulator_config.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace orvane::sim {

class BusCore;

class SimulatedBus final : public UsbBus {
public:
    // `content` delivers image bytes for every sensor; `now` is the clock of the automatic
    // exposures (default: the platform clock).
    SimulatedBus(SimulatorConfig config, std::shared_ptr<SensorContent> content,
                 std::function<std::uint32_t()> now = {});
    ~SimulatedBus() override;

    std::unique_ptr<UsbDevice> CreateDevice() override;
    // Called (on the caller's thread) when a sensor is plugged, unplugged or reset.
    void SetDeviceChangeCallback(std::function<void()> onChange) override;

    // Sensors are addressed by their index in the configuration.
    int SensorCount() const;
    void Unplug(int index); // open handles become invalid
    void Plug(int index);
    bool IsPlugged(int index) const;

    // The exposure of an armed sensor; false when it is not waiting for one.
    bool TriggerExposure(int index);

    SensorConfig Config(int index) const;
    void SetFaults(int index, const SensorFaults& faults);
    void SetDoseBehaviour(int index, int notReadyReads, int errorCode);

    // What the sensor reports now.
    std::uint8_t StateFlags(int index) const;
    std::uint8_t AcqState(int index) const;
    int Exposures(int index) const;
    // Every OutBuffer the sensor received, oldest first.
    std::vector<OutBuffer> ReceivedCommands(int index) const;
    void ClearReceivedCommands(int index);

private:
    std::shared_ptr<BusCore> core_;
};

// The identity (name, serial, geometry) content is asked with.
SensorIdentity IdentityOf(const SensorConfig& config);

} // namespace orvane::sim
