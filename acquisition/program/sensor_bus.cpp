#include "program/sensor_bus.h"

#include "config/folders.h"
#include "config/settings_keys.h"
#include "platform/process.h"
#include "program/simulator_setup.h"
#include "sensor/libusb_device.h"
#include "sensor/sensor_slots.h"

#include <iostream>
#include <string>

namespace orvane {

InstalledSensorBus::InstalledSensorBus(bool simulator) {
    if (simulator) {
        simulator_ = std::make_unique<InstalledSimulator>(ReadSimulatorSetup());
    } else if (!GetUsbBus()) {
        // The vendor id of the sensors is configuration (SensorVendorId in [SENSOR]).
        const std::int32_t vendor = settings::SensorVendorId();
        if (vendor > 0 && vendor <= 0xFFFF) SetSensorVendorId(static_cast<std::uint16_t>(vendor));
        real_ = std::make_unique<LibusbBus>(SensorVendorId());
        SetUsbBus(real_.get());
    }
}

InstalledSensorBus::~InstalledSensorBus() {
    if (real_ && GetUsbBus() == real_.get()) SetUsbBus(nullptr);
}

void InstalledSensorBus::Service(std::uint32_t nowMs) {
    if (simulator_) simulator_->Service(nowMs);
}

int RunHeadlessOnBus(HeadlessOptions options, bool simulator) {
    int result = 0;
    {
        InstalledSensorBus bus(simulator);
        options.serviceBus = [&bus](std::uint32_t nowMs) { bus.Service(nowMs); };
        result = RunHeadless(options);
    }
    // The run is over when its results are: a script that starts the next step when
    // the program ends finds every acquisition published.
    if (const int running = process::WaitForStartedChildren(kReconstructionWaitMs); running > 0) {
        const std::string text = "Orvane: " + std::to_string(running) +
                                 " reconstruction program(s) started by this run did not finish within " +
                                 std::to_string(kReconstructionWaitMs / 1000) + " s.";
        (options.err ? *options.err : std::cerr) << text << std::endl;
        WriteAppLog(text);
    }
    return result;
}

} // namespace orvane
