#pragma once
// A USB capture as a layer of the USB interface: a bus whose device objects pass every
// call to the device objects of another bus (the libusb bus or the simulated one) and
// record each transfer on the way, submission and completion, in a capture file. The
// code above sees the same devices; the capture costs a transfer one copy of its bytes.
//
// What a capture holds: the descriptor reads of each open (GET_DESCRIPTOR control
// transfers, from a backend that makes them), then every bulk and interrupt transfer
// of the protocol with its endpoint, status, lengths, bytes and time. A transfer that
// finds the sensor gone makes the file safe on the disk up to there.
#include "sensor/capture_file.h"
#include "sensor/usb_device.h"

#include <atomic>
#include <memory>

namespace orvane {

// What records of one capture share: the file, the URB tags and the device numbers.
class CaptureRecorder {
public:
    explicit CaptureRecorder(std::shared_ptr<CaptureFile> file) : file_(std::move(file)) {}

    std::uint64_t NextId() { return ++lastId_; }
    std::uint8_t NextDeviceNumber() { return std::uint8_t(2 + (devices_++ % 126)); }
    // Stamps the time and hands the record over; `data` (may be null) is its bytes.
    void Add(UsbmonRecord record, const std::uint8_t* data = nullptr, std::size_t size = 0);
    void Sync() { file_->Sync(); }
    CaptureFile& File() { return *file_; }

private:
    std::shared_ptr<CaptureFile> file_;
    std::atomic<std::uint64_t> lastId_{0};
    std::atomic<unsigned> devices_{0};
};

class CapturingBus final : public UsbBus {
public:
    // `inner` must outlive this bus and every device object it made.
    CapturingBus(UsbBus& inner, std::shared_ptr<CaptureFile> file);

    std::unique_ptr<UsbDevice> CreateDevice() override;
    void SetDeviceChangeCallback(std::function<void()> onChange) override;

    CaptureFile& File() { return recorder_->File(); }

private:
    UsbBus& inner_;
    std::shared_ptr<CaptureRecorder> recorder_;
};

} // namespace orvane
