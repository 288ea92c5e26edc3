#pragma once
// The USB layer under the sensor link: exactly the operations the link needs of a
// sensor's device object. Two implementations: LibusbDevice (real sensors, libusb-1.0)
// and the simulated bus of simulator/. The code above cannot tell them apart.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvane {

// One endpoint of an open device, found by address. Owned by its device object and
// valid until the device object is closed or destroyed.
class UsbEndpoint {
public:
    virtual ~UsbEndpoint() = default;

    virtual std::uint8_t Address() const = 0;

    // Time-out of the following transfers, in milliseconds.
    virtual void SetTimeout(std::uint32_t ms) = 0;
    virtual std::uint32_t Timeout() const = 0;

    // Synchronous transfer. `length` in: bytes to send or room to receive; out: bytes moved.
    // True on success (a short receive is a success).
    virtual bool XferData(std::uint8_t* buffer, std::size_t& length) = 0;

    // Asynchronous transfer, one at a time per endpoint: begin, wait, finish.
    // The buffer must stay alive until FinishDataXfer returned.
    virtual bool BeginDataXfer(std::uint8_t* buffer, std::size_t length) = 0;
    // False when the transfer did not complete within `timeoutMs`.
    virtual bool WaitForXfer(std::uint32_t timeoutMs) = 0;
    // Ends the transfer (cancelling it if still running); `received` = bytes actually
    // received. True when the transfer succeeded.
    virtual bool FinishDataXfer(std::size_t& received) = 0;

    // How the last transfer ended, as Linux usbfs reports a URB's status: 0, or a
    // negative errno (-ETIMEDOUT, -EPIPE a stall, -ENODEV the device left, -EOVERFLOW,
    // -ECONNRESET cancelled, -EIO anything else). A backend that cannot tell answers 0;
    // the capture then derives the status from the result.
    virtual int LastStatus() const { return 0; }
};

// A control transfer on endpoint 0 that a device object made by itself (the descriptor
// reads of Open): the setup packet, the bytes moved and how it ended.
struct ControlTransfer {
    std::uint8_t setup[8] = {};
    std::vector<std::uint8_t> data; // received (device to host) or sent
    int status = 0;                 // as UsbEndpoint::LastStatus
};

// A device object: one handle onto one sensor among the devices of the sensor's kind.
class UsbDevice {
public:
    virtual ~UsbDevice() = default; // closes

    // Number of sensor devices present (whatever their size), at most 255.
    virtual int DeviceCount() = 0;

    // Opens the device at `position` (0..DeviceCount()-1), closing any previous one.
    // Afterwards VendorId/ProductId/DeviceText describe that position; the handle is
    // valid when the open succeeded.
    virtual bool Open(int position) = 0;
    virtual std::uint16_t VendorId() const = 0;
    virtual std::uint16_t ProductId() const = 0;
    virtual std::string DeviceText() const = 0; // UTF-8

    virtual void Close() = 0;

    // False when nothing is open or the device has gone (unplugged, re-enumerated).
    virtual bool IsHandleValid() const = 0;

    // Endpoint of the open device, or null.
    virtual UsbEndpoint* EndPointOf(std::uint8_t address) = 0;

    // Resets the port; the device re-enumerates and this handle becomes invalid.
    virtual bool ResetPort() = 0;

    // Reports the control transfers the object makes (an empty function stops it). With
    // an observer, Open also reads the device and configuration descriptors, so that
    // whoever observes sees what the device declares. Backends without control
    // transfers (the simulated bus) ignore it.
    virtual void SetControlObserver(std::function<void(const ControlTransfer&)> observer) { (void)observer; }
};

// Where device objects come from: the real bus or the simulated one, chosen at run time.
class UsbBus {
public:
    virtual ~UsbBus() = default;

    // A new device object, or null when none can be created.
    virtual std::unique_ptr<UsbDevice> CreateDevice() = 0;

    // Calls `onChange` whenever sensors arrive or leave (an empty function stops the
    // notifications). The call may come from another thread: the receiver hands it to
    // the thread that runs the acquisition cycle.
    virtual void SetDeviceChangeCallback(std::function<void()> onChange) = 0;
};

} // namespace orvane
