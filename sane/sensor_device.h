#pragma once
// One opened sensor (a SANE handle): its options, one scan at a time and the frame it
// delivers. A scan is: arm, wait for the exposure, read and correct the image with the
// device's own image reader (nothing is shared with the other device), make the frame;
// then sane_read hands the frame out.
//
// Threads: every call may come from any thread. sane_cancel only raises a flag (it is
// safe in a signal handler); the scan polls it between status reads, disarms and ends
// with SANE_STATUS_CANCELLED, and later reads report the cancel. While sane_start runs,
// option changes are refused (SANE_STATUS_DEVICE_BUSY) and a second sane_start is too.
#include "device_options.h"
#include "frame.h"
#include "image/read_image.h"

#include <sane/sane.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace orvane {
class SensorLink;
}

namespace orvane::sane {

class SensorDevice {
public:
    // The sensor of `slot` on `link` (which must outlive the device); `serviceBus` is
    // called between status polls (the bus's timed work).
    SensorDevice(SensorLink& link, int slot, std::uint32_t serial, const ScanOptions& start,
                 std::function<void()> serviceBus);

    int Slot() const { return slot_; }

    const SANE_Option_Descriptor* Descriptor(SANE_Int n) const { return options_.Descriptor(n); }
    SANE_Status Control(SANE_Int n, SANE_Action action, void* value, SANE_Int* info);
    // The frame's parameters from sane_start until the next start or a cancel; before
    // that the best estimate from the options and the sensor.
    SANE_Status Parameters(SANE_Parameters* parameters);
    SANE_Status Start();
    SANE_Status Read(SANE_Byte* data, SANE_Int maxLength, SANE_Int* length);
    void Cancel() noexcept;
    // The frame is in memory once sane_start returned, so a read never blocks: both modes
    // are accepted. There is no file descriptor to select on (SANE_STATUS_UNSUPPORTED).
    SANE_Status SetIoMode(SANE_Bool nonBlocking);
    SANE_Status SelectFd(SANE_Int* fd);
    // Ends a running scan, disarms the sensor and closes its slot.
    void Close();

private:
    enum class State { Idle, Reading, Done };

    SANE_Status Scan(const ScanOptions& options);
    bool Stopped();
    SANE_Parameters Estimate(const ScanOptions& options) const;

    SensorLink& link_;
    const int slot_;
    const std::uint32_t serial_;
    const std::function<void()> serviceBus_;
    ImageReader reader_; // this device's pending image and stored darks

    std::atomic<bool> cancel_{false};
    std::atomic<bool> starting_{false};
    std::mutex startMutex_;
    std::condition_variable startEnded_;

    // Options and frame, held only for short copies.
    mutable std::mutex mutex_;
    DeviceOptions options_;
    State state_ = State::Idle;
    Frame frame_;
    std::size_t position_ = 0;
};

} // namespace orvane::sane
