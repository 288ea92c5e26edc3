#pragma once
// Real sensors through libusb-1.0: the device objects and the bus that makes them.
#include "sensor/usb_device.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct libusb_context;
struct libusb_device_handle;

namespace orvane {

class LibusbEndpoint;

// One device object over its own libusb context. Positions count the devices with the
// given vendor id and kSensorProductId; opening claims the interface that carries the
// command endpoint.
class LibusbDevice final : public UsbDevice {
public:
    explicit LibusbDevice(std::uint16_t vendorId);
    ~LibusbDevice() override;
    LibusbDevice(const LibusbDevice&) = delete;
    LibusbDevice& operator=(const LibusbDevice&) = delete;

    // False when libusb could not start (no USB subsystem); such an object finds nothing.
    bool Started() const { return context_ != nullptr; }

    int DeviceCount() override;
    bool Open(int position) override;
    std::uint16_t VendorId() const override { return openVendor_; }
    std::uint16_t ProductId() const override { return openProduct_; }
    std::string DeviceText() const override { return text_; }
    void Close() override;
    bool IsHandleValid() const override;
    UsbEndpoint* EndPointOf(std::uint8_t address) override;
    bool ResetPort() override;
    void SetControlObserver(std::function<void(const ControlTransfer&)> observer) override {
        controlObserver_ = std::move(observer);
    }

    // Endpoint time-out until the program sets one.
    static constexpr std::uint32_t kDefaultTimeoutMs = 1000;

private:
    friend class LibusbEndpoint;
    // A standard GET_DESCRIPTOR on the open handle: the bytes received (none on failure).
    std::vector<std::uint8_t> GetDescriptor(std::uint8_t type, std::uint8_t index, std::uint16_t language,
                                            std::uint16_t length);
    std::string StringDescriptor(std::uint8_t index);

    libusb_context* context_ = nullptr;
    libusb_device_handle* handle_ = nullptr;
    std::uint16_t vendorId_;
    std::uint16_t openVendor_ = 0;
    std::uint16_t openProduct_ = 0;
    std::string text_;
    int claimed_ = -1;
    bool gone_ = false; // the device left while open
    std::map<std::uint8_t, std::unique_ptr<LibusbEndpoint>> endpoints_;
    std::function<void(const ControlTransfer&)> controlObserver_;
};

// The real bus: device objects for `vendorId`, and device-change notifications through
// libusb hotplug where the platform has it, else a poll of the count every second.
class LibusbBus final : public UsbBus {
public:
    explicit LibusbBus(std::uint16_t vendorId);
    ~LibusbBus() override;

    std::unique_ptr<UsbDevice> CreateDevice() override;
    // `onChange` runs on the watcher thread. Returns once the watcher listens, so that
    // no change after the call goes unreported.
    void SetDeviceChangeCallback(std::function<void()> onChange) override;

private:
    void StopWatcher();
    void Watch();

    std::uint16_t vendorId_;
    std::thread watcher_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::function<void()> onChange_;
    // The watcher listens (hotplug registered, or the first count taken): changes from
    // then on are reported.
    std::condition_variable listeningChanged_;
    bool listening_ = false;
};

} // namespace orvane
