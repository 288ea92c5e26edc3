#include "cycle/headless_runner.h"

#include "config/folders.h"
#include "config/sensor_orientation.h"
#include "config/settings_keys.h"
#include "cycle/acq_cycle.h"
#include "cycle/acq_cycle_protocol.h"
#include "cycle/keyboard_state.h"
#include "cycle/missing_sensor.h"
#include "cycle/oscilloscope_link.h"
#include "cycle/program_cycle_roles.h"
#include "cycle/sensor_choice.h"
#include "image/demo_mode.h"
#include "platform/clock.h"
#include "platform/known_folders.h"
#include "platform/notify.h"
#include "sensor/call_trace.h"
#include "sensor/sensor_link.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <iostream>
#include <memory>

namespace orvane {
namespace {

volatile std::sig_atomic_t g_leave = 0;

extern "C" void OnLeaveSignal(int) {
    g_leave = 1;
}

// Decimal digits right after position `at` ("" when none).
long long NumberAt(std::string_view text, std::size_t at) {
    long long value = 0;
    bool any = false;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) && value < 1000000000LL) {
        value = value * 10 + (text[at] - '0');
        ++at;
        any = true;
    }
    return any ? value : 0;
}

struct SignalGuard {
    struct sigaction oldInt {};
    struct sigaction oldTerm {};
    bool installed = false;
    explicit SignalGuard(bool install) {
        if (!install) return;
        struct sigaction action {};
        action.sa_handler = OnLeaveSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &oldInt);
        sigaction(SIGTERM, &action, &oldTerm);
        installed = true;
    }
    ~SignalGuard() {
        if (!installed) return;
        sigaction(SIGINT, &oldInt, nullptr);
        sigaction(SIGTERM, &oldTerm, nullptr);
    }
};

class LoopTimer final : public CycleTimer {
public:
    std::optional<std::uint32_t> period;
    void Set(std::uint32_t ms) override { period = ms; }
    void Kill() override { period.reset(); }
};

class HeadlessImages final : public CycleImageSource {
public:
    HeadlessImages(const HeadlessOptions& options, DemoEnvironment demo)
        : options_(options), demo_(std::move(demo)) {}
    int ReadImage(AcqFlags flags, std::optional<ScreenPoint> preview, std::int32_t* energy, int slot,
                  RawImage& out) override {
        return options_.readImage(flags, preview, energy, slot, out);
    }
    int ReadDemoImage(AcqFlags flags, std::optional<ScreenPoint> preview, std::int32_t* energy, RawImage& out,
                      std::int32_t energyValue) override {
        return orvane::ReadDemoImage(flags, preview, energy, out, energyValue, demo_);
    }

private:
    const HeadlessOptions& options_;
    DemoEnvironment demo_;
};

// The view, user and output of a run without a window; the settings and the clock are
// the program's (program_cycle_roles.h).
class HeadlessHost final : public CycleView, public CycleUser, public CycleOutput {
public:
    HeadlessHost(const HeadlessOptions& options, DisplayState& display, std::ostream& err)
        : options_(options), display_(display), err_(err) {}

    void AppLog(const std::string& line) override { WriteAppLog(line); }
    void Beep() override { GetNotifier().Beep(); }
    std::optional<ScreenPoint> PreviewPoint() override { return std::nullopt; }
    bool CtrlAltHeld() override { return keyboard.CtrlAltHeld(); }
    void Repaint(bool) override {}
    void CloseWindow() override { closed = true; }
    void FinishAcquisition(RawImage& image, int slot) override { options_.finish(image, slot, display_); }
    void ReportError(const std::string& text) override {
        err_ << "Orvane: " << text << std::endl;
        WriteAppLog(text);
    }
    int ChooseSensor() override {
        SensorLink& link = *options_.link;
        return HeadlessSensorChoice([&link](int slot) { return link.EnsureOpen(slot); }, err_);
    }

    TriggerKeyboard keyboard;
    bool closed = false;

private:
    const HeadlessOptions& options_;
    DisplayState& display_;
    std::ostream& err_;
};

// Device-change notifications of the installed bus for the life of one run; the bus
// may call from its own thread.
class DeviceChangeWatch {
public:
    explicit DeviceChangeWatch(UsbBus* bus) : bus_(bus) {
        if (bus_) bus_->SetDeviceChangeCallback([this] { changed_.store(true); });
    }
    ~DeviceChangeWatch() {
        if (bus_) bus_->SetDeviceChangeCallback({});
    }
    DeviceChangeWatch(const DeviceChangeWatch&) = delete;
    DeviceChangeWatch& operator=(const DeviceChangeWatch&) = delete;

    // Whether a change came since the last call.
    bool Take() { return changed_.exchange(false); }

private:
    UsbBus* bus_;
    std::atomic<bool> changed_{false};
};

std::unique_ptr<OscilloscopeLink> OpenOscilloscope(std::string_view value) {
    if (const auto socket = OscilloscopeSocketOf(value)) return std::make_unique<OscilloscopeLink>(*socket);
    return nullptr;
}

// What the control window does with the settings when it starts: the protocol trace
// reaches KAVRO_II.Log only while LogInfo is set; demo mode; the size letter of no
// sensor; with AutoArm an unchosen orientation becomes "up", without it the sensor is
// not armed until one is chosen.
void ApplyStartSettings(DisplayState& display, std::ostream& err) {
    GetCallTrace().SetLogInfo(settings::LogInfo());
    display.DemoOn = settings::DemoMode();
    display.DemoInsideOn = settings::DemoModeK2Inside();
    settings::SetLastSensorType('X');
    const bool autoArm = settings::AutoArm();
    if (DecodeAcqWay(settings::AcqWay()) != Orientation::NotChosen) return;
    if (autoArm)
        settings::SetAcqWay(Orientation::Up);
    else
        err << "Orvane: AutoArm is 0 and no orientation is chosen: the sensor is not armed." << std::endl;
}

DemoEnvironment DemoEnvironmentOf(const HeadlessOptions& options) {
    DemoEnvironment demo;
    demo.folder = options.programFolder.empty() ? known_folders::ProgramFolder() : options.programFolder;
    demo.sleep = options.demoSleep;
    return demo;
}

// The loop that stands in for the window timer: it sleeps for the period the cycle chose,
// passes on device changes and the leave signal meanwhile, presses the demo exposure,
// steps the cycle and asks it to leave when its work is done.
class HeadlessLoop {
public:
    HeadlessLoop(const HeadlessOptions& options, std::ostream& err, const DisplayState& display,
                 AcqCycle& cycle, HeadlessHost& host, LoopTimer& timer, DeviceChangeWatch& deviceChanges)
        : options_(options), err_(err), display_(display), cycle_(cycle), host_(host), timer_(timer),
          deviceChanges_(deviceChanges) {}

    // 0 after the orderly leave, 1 when the cycle stalled.
    int Run() {
        while (!host_.closed) {
            LeaveIfStalled();
            SleepForPeriod();
            PressDemoExposureWhenDue();
            StepCycle();
            SayWhyNoSensorWhenDue();
            LeaveAfterTheLastAcquisition();
        }
        return result_;
    }

private:
    static constexpr std::uint32_t kSleepSliceMs = 10;

    void Leave() {
        leaving_ = true;
        cycle_.RequestLeave();
    }

    // A state that set no timer would end the loop's progress: leave, with the code 1.
    void LeaveIfStalled() {
        if (timer_.period) return;
        if (!leaving_) {
            err_ << "Orvane: the acquisition cycle stopped in state " << display_.CycleState << "."
                 << std::endl;
            result_ = 1;
            Leave();
        }
        timer_.period = 0;
    }

    // Sleeps for the chosen period in short slices, so that signals and device changes are
    // seen promptly; a leave signal ends the sleep at once.
    void SleepForPeriod() {
        const std::uint32_t start = clock::TickCount();
        for (;;) {
            if (options_.serviceBus) options_.serviceBus(clock::TickCount());
            PassOnDeviceChange();
            if (g_leave && !leaving_) {
                Leave();
                return;
            }
            const std::uint32_t elapsed = clock::TickCount() - start;
            if (elapsed >= *timer_.period) return;
            clock::SleepMs(std::min<std::uint32_t>(*timer_.period - elapsed, kSleepSliceMs));
        }
    }

    void PassOnDeviceChange() {
        if (!deviceChanges_.Take()) return;
        const bool before = display_.CycleState == CycleState::DeviceChange;
        cycle_.DeviceNodesChanged();
        if (!before && display_.CycleState == CycleState::DeviceChange)
            host_.ReportError("the sensor devices changed; the sensors are searched again.");
    }

    // Demo mode without a keyboard: the exposure comes after a while armed.
    void PressDemoExposureWhenDue() {
        if (display_.DemoOn && display_.CycleState == CycleState::Armed) {
            if (lastState_ != CycleState::Armed)
                armedSince_ = clock::TickCount();
            else if (clock::TickCount() - armedSince_ >= options_.demoExposureDelayMs)
                host_.keyboard.Press();
        }
        lastState_ = display_.CycleState;
    }

    void StepCycle() {
        cycle_.Step();
        if (options_.afterStep) options_.afterStep(cycle_, display_);
    }

    // No sensor open for a while (outside demo mode): says once why, then the cycle goes
    // on searching. A sensor that is lost later is explained again.
    void SayWhyNoSensorWhenDue() {
        SensorLink& link = *options_.link;
        if (display_.DemoOn || leaving_ || link.SlotHandleValid(T1) || link.SlotHandleValid(T2)) {
            withoutSensorSince_.reset();
            missingSaid_ = false;
            return;
        }
        const std::uint32_t now = clock::TickCount();
        if (!withoutSensorSince_) withoutSensorSince_ = now;
        if (missingSaid_ || now - *withoutSensorSince_ < kMissingSensorReportMs) return;
        missingSaid_ = true;
        host_.ReportError(DescribeMissingSensor(link.Bus(), link.VendorId()));
    }

    void LeaveAfterTheLastAcquisition() {
        if (leaving_ || options_.acquisitions <= 0 || cycle_.AcquisitionCount() < options_.acquisitions)
            return;
        Leave();
        if (!timer_.period) timer_.period = 0;
    }

    const HeadlessOptions& options_;
    std::ostream& err_;
    const DisplayState& display_;
    AcqCycle& cycle_;
    HeadlessHost& host_;
    LoopTimer& timer_;
    DeviceChangeWatch& deviceChanges_;
    bool leaving_ = false;
    std::uint32_t armedSince_ = 0;
    std::optional<CycleState> lastState_;
    int result_ = 0;
    std::optional<std::uint32_t> withoutSensorSince_;
    bool missingSaid_ = false;
};

} // namespace

std::optional<std::filesystem::path> OscilloscopeSocketOf(std::string_view value) {
    std::size_t at = 0;
    while (at < value.size() && std::isspace(static_cast<unsigned char>(value[at]))) ++at;
    const long long number = NumberAt(value, at);
    if (number <= 0) return std::nullopt;
    return OscilloscopeSocketPath(static_cast<std::uint64_t>(number));
}

void RequestHeadlessLeave() {
    g_leave = 1;
}

int RunHeadless(const HeadlessOptions& options) {
    std::ostream& err = options.err ? *options.err : std::cerr;
    if (!options.readImage || !options.finish) {
        err << "Orvane: the headless run has no image read or result stage." << std::endl;
        return 1;
    }
    if (!options.link) {
        err << "Orvane: the headless run has no sensor link." << std::endl;
        return 1;
    }
    g_leave = 0;
    SignalGuard signals(options.installSignals);
    DeviceChangeWatch deviceChanges(options.link->Bus());
    const std::unique_ptr<OscilloscopeLink> oscilloscope = OpenOscilloscope(options.oscilloscope);

    DisplayState display;
    ApplyStartSettings(display, err);

    ProtocolCycleSensor sensor(*options.link);
    HeadlessImages images(options, DemoEnvironmentOf(options));
    ProgramCycleSettings settings;
    ProgramCycleClock clock;
    HeadlessHost host(options, display, err);
    LoopTimer timer;
    AcqCycle cycle(display, sensor, images, CycleRoles{settings, clock, host, host, host}, timer,
                   oscilloscope.get());
    cycle.Start();
    return HeadlessLoop(options, err, display, cycle, host, timer, deviceChanges).Run();
}

} // namespace orvane
