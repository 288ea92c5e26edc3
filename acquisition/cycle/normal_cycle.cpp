// The normal cycle: identify, prepare, arm, watch for the exposure, read the image.
#include "cycle/acq_cycle.h"

#include "cycle/cycle_reads.h"
#include "cycle/sensor_choice.h"
#include "sensor/inside_record.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace orvane {

namespace key = settings::key;

namespace {

// Folds the bytes most significant first: 01 2C gives 0x012C, which is 300. An empty span gives 0,
// and beyond four bytes the earliest ones are shifted out.
std::uint32_t BigEndian(std::span<const std::uint8_t> bytes) {
    std::uint32_t v = 0;
    for (std::uint8_t b : bytes) v = (v << 8) | b;
    return v;
}

// After the hand-off, a status read whose result has this bit set (as 55 has) waits for
// the sensor to be ready again before identifying.
constexpr ResultCode kAwaitReadyResultBit = 0x04;

} // namespace

// Runs the handler of the current state once per call; the handlers choose the next state and the
// delay before the next step. Removal and recovery pass through DeviceChange, Reset and Identify,
// while Fault disarms and waits for readiness instead of closing the devices.
void AcqCycle::NormalStep() {
    switch (display_.CycleState) {
    case CycleState::Identify:
        Identify();
        break;
    case CycleState::Prepare:
        if (display_.SensorChoice == sensor_choice::Both)
            PrepareBoth();
        else
            Prepare();
        break;
    case CycleState::Armed:
        Armed();
        break;
    case CycleState::Fault:
        RedOnly();
        DisarmAndAwaitReady();
        break;
    case CycleState::Leave:
        RedOnly();
        DisarmAndClose();
        CloseWindow();
        break;
    case CycleState::Await:
        AwaitStep();
        break;
    case CycleState::DarkTest:
        DarkTest();
        break;
    case CycleState::DeviceChange:
        RedOnly();
        DisarmAndClose();
        GoTo(CycleState::Reset, 1000);
        break;
    // Dropping the sensor choice makes Identify work it out again from the slots that open; a
    // choice left in place would be reused.
    case CycleState::Reset:
        sensorText_.clear();
        display_.SensorChoice = sensor_choice::None;
        GoTo(CycleState::Identify, 1000);
        break;
    default:
        break; // busy or unknown: no timer
    }
}

// Asks each slot in use for its info and goes on only if all of them answer. One failure counts as
// no sensor for the whole pass: the red lamp is lit and the search repeats after 500 ms. With two
// sensors the names are joined, as in "A+B".
void AcqCycle::Identify() {
    ClearForIdentify();
    if (display_.SensorChoice == sensor_choice::None) display_.SensorChoice = OpenedChoice();

    const auto slots = SlotsInUse();
    bool present = !slots.empty();
    std::string text;
    for (int slot : slots) {
        std::string info;
        const ResultCode r = sensor_.ReadSensorInfo(slot, info);
        display_.CommandResult = static_cast<std::uint32_t>(r);
        if (r != result::Ok) {
            present = false;
            break;
        }
        if (!text.empty()) text += "+";
        text += Field0(info);
    }
    if (!present) {
        display_.LedRed = true;
        Schedule(500);
        return;
    }
    SetSensorText(text);
    // Runs over both slots, not just those in use, so that the flag of a slot no longer used is
    // cleared. The serial number is requested only for a slot in use.
    for (int slot = 0; slot < kDisplaySlots; ++slot) {
        std::uint32_t serial = 0;
        const bool inUse = std::find(slots.begin(), slots.end(), slot) != slots.end();
        display_.InsideFlags[slot] =
            inUse && sensor_.ReadSerialNumber(slot, serial) && IsInsideSerial(serial);
    }

    // While the dialog is open the state stays Identify, so the values are gathered again every
    // 500 ms and nothing is armed until it closes.
    if (display_.ParamsOpen) {
        GatherParameters();
        GreenNotRed();
        display_.ExposureLevel = kExposureLevelGathering;
        Schedule(500);
    } else if (ArmsAtOnce()) {
        GoTo(CycleState::Prepare, 50);
    } else {
        GreenNotRed();
        Schedule(500);
    }
}

// Fills the dialog's entries for the slots in use, each value from its own command, so one failed
// command does not stop the rest. The text entries are emptied when their read fails, so no text
// of an earlier sensor remains.
void AcqCycle::GatherParameters() {
    for (int slot : SlotsInUse()) {
        std::string info;
        display_.SerialText[slot] =
            sensor_.ReadSensorInfo(slot, info) == result::Ok ? Field0(info) : std::string();

        std::uint8_t text[reply_bytes::SoftwareRevision] = {};
        display_.SwRevText[slot].clear();
        if (sensor_.Command(command::SoftwareRevision, reply_bytes::SoftwareRevision, 0, text, slot) ==
            result::Ok) {
            // The length is bounded by the buffer because the reply need not end in a zero byte.
            const auto* begin = reinterpret_cast<const char*>(text);
            display_.SwRevText[slot].assign(begin, strnlen(begin, sizeof text));
        }

        std::uint8_t size = 0;
        char buffer[16];
        display_.HwRevText[slot].clear();
        if (sensor_.Command(command::SizeByte, reply_bytes::SizeByte, 0, {&size, 1}, slot) == result::Ok) {
            std::snprintf(buffer, sizeof buffer, "%X", size);
            display_.HwRevText[slot] = buffer;
        }

        std::uint8_t counter[reply_bytes::ExposureCounter] = {};
        display_.ExposureCountText[slot].clear();
        if (sensor_.Command(command::ExposureCounter, reply_bytes::ExposureCounter, 0, counter, slot) ==
            result::Ok) {
            std::snprintf(buffer, sizeof buffer, "%d", static_cast<std::int32_t>(BigEndian(counter)));
            display_.ExposureCountText[slot] = buffer;
        }

        StatusBytes status;
        ReadStatus(slot, status);
        ReadStatus(slot, status);
        display_.SlotStatus[slot] = {status.flags, status.acq, status.aux};

        std::uint8_t monitor[reply_bytes::Monitoring] = {};
        if (sensor_.Command(command::Monitoring, reply_bytes::Monitoring, 0, monitor, slot) == result::Ok) {
            // Value i takes bytes 2i and 2i+1, high byte first: i = 2 reads bytes 4 and 5.
            for (int i = 0; i < 4; ++i)
                display_.MonitorValues[slot][std::size_t(i)] =
                    static_cast<std::uint16_t>(BigEndian(std::span<const std::uint8_t>(monitor + 2 * i, 2)));
        }
    }
}

// Takes a single sensor one stage further: initialise it, or configure and arm it, then wait for
// the result through the Await state. If no slot comes back, the step ends here without scheduling
// anything itself.
void AcqCycle::Prepare() {
    GreenNotRed();
    StatusBytes status;
    const auto slot = PreparedSlotStatus(status);
    if (!slot) return;
    const char letter = *slot == 0 ? '1' : '2';

    // Tested before Ready, so a sensor reporting both flags is initialised before it is
    // configured. A refused initialisation leads back to Identify, whereas failed arming goes to
    // Fault, which disarms.
    if (status.flags & state_flags::NeedsInit) {
        if (Command(command::Initialise, 0, *slot) != result::Ok)
            display_.CycleState = CycleState::Identify;
        else
            AwaitInitialised(letter);
    } else if (status.flags & state_flags::Ready) {
        if (!ConfigureAndArm(*slot, ConfigWord()))
            display_.CycleState = CycleState::Fault;
        else
            AwaitArmed(letter);
    } else {
        display_.CycleState = CycleState::Fault;
    }
    ScheduleAfterPrepare();
}

// Gives up a two-sensor start after one slot refused initialisation: reads its status again, logs
// it, stops it and returns to Identify. The log line is the decimal code and two hex bytes, so
// code 7 with flags 05 and state 02 gives "7;05;02".
void AcqCycle::InitBothFailed(int slot, int other, int logCode) {
    StatusBytes status;
    ReadStatus(slot, status);
    ReadStatus(slot, status);
    KeepStatus(slot, status);
    char line[32];
    std::snprintf(line, sizeof line, "%d;%02X;%02X", logCode, status.flags, status.acq);
    output_.AppLog(line);
    Command(command::Stop, 0, slot);
    // Relies on the status PrepareBoth stored for the other slot; it is not read again here.
    if (slotBytes_[other].flags & state_flags::Armed) Disarm(other);
    display_.CycleState = CycleState::Identify;
}

// Brings two sensors forward together, so that neither is armed while the other still needs
// initialisation. Each is read twice in the order 0, 1, 0, 1, and the first failed read ends the
// attempt and returns to Identify.
void AcqCycle::PrepareBoth() {
    GreenNotRed();
    ResultCode r = result::Ok;
    for (int pass = 0; pass < 2 && r == result::Ok; ++pass) {
        for (int slot = 0; slot < 2 && r == result::Ok; ++slot) {
            StatusBytes status;
            r = ReadStatus(slot, status);
            if (r == result::Ok) KeepStatus(slot, status);
        }
    }
    display_.CommandResult = static_cast<std::uint32_t>(r);
    if (r != result::Ok) {
        GoTo(CycleState::Identify, 500);
        return;
    }
    const std::uint8_t f[2] = {slotBytes_[0].flags, slotBytes_[1].flags};

    // One sensor needing initialisation holds back both: if slot 0 needs it and slot 1 is ready,
    // only slot 0 gets the command and slot 1 is left unarmed for now. A failure on slot 0 also
    // means slot 1 is not sent its command.
    if ((f[0] | f[1]) & state_flags::NeedsInit) {
        if ((f[0] & state_flags::NeedsInit) && Command(command::Initialise, 0, 0) != result::Ok)
            InitBothFailed(0, 1, kInitFailedLogT1);
        else if ((f[1] & state_flags::NeedsInit) && Command(command::Initialise, 0, 1) != result::Ok)
            InitBothFailed(1, 0, kInitFailedLogT2);
        else
            AwaitInitialised('X');
    } else if ((f[0] | f[1]) & state_flags::Ready) {
        const std::uint32_t config = ConfigWord();
        bool failed = false;
        for (int slot = 0; slot < 2 && !failed; ++slot) {
            // A slot that is not ready is passed over and does not count as a failure, so one
            // sensor can be armed alone. When arming fails, the other slot is disarmed, since slot
            // 0 may already be armed when slot 1 fails.
            if (!(f[slot] & state_flags::Ready) || ConfigureAndArm(slot, config)) continue;
            Disarm(1 - slot);
            failed = true;
        }
        if (failed)
            display_.CycleState = CycleState::Fault;
        else
            AwaitArmed('X');
    } else {
        display_.CycleState = CycleState::Fault;
    }
    ScheduleAfterPrepare();
}

// Polls the sensors every 10 ms for an exposure. An exposed flag is acted on only if at least one
// slot reports the armed state. If none is armed, the step keeps polling while all report no
// activity, and any other state is a fault.
void AcqCycle::Armed() {
    stateTick_ = clock_.TickCount();
    const auto slots = SlotsInUse();
    bool anyArmed = false;
    bool allQuiet = true;
    std::vector<int> exposed;
    for (int slot : slots) {
        StatusBytes status;
        if (!ReadStatusOrFault(slot, status, 10)) return;
        if (status.acq == acq_state::Armed) {
            anyArmed = true;
            display_.AuxByte = status.aux;
        }
        if (status.acq != acq_state::Nothing) allQuiet = false;
        if (status.flags & state_flags::Exposed) exposed.push_back(slot);
    }
    // Needs its own test: with no slots the loop leaves allQuiet true, and the cycle would poll
    // for ever.
    if (slots.empty()) {
        display_.CycleState = CycleState::Fault;
    } else if (anyArmed) {
        display_.LedGreen = true;
        // Lit for one second and dark for the next: tick 4300 leaves 300 and lights it, tick 5300
        // leaves 1300 and does not.
        display_.LedYellow = stateTick_ % 2000 < 1000;
        if (!exposed.empty()) {
            Acquire(exposed);
            return;
        }
    } else if (!allQuiet) {
        display_.CycleState = CycleState::Fault;
    }
    Schedule(10);
}

// Reads the images of all exposed slots before handing any over, so the result stage does not
// delay the second sensor's read. Slots in use that were not exposed are disarmed. It schedules
// the next step itself, which is why Armed returns right after calling it.
void AcqCycle::Acquire(const std::vector<int>& exposed) {
    BeginImageRead();
    const auto [first, second] = BuildAcqFlags(settings_);
    const auto preview = view_.PreviewPoint();
    const bool tooltip = Read(settings_, key::AXO_K2INSIDE_SHOW_TOOLTIP);

    std::vector<std::pair<RawImage, int>> images;
    for (int slot : SlotsInUse()) {
        if (std::find(exposed.begin(), exposed.end(), slot) == exposed.end()) {
            Disarm(slot);
            continue;
        }
        WriteSizeLetter(slot == 0 ? '1' : '2');
        RawImage image;
        int r = images_.ReadImage(first, preview, &display_.ExposureLevel, slot, image);
        // The second read uses the other flag set, without preview or gauge, and its result
        // replaces the first one.
        if (r == kReadImageDarkStarted) r = images_.ReadImage(second, std::nullopt, nullptr, slot, image);
        display_.ReadResult = static_cast<std::uint32_t>(r);
        if (tooltip && IsInside(slot)) display_.InfoPending = true;
        // A failed or empty read is not handed over; its result code still reaches ReadResult,
        // where a later slot's read overwrites it.
        if (r == kReadImageOk && !image.Empty()) images.emplace_back(std::move(image), slot);
    }

    lastAcquisitionTick_ = clock_.TickCount();
    for (auto& [image, slot] : images) {
        HandOver(image, slot);
        // Replaced by an empty image after its hand-over, so its contents are not held while the
        // next one is processed.
        image = RawImage();
    }
    EndImageRead();

    bool lost = false;
    for (int slot : exposed) {
        StatusBytes status;
        // Only this bit matters here: another error without it takes the same path as a good read.
        // One slot with the bit is enough to make the cycle wait.
        if (ReadStatus(slot, status) & kAwaitReadyResultBit)
            lost = true;
        else
            KeepStatus(slot, status);
    }
    if (lost)
        Await(wait_mask::Disarmed, CycleState::Identify);
    else
        display_.CycleState = CycleState::Identify;
    Schedule(10);
}

// Polls every 50 ms until each slot in use shows all the awaited flags, then enters the state
// stored in nextState_. With no slots in use it moves on at once.
void AcqCycle::AwaitStep() {
    display_.LedYellow = false;
    // The counter runs from 0 to 8, so green is lit for four steps and dark for five, about 200
    // and 250 ms.
    display_.LedGreen = blink_ <= 3;
    if (++blink_ >= 9) blink_ = 0;
    const auto slots = SlotsInUse();
    bool lost = false;
    bool reached = true;
    for (int slot : slots) {
        StatusBytes status;
        if (!ReadStatusOrFault(slot, status, 50)) return;
        // An acquisition state other than Nothing with no flag set at all is taken as a lost
        // sensor.
        if (status.acq != acq_state::Nothing && status.flags == 0) lost = true;
        // Every bit of the mask must be present: mask 03 with flags 01 leaves 01, so the wait goes
        // on.
        if ((status.flags & awaitedMask_) != awaitedMask_) reached = false;
    }
    // A sensor that never reaches the awaited state (one that came back on the bus
    // before its absence was seen reports "needs initialisation" for ever) is closed
    // and searched again, as a lost one is.
    const bool overdue = !reached && clock_.TickCount() - awaitSince_ >= kAwaitLimitMs;
    // Loss is tested before success, and all slots in use are closed even if only one was lost, so
    // both are searched again together.
    if (lost || overdue) {
        for (int slot : slots) sensor_.ForceCloseDevice(slot);
        display_.CycleState = CycleState::Identify;
    } else if (reached) {
        display_.CycleState = nextState_;
    }
    Schedule(50);
}

// Runs the dark image transfer on each slot in use, with green and red lit together meanwhile. The
// first failure reconnects that slot and returns to Identify without testing the rest; Armed is
// entered only when all succeed.
void AcqCycle::DarkTest() {
    display_.LedGreen = true;
    display_.LedRed = true;
    nextState_ = CycleState::Armed;
    for (int slot : SlotsInUse()) {
        if (!sensor_.XferDarkImgTest(slot)) {
            display_.LedGreen = false;
            sensor_.Reconnect(slot);
            GoTo(CycleState::Identify, 500);
            return;
        }
    }
    display_.LedRed = false;
    GoTo(CycleState::Armed, 200);
}

} // namespace orvane
