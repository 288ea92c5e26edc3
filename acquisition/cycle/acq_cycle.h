#pragma once
// The acquisition cycle: the state machine of the main window that finds the sensor(s),
// identifies, initialises and arms them, watches for the exposure, reads the image and
// hands it to the result stage. One Step() per timer tick; each step kills the one-shot
// timer and sets it again with the period of the next step (none in the busy and leave
// states). Three variants, chosen on every step: oscilloscope (a client was
// given), demo (DemoOn) and the normal cycle.
// The states are those of cycle_state.h.
#include "cycle/acq_cycle_ports.h"
#include "cycle/cycle_state.h"
#include "cycle/display_state.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// Application log codes of a failed initialisation with both sensors.
inline constexpr int kInitFailedLogT1 = 1708;
inline constexpr int kInitFailedLogT2 = 1720;
inline constexpr std::uint32_t kExposureLevelHoldMs = 15000;
// The longest a wait for the sensor's status bits (the await state) lasts before the sensor is
// closed and searched again; the sensor's own steps take a few seconds at most.
inline constexpr std::uint32_t kAwaitLimitMs = 20000;
// The gauge value while the parameters dialog gathers the sensor data.
inline constexpr std::int32_t kExposureLevelGathering = 255;
inline constexpr std::size_t kSensorTextMax = 31; // characters
inline constexpr std::size_t kOscilloscopeBlockBytes = 320;

// Message codes of the oscilloscope stream.
namespace oscillo_message {
inline constexpr std::uint32_t SensorText = 1; // 64 bytes: the sensor text as 32 UTF-16LE characters
inline constexpr std::uint32_t Samples = 2;    // 320 bytes of photodiode samples
inline constexpr std::uint32_t Lost = 42;      // the sensor went away
inline constexpr std::uint32_t Leaving = 66;   // the program leaves
} // namespace oscillo_message

class AcqCycle {
public:
    // Every collaborator must outlive the cycle. `oscilloscope` null: no client (the
    // oscilloscope variant is off).
    AcqCycle(DisplayState& display, CycleSensor& sensor, CycleImageSource& images, const CycleRoles& roles,
             CycleTimer& timer, OscilloscopeSink* oscilloscope = nullptr);
    AcqCycle(DisplayState& display, CycleSensor& sensor, CycleImageSource& images, CycleHost& host,
             CycleTimer& timer, OscilloscopeSink* oscilloscope = nullptr)
        : AcqCycle(display, sensor, images, CycleRoles::Of(host), timer, oscilloscope) {}

    // Starts the cycle in the identify state with no sensor chosen and sets the timer.
    void Start(std::uint32_t firstPeriodMs = 10);

    // One timer tick.
    void Step();

    // The sensor count changed (device nodes changed): when it differs from what the
    // sensor choice expects, beep and go to the device-change state.
    void DeviceNodesChanged();

    // Moves the cycle to `state` (the main window writes identify, fault, leave and
    // device change).
    void SetState(CycleState state);
    // The orderly leave: the leave state at the next step.
    void RequestLeave() { SetState(CycleState::Leave); }

    // The parameters dialog opened / closed. Closing re-reads DemoMode and
    // DemoModeK2Inside and restarts through the fault (demo) or device-change (normal) state unless leaving.
    void ParamsOpened();
    void ParamsClosed();

    CycleState State() const { return display_.CycleState; }
    // Period the last step chose; none when it set no timer.
    std::optional<std::uint32_t> ChosenPeriod() const { return period_; }
    bool Finished() const { return finished_; }
    // Field 0 of the information text of the sensor(s) in use (UTF-8, at most 31 characters).
    const std::string& SensorText() const { return sensorText_; }
    CycleState NextState() const { return nextState_; }
    std::uint8_t AwaitedMask() const { return awaitedMask_; }
    // Number of images handed to the result stage since the start.
    int AcquisitionCount() const { return acquisitions_; }

    // The two image-read flag words built from the settings (first, second).
    static std::pair<AcqFlags, AcqFlags> BuildAcqFlags(CycleSettings& from);

private:
    // The status bytes of one GetStatus read (AcqState, StateFlags, AuxByte).
    struct StatusBytes {
        std::uint8_t acq = 0;
        std::uint8_t flags = 0;
        std::uint8_t aux = 0;
    };

    std::vector<int> SlotsInUse() const;
    void Schedule(std::optional<std::uint32_t> periodMs);
    void GoTo(CycleState state, std::uint32_t periodMs);
    void RedOnly();
    void GreenNotRed();
    // Lamps green, yellow and blue off, status bytes unknown: the start of each identify.
    void ClearForIdentify();
    void Await(std::uint8_t mask, CycleState next);
    // Size letter written, then await wait_mask::Initialised and prepare again.
    void AwaitInitialised(char letter);
    // Size letter written, then await wait_mask::Armed and go on to the dark test or armed.
    void AwaitArmed(char letter);
    void SetSensorText(std::string text);
    void WriteSizeLetter(char letter);
    ResultCode ReadStatus(int slot, StatusBytes& status);
    // One status read kept; a failure goes to the fault state with `faultPeriodMs`.
    bool ReadStatusOrFault(int slot, StatusBytes& status, std::uint32_t faultPeriodMs);
    void KeepStatus(int slot, const StatusBytes& status);
    void ExpireExposureLevel();
    ResultCode Command(std::uint8_t code, std::uint32_t parameter, int slot);
    ResultCode Disarm(int slot);
    // Disarms every sensor in use and awaits wait_mask::Disarmed before identifying again (500 ms).
    void DisarmAndAwaitReady();
    // Disarms and closes every sensor in use.
    void DisarmAndClose();
    // Forgets the sensor text and ends the cycle with the window.
    void CloseWindow();
    bool IsInside(int slot) const;
    // AutoArm set or an orientation chosen (AcqWay not settings::kAcqWayNotChosen).
    bool ArmsAtOnce();
    // Opens T1 and T2 and gives the choice of those that answered (none when neither).
    int OpenedChoice();
    // The first slot in use with its status read twice and kept; without a slot or on a
    // failed read, identify again in 500 ms and nullopt.
    std::optional<int> PreparedSlotStatus(StatusBytes& status);
    std::uint32_t ConfigWord();
    // Commands Configure, Threshold (inside sensors only) and Arm; false at
    // the first failure.
    bool ConfigureAndArm(int slot, std::uint32_t config);
    // After a prepare step: 500 ms back in identify, else 200 ms.
    void ScheduleAfterPrepare();
    // Image read: yellow off, blue on, repaint at once, busy. Ends with blue off, repaint.
    void BeginImageRead();
    void HandOver(RawImage& image, int slot);
    void EndImageRead();

    // Normal cycle.
    void NormalStep();
    void Identify();
    void GatherParameters();
    void Prepare();
    void PrepareBoth();
    void InitBothFailed(int slot, int other, int logCode);
    void Armed();
    void Acquire(const std::vector<int>& exposed);
    void AwaitStep();
    void DarkTest();

    // Demo variant.
    void DemoStep();
    void DemoAcquire();

    // Oscilloscope variant.
    void OscilloscopeStep();
    void OscIdentify();
    void OscPrepare();
    void OscStream();
    void OscLeave();
    std::int32_t SendOscilloscope(std::uint32_t code, std::span<const std::uint8_t> bytes);

    DisplayState& display_;
    CycleSensor& sensor_;
    CycleImageSource& images_;
    CycleSettings& settings_;
    CycleClock& clock_;
    CycleView& view_;
    CycleUser& user_;
    CycleOutput& output_;
    CycleTimer& timer_;
    OscilloscopeSink* oscilloscope_;

    CycleState nextState_ = CycleState::Identify;
    std::uint8_t awaitedMask_ = 0;
    std::uint32_t awaitSince_ = 0; // tick count when the wait began
    int blink_ = 0;
    std::string sensorText_;
    std::optional<std::uint32_t> period_;
    std::optional<std::uint32_t> lastAcquisitionTick_;
    std::uint32_t stateTick_ = 0;
    std::uint32_t readStartTick_ = 0;
    bool finished_ = false;
    int acquisitions_ = 0;
    // Last status bytes per slot (StateFlags, AcqState, AuxByte) as this cycle read them.
    struct SlotBytes {
        std::uint8_t flags = kStatusByteUnknown;
        std::uint8_t acq = kStatusByteUnknown;
        std::uint8_t aux = 0;
    };
    SlotBytes slotBytes_[kDisplaySlots];
};

} // namespace orvane
