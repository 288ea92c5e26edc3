/*
 * Runs one scan at a time on a sensor and hands out the finished frame from memory. Start claims
 * the device, clears the last frame and calls Scan, which arms, waits, reads and stores the new
 * frame; Read then copies it out piece by piece. The mutex guards options, state, frame and
 * position, and is not held during the sensor work. Cancel and the running scan meet only through
 * an atomic flag, which Scan polls and Read and Parameters also obey.
 */
#include "sensor_device.h"

#include "child_output_guard.h"
#include "config/sensor_orientation.h"
#include "config/settings_keys.h"
#include "debug_log.h"
#include "exposure.h"
#include "image/correction_chain.h"
#include "image/raw_image.h"
#include "scan_flags.h"
#include "sensor/inside_record.h"
#include "sensor/protocol_codes.h"
#include "sensor/sensor_link.h"

#include <algorithm>
#include <cstring>

namespace orvane::sane {

// Rows the correction drops from every image (the first rows the sensor delivers).
constexpr int kDroppedRows = 4;

SensorDevice::SensorDevice(SensorLink& link, int slot, std::uint32_t serial, const ScanOptions& start,
                           std::function<void()> serviceBus)
    : link_(link), slot_(slot), serial_(serial), serviceBus_(std::move(serviceBus)), options_(start) {}

SANE_Status SensorDevice::Control(SANE_Int n, SANE_Action action, void* value, SANE_Int* info) {
    // Reading a value stays possible during a scan. Scan works on a copy of the options, so a
    // change that slips in just as a scan begins cannot alter it halfway.
    if (action != SANE_ACTION_GET_VALUE && starting_.load()) return SANE_STATUS_DEVICE_BUSY;
    std::lock_guard lock(mutex_);
    return options_.Control(n, action, value, info);
}

SANE_Parameters SensorDevice::Estimate(const ScanOptions& options) const {
    const ImageGeometry g = GeometryOfSlot(slot_);
    int width = g.width;
    // The rows are taken off before the sides are swapped, because they are rows of the sensor,
    // not of the turned picture. A height of 1300 becomes 1296, or 1292 for serials that lose four
    // more.
    int height = g.height - kDroppedRows - (DropsFourMoreRows(serial_) ? kDroppedRows : 0);
    // Orientations 1 and 3 are quarter turns.
    if (SwapsSides(static_cast<Orientation>(options.orientation))) std::swap(width, height);
    // Preview is tested before display, as in Scan, and divides with the same rounding down as
    // ReducedFrame.
    if (options.preview) return GreyParameters(width / kPreviewFactor, height / kPreviewFactor, 8);
    return GreyParameters(width, height, options.display ? 8 : 16);
}

SANE_Status SensorDevice::Parameters(SANE_Parameters* parameters) {
    if (!parameters) return SANE_STATUS_INVAL;
    std::lock_guard lock(mutex_);
    // The Done state counts too, so the parameters stay available after the end of the data. A
    // cancel switches to the estimate at once, even before a read has dropped the frame.
    const bool haveFrame = state_ != State::Idle && !cancel_.load();
    *parameters = haveFrame ? frame_.parameters : Estimate(options_.Values());
    return SANE_STATUS_GOOD;
}

bool SensorDevice::Stopped() {
    if (serviceBus_) serviceBus_();
    return cancel_.load();
}

SANE_Status SensorDevice::Start() {
    // The exchange tests and claims in one step, so of two simultaneous calls only one goes on.
    // The refused call returns before the guard below exists and so cannot clear the flag of the
    // running scan.
    if (starting_.exchange(true)) return SANE_STATUS_DEVICE_BUSY;
    // Whatever way the scan ends, a close waiting for it may go on.
    struct StartEnds {
        SensorDevice& device;
        ~StartEnds() {
            {
                // The flag changes under the mutex that Close waits with; otherwise Close could
                // see it still set and then miss the notification before it sleeps.
                std::lock_guard lock(device.startMutex_);
                device.starting_.store(false);
            }
            device.startEnded_.notify_all();
        }
    } ends{*this};
    ScanOptions options;
    {
        std::lock_guard lock(mutex_);
        options = options_.Values();
        state_ = State::Idle;
        frame_ = {};
        position_ = 0;
    }
    // A cancel belongs to the scan it interrupts: a new scan starts without one.
    cancel_.store(false);
    // Called without the mutex, so Parameters, Read and Control can answer while the scan waits
    // for an exposure.
    return Scan(options);
}

SANE_Status SensorDevice::Scan(const ScanOptions& options) {
    Debug(2, "T%d: start (%s, orientation %s)", slot_ + 1,
          options.preview        ? "preview"
          : options.display      ? "Display"
          : options.nativeValues ? "Gray, native"
                                 : "Gray",
          kOrientationNames[std::size_t(options.orientation)]);
    if (const ResultCode r = link_.EnsureOpen(slot_); r != result::Ok) {
        Debug(1, "T%d: the sensor does not answer (%d)", slot_ + 1, r);
        return SANE_STATUS_IO_ERROR;
    }
    const StopCheck stop = [this] { return Stopped(); };
    // Nothing an interrupted read left is taken for this exposure's images.
    reader_.DropPendingImage();

    ArmSettings arm;
    arm.dontRotFlip = options.orientation == kOrientationNone;
    arm.inside = IsInsideSerial(serial_);
    arm.threshold = settings::AXO_K2INSIDE_THRESHOLD();
    // No disarm is needed in the cases below: once ArmSensor has begun to configure and arm, it
    // disarms by itself on a stop or a failure.
    switch (ArmSensor(link_, slot_, arm, stop)) {
    case ArmResult::Armed:
        break;
    case ArmResult::Stopped:
        Debug(2, "T%d: cancelled while arming", slot_ + 1);
        return SANE_STATUS_CANCELLED;
    case ArmResult::Failed:
        Debug(1, "T%d: the sensor could not be armed", slot_ + 1);
        return SANE_STATUS_IO_ERROR;
    }

    Debug(3, "T%d: armed, waiting for the exposure (%d s)", slot_ + 1, options.exposureWaitS);
    // The option is in seconds, the wait in milliseconds: 30 becomes 30000.
    switch (WaitForExposure(link_, slot_, std::uint32_t(options.exposureWaitS) * 1000u, stop)) {
    case ExposureResult::Exposed:
        break;
    case ExposureResult::Stopped:
        DisarmSensor(link_, slot_);
        Debug(2, "T%d: cancelled while waiting for the exposure; disarmed", slot_ + 1);
        return SANE_STATUS_CANCELLED;
    case ExposureResult::TimedOut:
        DisarmSensor(link_, slot_);
        Debug(2, "T%d: no exposure within %d s; disarmed", slot_ + 1, options.exposureWaitS);
        // A status of its own lets a front-end tell a wait that ran out from a device error.
        return SANE_STATUS_NO_DOCS;
    case ExposureResult::Fault:
        DisarmSensor(link_, slot_);
        return SANE_STATUS_IO_ERROR;
    // Unlike the cases above, this one sends no disarm, as the sensor no longer answers.
    case ExposureResult::SensorLost:
        Debug(1, "T%d: the sensor went away while armed", slot_ + 1);
        return SANE_STATUS_IO_ERROR;
    }

    Debug(3, "T%d: exposed, reading the image", slot_ + 1);
    const auto [first, second] = ScanFlags(options);
    RawImage image;
    int read = kReadImageTransferFailed;
    {
        // One image read at a time in the process: the reads of both sensors share the
        // calibration folder (a fetched archive is unpacked there and its newest file
        // taken) and the protocol trace.
        static std::mutex readMutex;
        // Taken before the output guard, and so released after it: no two of these guards are
        // active at once.
        const std::lock_guard one(readMutex);
        const ChildOutputGuard guard;
        // When this call reports that a dark image was started, the same reader must finish the
        // job with the second flag word, since it holds the pending image.
        read = reader_.ReadImage(link_, first, std::nullopt, nullptr, slot_, image);
        if (read == kReadImageDarkStarted)
            read = reader_.ReadImage(link_, second, std::nullopt, nullptr, slot_, image);
    }
    if (read != kReadImageOk || image.Empty()) {
        reader_.DropPendingImage();
        Debug(1, "T%d: the image read failed (%d)", slot_ + 1, read);
        return SANE_STATUS_IO_ERROR;
    }
    // The reads are not given the stop check, so a cancel during them takes effect here. The image
    // is dropped and the state stays Idle.
    if (cancel_.load()) return SANE_STATUS_CANCELLED;

    Frame frame;
    if (options.preview)
        frame = ReducedFrame(DisplayFrame(image, CurrentDisplayChoice()), kPreviewFactor);
    else if (options.display)
        frame = DisplayFrame(image, CurrentDisplayChoice());
    else
        frame = CorrectedFrame(image, options.nativeValues);
    Debug(3, "T%d: frame %d x %d, %d bits", slot_ + 1, frame.parameters.pixels_per_line,
          frame.parameters.lines, frame.parameters.depth);
    // The frame is built before locking, so other calls wait only for the move. A cancel arriving
    // after the check above still lets this return GOOD; the next read reports it.
    std::lock_guard lock(mutex_);
    frame_ = std::move(frame);
    position_ = 0;
    state_ = State::Reading;
    return SANE_STATUS_GOOD;
}

SANE_Status SensorDevice::Read(SANE_Byte* data, SANE_Int maxLength, SANE_Int* length) {
    if (length) *length = 0;
    if (!data || !length || maxLength < 0) return SANE_STATUS_INVAL;
    std::lock_guard lock(mutex_);
    // The frame is freed here because Cancel itself may not touch it. The flag stays up until the
    // next start, so further reads get the same answer.
    if (cancel_.load()) {
        if (state_ != State::Idle) {
            state_ = State::Idle;
            frame_ = {};
        }
        return SANE_STATUS_CANCELLED;
    }
    if (state_ == State::Idle) return SANE_STATUS_INVAL;
    const std::size_t left = frame_.bytes.size() - position_;
    // The end is reported by a call of its own, after the last bytes: 10000 bytes read by 4096
    // come as 4096, 4096 and 1808, then EOF.
    if (left == 0) {
        state_ = State::Done;
        return SANE_STATUS_EOF;
    }
    const std::size_t n = std::min(left, std::size_t(maxLength));
    std::memcpy(data, frame_.bytes.data() + position_, n);
    position_ += n;
    *length = static_cast<SANE_Int>(n);
    return SANE_STATUS_GOOD;
}

void SensorDevice::Cancel() noexcept {
    // No lock and no log here: a signal could interrupt a thread that holds the mutex, and locking
    // it again would hang.
    cancel_.store(true);
}

SANE_Status SensorDevice::SetIoMode(SANE_Bool nonBlocking) {
    if (nonBlocking != SANE_TRUE && nonBlocking != SANE_FALSE) return SANE_STATUS_INVAL;
    std::lock_guard lock(mutex_);
    return state_ == State::Idle ? SANE_STATUS_INVAL : SANE_STATUS_GOOD;
}

SANE_Status SensorDevice::SelectFd(SANE_Int* fd) {
    if (!fd) return SANE_STATUS_INVAL;
    std::lock_guard lock(mutex_);
    return state_ == State::Idle ? SANE_STATUS_INVAL : SANE_STATUS_UNSUPPORTED;
}

void SensorDevice::Close() {
    // Raised before the wait below, which could otherwise last as long as the whole exposure wait.
    Cancel();
    {
        std::unique_lock lock(startMutex_);
        startEnded_.wait(lock, [this] { return !starting_.load(); });
    }
    reader_.DropPendingImage();
    // Must come after the scan has ended, so that its commands do not mix with these, and before
    // the slot is closed, since a disarm needs a valid handle.
    DisarmIfArmed(link_, slot_);
    link_.ForceCloseDevice(slot_);
    Debug(2, "T%d: closed", slot_ + 1);
}

static_assert(std::atomic<bool>::is_always_lock_free, "sane_cancel must be safe in a signal handler");

} // namespace orvane::sane
