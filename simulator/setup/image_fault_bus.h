#pragma once
// A fault decorator of the simulated bus: the bus as the sensor link sees it, every call
// going through to it, except that a sensor with image faults left leaves the bus as an
// image transfer starts (on the image endpoint 0x82).
#include "sensor/usb_device.h"
#include "simulator/simulated_bus.h"

#include <array>
#include <functional>
#include <memory>

namespace orvane {

class ImageFaultBus final : public UsbBus {
public:
    // `unplugOnImage[n]`: how many image transfers of sensor n start with it leaving.
    ImageFaultBus(sim::SimulatedBus& bus, std::array<int, 2> unplugOnImage)
        : bus_(bus), unplugOnImage_(unplugOnImage) {}
    std::unique_ptr<UsbDevice> CreateDevice() override;
    void SetDeviceChangeCallback(std::function<void()> onChange) override {
        bus_.SetDeviceChangeCallback(std::move(onChange));
    }
    // The sensor behind the `position`-th device present, or -1.
    int SensorAt(int position) const;
    void ImageTransferStarts(int sensor);

private:
    sim::SimulatedBus& bus_;
    std::array<int, 2> unplugOnImage_{};
};

} // namespace orvane
