// The demo variant: a simulated size-1 sensor exposed while Ctrl and Alt are held.
#include "cycle/acq_cycle.h"

#include "cycle/cycle_reads.h"
#include "cycle/sensor_choice.h"
#include "image/demo_mode.h"

namespace orvane {

namespace key = settings::key;

namespace {

// The orientation part of the first image-read flag word.
AcqFlags OrientationFlags(CycleSettings& from) {
    // DontRotFlip wins over a chosen orientation: when it is set, AcqWay is not read at all.
    return Read(from, key::DontRotFlip) ? acq_flags::kDontRotFlip
                                        : static_cast<AcqFlags>(Read(from, key::AcqWay));
}

// The status bytes demo mode shows while preparing.
constexpr std::int16_t kDemoAuxByte = 108;

} // namespace

void AcqCycle::DemoStep() {
    switch (display_.CycleState) {
    case CycleState::Identify:
        ClearForIdentify();
        display_.SensorChoice = sensor_choice::T1;
        SetSensorText(kDemoSensorText);
        display_.InsideFlags[0] = display_.DemoInsideOn;
        blink_ = 0;
        if (ArmsAtOnce()) {
            GoTo(CycleState::Prepare, 50);
        } else {
            GreenNotRed();
            // Stays in identify and looks again every 500 ms; the settings are read afresh, so
            // choosing an orientation lets a later tick go on to prepare.
            Schedule(500);
        }
        break;
    case CycleState::Prepare:
        GreenNotRed();
        display_.AuxByte = kDemoAuxByte;
        display_.AcqState = acq_state::Nothing;
        display_.StateFlags = state_flags::Ok | state_flags::Armed;
        WriteSizeLetter('1');
        // Keys still held from the last exposure lead back to identify, so they must be released
        // before the demo sensor arms and one press cannot give a run of images.
        if (user_.CtrlAltHeld())
            GoTo(CycleState::Identify, 500);
        else
            GoTo(CycleState::Armed, 200);
        break;
    case CycleState::Armed:
        stateTick_ = clock_.TickCount();
        display_.AuxByte = 0;
        display_.StateFlags = state_flags::Ok | state_flags::Armed;
        display_.LedGreen = true;
        // The counter runs from 0 to 78: yellow is on for 39 steps and off for 40, which at 20 ms
        // a step is about 0.78 s on and 0.8 s off.
        display_.LedYellow = blink_ <= 38;
        if (++blink_ >= 79) blink_ = 0;
        if (user_.CtrlAltHeld()) {
            display_.StateFlags |= state_flags::Exposed;
            DemoAcquire();
            // DemoAcquire has already chosen the next state and period.
            return;
        }
        Schedule(20);
        break;
    case CycleState::Fault:
    case CycleState::DarkTest:
    case CycleState::DeviceChange:
    case CycleState::Reset:
    // A wait carried over from the normal cycle ends here too, as demo mode has no sensor whose
    // status bits could arrive.
    case CycleState::Await:
        RedOnly();
        GoTo(CycleState::Identify, 500);
        break;
    case CycleState::Leave:
        RedOnly();
        // No period is set, so the timer stays killed after this step.
        CloseWindow();
        break;
    default:
        break;
    }
}

void AcqCycle::DemoAcquire() {
    BeginImageRead();
    const AcqFlags flags = OrientationFlags(settings_);
    const auto preview = view_.PreviewPoint();
    std::int32_t energyValue = 0;
    if (display_.DemoInsideOn) {
        display_.InfoPending = true;
        // Placed above the configured threshold by a fixed margin; without the inside option the
        // energy stays 0.
        energyValue = Read(settings_, key::AXO_K2INSIDE_THRESHOLD) + kDemoEnergyOverThreshold;
    }
    view_.Beep();
    RawImage image;
    images_.ReadDemoImage(flags, preview, &display_.ExposureLevel, image, energyValue);
    // Starts the hold time after which ExpireExposureLevel clears the gauge.
    lastAcquisitionTick_ = clock_.TickCount();
    // An empty image is neither handed over nor counted, but the lamps and the state still move
    // on.
    if (!image.Empty()) HandOver(image, 0);
    EndImageRead();
    GoTo(CycleState::Identify, 20);
}

} // namespace orvane
