/*
 * Drives the acquisition from a one-shot timer: Step kills the timer, lets one of three variants
 * act on display_.CycleState and then repaints. A variant moves on through GoTo, which sets state
 * and timer together, or through Await, which records the awaited status bits and the state to
 * follow. SensorChoice decides, through SlotsInUse, which slots the disarm and prepare helpers
 * address. Window events such as DeviceNodesChanged write the state without touching the timer, so
 * the next tick acts on it. Once CloseWindow has set finished_, Step does no cycle work until
 * Start runs again.
 */
#include "cycle/acq_cycle.h"

#include "cycle/cycle_reads.h"
#include "cycle/sensor_choice.h"
#include "image/acq_flag_words.h"
#include "platform/utf_text.h"

#include <exception>

namespace orvane {

namespace key = settings::key;

// The roles are unpacked into separate references, so the CycleRoles object itself may be a
// temporary; only the objects it refers to must outlive the cycle.
AcqCycle::AcqCycle(DisplayState& display, CycleSensor& sensor, CycleImageSource& images,
                   const CycleRoles& roles, CycleTimer& timer, OscilloscopeSink* oscilloscope)
    : display_(display), sensor_(sensor), images_(images), settings_(roles.settings), clock_(roles.clock),
      view_(roles.view), user_(roles.user), output_(roles.output), timer_(timer),
      oscilloscope_(oscilloscope) {}

void AcqCycle::Start(std::uint32_t firstPeriodMs) {
    display_.CycleState = CycleState::Identify;
    display_.SensorChoice = sensor_choice::None;
    finished_ = false;
    Schedule(firstPeriodMs);
}

std::pair<AcqFlags, AcqFlags> AcqCycle::BuildAcqFlags(CycleSettings& from) {
    // The orvane:: qualifier is needed because the member of the same name hides the free
    // function.
    return orvane::BuildAcqFlags(
        ReadAcqFlagSettings([&from](const settings::IntKey& key) { return from.ReadSensorInt(key); }));
}

std::vector<int> AcqCycle::SlotsInUse() const {
    switch (display_.SensorChoice) {
    case sensor_choice::T1:
        return {0};
    case sensor_choice::T2:
        return {1};
    case sensor_choice::Both:
        return {0, 1};
    default:
        // With no sensor chosen the list is empty, so the disarm and close loops send nothing and
        // PreparedSlotStatus goes back to identify.
        return {};
    }
}

void AcqCycle::Schedule(std::optional<std::uint32_t> periodMs) {
    period_ = periodMs;
    if (periodMs) timer_.Set(*periodMs);
}

void AcqCycle::GoTo(CycleState state, std::uint32_t periodMs) {
    display_.CycleState = state;
    Schedule(periodMs);
}

void AcqCycle::SetState(CycleState state) {
    if (finished_) return;
    display_.CycleState = state;
}

void AcqCycle::RedOnly() {
    display_.LedGreen = false;
    display_.LedYellow = false;
    display_.LedBlue = false;
    display_.LedRed = true;
}

void AcqCycle::GreenNotRed() {
    display_.LedGreen = true;
    display_.LedRed = false;
}

void AcqCycle::ClearForIdentify() {
    display_.LedGreen = false;
    display_.LedYellow = false;
    display_.LedBlue = false;
    display_.StateFlags = kStatusByteUnknown;
    display_.AcqState = kStatusByteUnknown;
    display_.AuxByte = -1;
}

// Leaves the timer alone, so the caller has to schedule the next step, as DisarmAndAwaitReady does
// with 500 ms. The start tick is taken here because the wait limit counts from it.
void AcqCycle::Await(std::uint8_t mask, CycleState next) {
    awaitedMask_ = mask;
    nextState_ = next;
    awaitSince_ = clock_.TickCount();
    display_.CycleState = CycleState::Await;
}

void AcqCycle::AwaitInitialised(char letter) {
    WriteSizeLetter(letter);
    Await(wait_mask::Initialised, CycleState::Prepare);
}

void AcqCycle::AwaitArmed(char letter) {
    WriteSizeLetter(letter);
    // The state to follow is fixed now, when the wait begins; a later change of the setting does
    // not alter it.
    Await(wait_mask::Armed, Read(settings_, key::TestBugKAVRO2) ? CycleState::DarkTest : CycleState::Armed);
}

void AcqCycle::SetSensorText(std::string text) {
    sensorText_ = CutUtf8Characters(text, kSensorTextMax);
}

void AcqCycle::WriteSizeLetter(char letter) {
    display_.SizeLetter = letter;
    // The letter is stored as its character code, so '1' is written as 49 and '2' as 50.
    settings_.WriteSensorInt(key::LastSensorType, static_cast<unsigned char>(letter));
}

ResultCode AcqCycle::ReadStatus(int slot, StatusBytes& status) {
    return sensor_.GetStatus(slot, status.acq, status.flags, status.aux);
}

bool AcqCycle::ReadStatusOrFault(int slot, StatusBytes& status, std::uint32_t faultPeriodMs) {
    const ResultCode r = ReadStatus(slot, status);
    if (r != result::Ok) {
        // CommandResult is written here only on failure; a successful read leaves the previous
        // command's result on display.
        display_.CommandResult = static_cast<std::uint32_t>(r);
        GoTo(CycleState::Fault, faultPeriodMs);
        return false;
    }
    KeepStatus(slot, status);
    return true;
}

void AcqCycle::KeepStatus(int slot, const StatusBytes& status) {
    // The order differs from StatusBytes: SlotBytes takes the flags first, then the acquisition
    // state.
    slotBytes_[slot] = {status.flags, status.acq, status.aux};
    display_.StateFlags = status.flags;
    display_.AcqState = status.acq;
}

ResultCode AcqCycle::Command(std::uint8_t code, std::uint32_t parameter, int slot) {
    const ResultCode r = sensor_.Command(code, 0, parameter, {}, slot);
    display_.CommandResult = static_cast<std::uint32_t>(r);
    return r;
}

ResultCode AcqCycle::Disarm(int slot) {
    return Command(command::Arm, arm::Disarm, slot);
}

void AcqCycle::DisarmAndAwaitReady() {
    // A failed disarm does not stop the loop; with two sensors CommandResult ends up holding the
    // second one's result.
    for (int slot : SlotsInUse()) Disarm(slot);
    Await(wait_mask::Disarmed, CycleState::Identify);
    Schedule(500);
}

void AcqCycle::DisarmAndClose() {
    for (int slot : SlotsInUse()) {
        Disarm(slot);
        sensor_.ForceCloseDevice(slot);
    }
}

void AcqCycle::CloseWindow() {
    sensorText_.clear();
    // Set before the window is told to close, so a Step or SetState arriving during the close
    // finds the cycle already ended.
    finished_ = true;
    view_.CloseWindow();
}

bool AcqCycle::IsInside(int slot) const {
    // The range check comes first and guards the array index; a slot outside the display's range
    // counts as not inside.
    return slot >= 0 && slot < kDisplaySlots && display_.InsideFlags[slot];
}

bool AcqCycle::ArmsAtOnce() {
    return Read(settings_, key::AutoArm) || Read(settings_, key::AcqWay) != settings::kAcqWayNotChosen;
}

int AcqCycle::OpenedChoice() {
    const bool t1 = sensor_.EnsureOpen(0) == result::Ok;
    // T2 is tried even when T1 failed, since either sensor alone is a valid choice.
    const bool t2 = sensor_.EnsureOpen(1) == result::Ok;
    if (t1 && t2) return sensor_choice::Both;
    if (t1) return sensor_choice::T1;
    if (t2) return sensor_choice::T2;
    return sensor_choice::None;
}

std::optional<int> AcqCycle::PreparedSlotStatus(StatusBytes& status) {
    const auto slots = SlotsInUse();
    if (slots.empty()) {
        GoTo(CycleState::Identify, 500);
        return std::nullopt;
    }
    const int slot = slots.front();
    ResultCode r = ReadStatus(slot, status);
    // The second read overwrites the first, and its bytes are the ones kept. If the first read
    // fails there is no second, and its result is reported.
    if (r == result::Ok) r = ReadStatus(slot, status);
    display_.CommandResult = static_cast<std::uint32_t>(r);
    if (r != result::Ok) {
        GoTo(CycleState::Identify, 500);
        return std::nullopt;
    }
    KeepStatus(slot, status);
    return slot;
}

std::uint32_t AcqCycle::ConfigWord() {
    return Read(settings_, key::DontRotFlip) ? config_word::DontRotFlip : config_word::Normal;
}

bool AcqCycle::ConfigureAndArm(int slot, std::uint32_t config) {
    // The && chain fixes the order and stops at the first failure, so a sensor is armed only after
    // its configuration and, for an inside sensor, its threshold were accepted. CommandResult then
    // holds the result of the last command sent.
    return Command(command::Configure, config, slot) == result::Ok &&
           (!IsInside(slot) ||
            Command(command::Threshold,
                    static_cast<std::uint32_t>(Read(settings_, key::AXO_K2INSIDE_THRESHOLD)),
                    slot) == result::Ok) &&
           Command(command::Arm, arm::Arm, slot) == result::Ok;
}

void AcqCycle::ScheduleAfterPrepare() {
    Schedule(display_.CycleState == CycleState::Identify ? 500 : 200);
}

void AcqCycle::BeginImageRead() {
    display_.LedYellow = false;
    display_.LedBlue = true;
    // Painted at once so that the blue lamp shows before the image read begins.
    view_.Repaint(true);
    display_.CycleState = CycleState::Busy;
    readStartTick_ = clock_.TickCount();
}

void AcqCycle::HandOver(RawImage& image, int slot) {
    // Both sensors may have exposed: each image goes on with its own size letter, not
    // the one of the sensor read last.
    display_.SizeLetter = slot == 0 ? '1' : '2';
    try {
        output_.FinishAcquisition(image, slot);
    } catch (const std::exception& error) {
        output_.ReportError(error.what());
    }
    // Counted even when the result stage threw, because the image was handed over either way.
    ++acquisitions_;
}

void AcqCycle::EndImageRead() {
    display_.LedBlue = false;
    view_.Repaint(false);
}

void AcqCycle::ExpireExposureLevel() {
    if (!lastAcquisitionTick_) return;
    // Unsigned subtraction keeps the elapsed time right when the tick count wraps: from 4294967290
    // to 10 gives 16 ms. At exactly 15000 ms the level still stands; at 15001 it is cleared, and
    // the tick is dropped so this happens once per acquisition.
    if (clock_.TickCount() - *lastAcquisitionTick_ > kExposureLevelHoldMs) {
        display_.ExposureLevel = 0;
        lastAcquisitionTick_.reset();
    }
}

void AcqCycle::Step() {
    timer_.Kill();
    // Emptied before the variant runs, so a step that schedules nothing leaves ChosenPeriod empty
    // and no tick pending.
    period_.reset();
    if (finished_) return;
    ExpireExposureLevel();
    // An oscilloscope client takes precedence over demo mode, which is read afresh on each step
    // and so can change between ticks.
    if (oscilloscope_)
        OscilloscopeStep();
    else if (display_.DemoOn)
        DemoStep();
    else
        NormalStep();
    view_.Repaint(false);
}

void AcqCycle::DeviceNodesChanged() {
    int expected = 0;
    if (display_.SensorChoice == sensor_choice::T1 || display_.SensorChoice == sensor_choice::T2)
        expected = 1;
    else if (display_.SensorChoice == sensor_choice::Both)
        expected = 2;
    // A matching count means no change for the cycle. With no choice made, 0 devices are expected,
    // so one sensor plugged in then beeps and restarts the search.
    if (sensor_.DeviceCount() == expected) return;
    view_.Beep();
    if (display_.CycleState != CycleState::Leave) display_.CycleState = CycleState::DeviceChange;
}

void AcqCycle::ParamsOpened() {
    display_.ParamsOpen = true;
    // A pending leave is kept, so opening the dialog cannot cancel it.
    if (display_.CycleState != CycleState::Leave) display_.CycleState = CycleState::Fault;
}

void AcqCycle::ParamsClosed() {
    settings_.ReloadLogInfo();
    display_.DemoOn = Read(settings_, key::DemoMode);
    display_.DemoInsideOn = Read(settings_, key::DemoModeK2Inside);
    if (display_.CycleState != CycleState::Leave)
        display_.CycleState = display_.DemoOn ? CycleState::Fault : CycleState::DeviceChange;
    display_.ParamsOpen = false;
}

} // namespace orvane
