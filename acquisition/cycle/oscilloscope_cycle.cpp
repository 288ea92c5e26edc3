// The oscilloscope variant: one sensor armed in stream mode, its photodiode samples sent to the client.
#include "cycle/acq_cycle.h"

#include "cycle/cycle_reads.h"
#include "cycle/sensor_choice.h"
#include "platform/utf_text.h"
#include "sensor/inside_record.h"

#include <cstring>

namespace orvane {

namespace key = settings::key;

namespace {

constexpr std::uint32_t kStreamStopped = 1117; // oscilloscope stream: the sensor is no longer armed
constexpr int kMaxOscilloscopeReadsPerTick = 32;
// The oscilloscope block is read into while its fill position is at most this.
constexpr std::size_t kOscilloscopeFillLimit = 256;

} // namespace

// Answers -1 when no link is set, the same value as a failed send, so callers need only one test
// to learn that the client is gone.
std::int32_t AcqCycle::SendOscilloscope(std::uint32_t code, std::span<const std::uint8_t> bytes) {
    return oscilloscope_ ? oscilloscope_->Send(code, bytes) : -1;
}

// Runs one step, chosen by CycleState. The usual path is Identify, Prepare, Armed, then Leave;
// Prepare is passed several times while the sensor gets ready.
void AcqCycle::OscilloscopeStep() {
    switch (display_.CycleState) {
    case CycleState::Identify:
        OscIdentify();
        break;
    case CycleState::Prepare:
        OscPrepare();
        break;
    case CycleState::Armed:
        OscStream();
        break;
    case CycleState::Fault:
        DisarmAndAwaitReady();
        break;
    case CycleState::Leave:
        OscLeave();
        break;
    case CycleState::Await:
        AwaitStep();
        break;
    case CycleState::DeviceChange:
        // A changed device is closed first, then Reset drops the choice and tells the client, and
        // Leave ends the run.
        DisarmAndClose();
        GoTo(CycleState::Reset, 1000);
        break;
    case CycleState::Reset:
        display_.SensorChoice = sensor_choice::None;
        SendOscilloscope(oscillo_message::Lost, {});
        GoTo(CycleState::Leave, 500);
        break;
    default:
        break;
    }
}

void AcqCycle::OscIdentify() {
    ClearForIdentify();
    display_.LedRed = false;

    // Only an unset choice is decided here; the user is asked when both sensors opened, and a
    // cancel (slot -1) leaves.
    if (display_.SensorChoice == sensor_choice::None) {
        const int opened = OpenedChoice();
        if (opened != sensor_choice::Both) {
            display_.SensorChoice = opened;
        } else {
            const int slot = SlotOfChoice(user_.ChooseSensor());
            if (slot < 0) {
                GoTo(CycleState::Leave, 10);
                return;
            }
            display_.SensorChoice = slot;
        }
    }

    const auto slots = SlotsInUse();
    bool present = false;
    if (!slots.empty()) {
        std::string info;
        const ResultCode r = sensor_.ReadSensorInfo(slots.front(), info);
        display_.CommandResult = static_cast<std::uint32_t>(r);
        if (r == result::Ok) {
            present = true;
            SetSensorText(Field0(info));
            std::uint32_t serial = 0;
            display_.InsideFlags[slots.front()] =
                sensor_.ReadSerialNumber(slots.front(), serial) && IsInsideSerial(serial);
        }
    }
    // The span covers the whole array, so the client gets 64 bytes, room for 32 UTF-16 units,
    // whatever the length of the text.
    std::uint8_t message[64];
    ToUtf16Le(sensorText_, message);
    // Sent even when no sensor was read, so that a client that has gone away ends the wait too.
    if (SendOscilloscope(oscillo_message::SensorText, message) == -1) {
        GoTo(CycleState::Leave, 10);
    } else if (present) {
        GoTo(CycleState::Prepare, 50);
    } else {
        // The state is not changed, so the same identification runs again after the delay.
        display_.LedRed = true;
        Schedule(500);
    }
}

// Gives at most one preparing command per pass and picks it from the fresh status. A sensor that
// needs everything takes three passes: initialise, arm, then start the stream once neither
// NeedsInit nor Ready is set.
void AcqCycle::OscPrepare() {
    StatusBytes status;
    const auto slot = PreparedSlotStatus(status);
    if (!slot) return;

    if (status.flags & state_flags::NeedsInit) {
        // A failed initialise goes back to Identify, while a failed arm or stream start goes to
        // Fault, which disarms.
        if (Command(command::Initialise, 0, *slot) != result::Ok)
            display_.CycleState = CycleState::Identify;
        else
            Await(wait_mask::Initialised, CycleState::Prepare);
    } else if (status.flags & state_flags::Ready) {
        if (Command(command::Arm, arm::Arm, *slot) != result::Ok)
            display_.CycleState = CycleState::Fault;
        else
            Await(wait_mask::Armed, CycleState::Prepare);
    } else if (Command(command::Oscilloscope, oscilloscope_stream::Start, *slot) != result::Ok) {
        display_.CycleState = CycleState::Fault;
    } else {
        view_.Beep();
        CyclePhotodiode samples{};
        // The samples of this first read are dropped; what the client receives is read by
        // OscStream.
        sensor_.GetOscilloscope(*slot, status.acq, status.flags, status.aux, samples);
        display_.LedGreen = true;
        display_.LedYellow = false;
        display_.LedBlue = true;
        // GoTo has already set the next delay, hence the return that skips ScheduleAfterPrepare.
        GoTo(CycleState::Armed, 10);
        return;
    }
    ScheduleAfterPrepare();
}

// Joins several short reads into one block and sends it as a single message per tick, whether or
// not the block was filled.
void AcqCycle::OscStream() {
    const auto slots = SlotsInUse();
    if (slots.empty()) {
        GoTo(CycleState::Leave, 10);
        return;
    }
    const int slot = slots.front();
    std::uint8_t block[kOscilloscopeBlockBytes] = {};
    std::size_t fill = 0;
    // A stream of zero bytes does not move the fill position: the reads of one tick are
    // bounded so that such a sensor cannot hold the cycle.
    for (int reads = 0; fill <= kOscilloscopeFillLimit && reads < kMaxOscilloscopeReadsPerTick; ++reads) {
        StatusBytes status;
        CyclePhotodiode samples{};
        const ResultCode r = sensor_.GetOscilloscope(slot, status.acq, status.flags, status.aux, samples);
        // Leaving from here also drops the samples already gathered in this block.
        if (r != result::Ok || !(status.flags & state_flags::Armed)) {
            display_.CommandResult = r != result::Ok ? static_cast<std::uint32_t>(r) : kStreamStopped;
            GoTo(CycleState::Leave, 10);
            return;
        }
        KeepStatus(slot, status);
        // The copy is not bounded here: a read may start at fill 256, so the block must hold that
        // limit plus one whole read. Fill then stops at the first zero byte, and the next read
        // overwrites from there. Samples 5, 7, 0, 9 at the start move it to 2, so the 0 and the 9
        // are replaced.
        std::memcpy(block + fill, samples.data(), samples.size());
        while (fill < kOscilloscopeBlockBytes && block[fill] != 0) ++fill;
    }
    // The state is set directly because the Schedule call below serves both outcomes.
    if (SendOscilloscope(oscillo_message::Samples, block) == -1) display_.CycleState = CycleState::Leave;
    Schedule(10);
}

// Stops the stream before the sensor, and closes the device last. Results are ignored so that one
// failing command does not keep the device open or the client uninformed.
void AcqCycle::OscLeave() {
    for (int slot : SlotsInUse()) {
        Command(command::Oscilloscope, oscilloscope_stream::Stop, slot);
        Command(command::Stop, 0, slot);
        sensor_.ForceCloseDevice(slot);
    }
    SendOscilloscope(oscillo_message::Leaving, {});
    CloseWindow();
}

} // namespace orvane
