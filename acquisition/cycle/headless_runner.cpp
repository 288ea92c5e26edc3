#include "cycle/headless_runner.h"

#include "config/folders.h"
#include "config/settings_store.h"
#include "cycle/acq_cycle.h"
#include "cycle/acq_cycle_protocol.h"
#include "image/demo_mode.h"
#include "cycle/keyboard_state.h"
#include "cycle/oscilloscope_link.h"
#include "cycle/sensor_choice.h"
#include "platform/clock.h"
#include "platform/known_folders.h"
#include "platform/notify.h"
#include "sensor/call_trace.h"
#include "sensor/sensor_slots.h"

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

std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c);
    });
    return out;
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
        InstallPressSignal();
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

class HeadlessHost final : public CycleHost {
public:
    HeadlessHost(const HeadlessOptions& options, DisplayState& display, std::ostream& err)
        : options_(options), display_(display), err_(err) {}

    std::int32_t ReadSensorInt(std::string_view key, std::int32_t def) override {
        return ReadIniInt("SENSOR", key, def);
    }
    void WriteSensorInt(std::string_view key, std::int32_t value) override {
        WriteIniInt("SENSOR", key, value);
    }
    void AppLog(const std::string& line) override { WriteAppLog(line); }
    void ReloadLogInfo() override { GetCallTrace().SetLogInfo(ReadIniInt("SENSOR", "LogInfo", 0) != 0); }
    std::uint32_t TickCount() override { return clock::TickCount(); }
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
        return HeadlessSensorChoice([](int slot) { return EnsureOpen(slot); }, err_);
    }

    TriggerKeyboard keyboard;
    bool closed = false;

private:
    const HeadlessOptions& options_;
    DisplayState& display_;
    std::ostream& err_;
};

} // namespace

HeadlessSwitches ParseHeadlessSwitches(std::string_view commandLine) {
    const std::string lower = Lower(commandLine);
    HeadlessSwitches switches;
    if (const auto at = lower.find(kHeadlessSwitch); at != std::string::npos) {
        switches.headless = true;
        const std::size_t after = at + std::string_view(kHeadlessSwitch).size();
        if (after < lower.size() && lower[after] == ':')
            switches.acquisitions = static_cast<int>(NumberAt(lower, after + 1));
    }
    switches.simulator = lower.find(kSimulatorSwitch) != std::string::npos;
    return switches;
}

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
    g_leave = 0;
    SignalGuard signals(options.installSignals);

    std::atomic<bool> deviceChanged{false};
    UsbBus* bus = GetUsbBus();
    if (bus) bus->SetDeviceChangeCallback([&deviceChanged] { deviceChanged.store(true); });

    std::unique_ptr<OscilloscopeLink> oscilloscope;
    if (const auto socket = OscilloscopeSocketOf(options.oscilloscope))
        oscilloscope = std::make_unique<OscilloscopeLink>(*socket);

    // The protocol trace reaches KAVRO_II.Log only while LogInfo is set.
    GetCallTrace().SetLogInfo(ReadIniInt("SENSOR", "LogInfo", 0) != 0);

    DisplayState display;
    display.DemoOn = ReadIniInt("SENSOR", "DemoMode", 0) != 0;
    display.DemoInsideOn = ReadIniInt("SENSOR", "DemoModeK2Inside", 0) != 0;
    // As the control window does when it starts.
    WriteIniInt("SENSOR", "LastSensorType", 'X');
    const bool autoArm = ReadIniInt("SENSOR", "AutoArm", 1) != 0;
    if (autoArm && ReadIniInt("SENSOR", "AcqWay", 0) == 255) WriteIniInt("SENSOR", "AcqWay", 0);
    if (!autoArm && ReadIniInt("SENSOR", "AcqWay", 0) == 255)
        err << "Orvane: AutoArm is 0 and no orientation is chosen: the sensor is not armed." << std::endl;

    DemoEnvironment demo;
    demo.folder = options.programFolder.empty() ? known_folders::ProgramFolder() : options.programFolder;
    demo.sleep = options.demoSleep;

    ProtocolCycleSensor sensor;
    HeadlessImages images(options, demo);
    HeadlessHost host(options, display, err);
    LoopTimer timer;
    AcqCycle cycle(display, sensor, images, host, timer, oscilloscope.get());
    cycle.Start();

    bool leaving = false;
    std::uint32_t armedSince = 0;
    int lastState = -1;
    int result = 0;
    while (!host.closed) {
        if (!timer.period) {
            if (!leaving) {
                err << "Orvane: the acquisition cycle stopped in state " << display.CycleState << "."
                    << std::endl;
                result = 1;
                cycle.RequestLeave();
                leaving = true;
            }
            timer.period = 0;
        }
        // Sleep for the chosen period in short slices, so that signals and device
        // changes are seen promptly.
        const std::uint32_t start = clock::TickCount();
        for (;;) {
            if (options.serviceBus) options.serviceBus(clock::TickCount());
            if (deviceChanged.exchange(false)) {
                const bool before = display.CycleState == cycle_state::DeviceChange;
                cycle.DeviceNodesChanged();
                if (!before && display.CycleState == cycle_state::DeviceChange)
                    host.ReportError("the sensor devices changed; the sensors are searched again.");
            }
            if (g_leave && !leaving) {
                leaving = true;
                cycle.RequestLeave();
                break;
            }
            const std::uint32_t elapsed = clock::TickCount() - start;
            if (elapsed >= *timer.period) break;
            clock::SleepMs(std::min<std::uint32_t>(*timer.period - elapsed, 10));
        }
        // Demo mode without a keyboard: the exposure comes after a while armed.
        if (display.DemoOn && display.CycleState == cycle_state::Armed) {
            if (lastState != cycle_state::Armed)
                armedSince = clock::TickCount();
            else if (clock::TickCount() - armedSince >= options.demoExposureDelayMs)
                host.keyboard.Press();
        }
        lastState = display.CycleState;
        cycle.Step();
        if (options.afterStep) options.afterStep(cycle, display);
        if (!leaving && options.acquisitions > 0 && cycle.AcquisitionCount() >= options.acquisitions) {
            leaving = true;
            cycle.RequestLeave();
            if (!timer.period) timer.period = 0;
        }
    }
    if (bus) bus->SetDeviceChangeCallback({});
    return result;
}

} // namespace orvane
