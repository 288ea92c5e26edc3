/*
 * Wraps the devices of the simulated bus so that a sensor can vanish just as its image is being
 * read. ImageFaultDevice notes which sensor it opens and hands out a wrapped image endpoint; that
 * endpoint reports each transfer start to ImageFaultBus, which unplugs the sensor while its count
 * lasts. Other calls pass straight through.
 */
#include "simulator/setup/image_fault_bus.h"

#include <string>

namespace orvane {

// Positions count plugged sensors only: with sensor 0 unplugged, position 0 is sensor 1.
int ImageFaultBus::SensorAt(int position) const {
    int seen = 0;
    for (int i = 0; i < bus_.SensorCount(); ++i)
        if (bus_.IsPlugged(i) && seen++ == position) return i;
    return -1;
}

void ImageFaultBus::ImageTransferStarts(int sensor) {
    if (sensor < 0 || sensor >= 2 || unplugOnImage_[std::size_t(sensor)] <= 0) return;
    // Counted down before Unplug, because Unplug runs the device change callback before it
    // returns.
    --unplugOnImage_[std::size_t(sensor)];
    bus_.Unplug(sensor);
}

namespace {

constexpr std::uint8_t kImageEndpoint = 0x82;

class ImageEndpoint final : public UsbEndpoint {
public:
    ImageEndpoint(ImageFaultBus& bus, const int& sensor) : bus_(bus), sensor_(sensor) {}
    UsbEndpoint* inner = nullptr;
    std::uint8_t Address() const override { return inner->Address(); }
    void SetTimeout(std::uint32_t ms) override { inner->SetTimeout(ms); }
    std::uint32_t Timeout() const override { return inner->Timeout(); }
    bool XferData(std::uint8_t* buffer, std::size_t& length) override {
        // The sensor leaves before the inner call, so the transfer meets a handle that is already
        // invalid and delivers nothing.
        bus_.ImageTransferStarts(sensor_);
        return inner->XferData(buffer, length);
    }
    bool BeginDataXfer(std::uint8_t* buffer, std::size_t length) override {
        bus_.ImageTransferStarts(sensor_);
        return inner->BeginDataXfer(buffer, length);
    }
    bool WaitForXfer(std::uint32_t timeoutMs) override { return inner->WaitForXfer(timeoutMs); }
    bool FinishDataXfer(std::size_t& received) override { return inner->FinishDataXfer(received); }

private:
    ImageFaultBus& bus_;
    // A reference to the device's own field, so a later Open is seen here without rebuilding the
    // endpoint.
    const int& sensor_;
};

class ImageFaultDevice final : public UsbDevice {
public:
    ImageFaultDevice(std::unique_ptr<UsbDevice> inner, ImageFaultBus& bus)
        : inner_(std::move(inner)), bus_(bus), image_(bus, sensor_) {}
    int DeviceCount() override { return inner_->DeviceCount(); }
    bool Open(int position) override {
        sensor_ = bus_.SensorAt(position);
        return inner_->Open(position);
    }
    std::uint16_t VendorId() const override { return inner_->VendorId(); }
    std::uint16_t ProductId() const override { return inner_->ProductId(); }
    std::string DeviceText() const override { return inner_->DeviceText(); }
    void Close() override { inner_->Close(); }
    bool IsHandleValid() const override { return inner_->IsHandleValid(); }
    UsbEndpoint* EndPointOf(std::uint8_t address) override {
        UsbEndpoint* endpoint = inner_->EndPointOf(address);
        if (!endpoint || address != kImageEndpoint) return endpoint;
        // Set again on each request, since reopening the inner device replaces its endpoints.
        image_.inner = endpoint;
        return &image_;
    }
    bool ResetPort() override { return inner_->ResetPort(); }

private:
    std::unique_ptr<UsbDevice> inner_;
    ImageFaultBus& bus_;
    int sensor_ = -1;
    // Declared after sensor_, to which it keeps a reference.
    ImageEndpoint image_;
};

} // namespace

std::unique_ptr<UsbDevice> ImageFaultBus::CreateDevice() {
    std::unique_ptr<UsbDevice> inner = bus_.CreateDevice();
    if (!inner) return nullptr;
    return std::make_unique<ImageFaultDevice>(std::move(inner), *this);
}

} // namespace orvane
