#include "program/sensor_bus.h"

#include "program/simulator_setup.h"
#include "sensor/libusb_device.h"
#include "sensor/sensor_slots.h"

namespace orvane {

InstalledSensorBus::InstalledSensorBus(bool simulator) {
    if (simulator) {
        simulator_ = std::make_unique<InstalledSimulator>(ReadSimulatorSetup());
    } else if (!GetUsbBus()) {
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
    InstalledSensorBus bus(simulator);
    options.serviceBus = [&bus](std::uint32_t nowMs) { bus.Service(nowMs); };
    return RunHeadless(options);
}

} // namespace orvane
