// Fuzzes the acquisition cycle on a misbehaving or hostile sensor: the cycle runs on the
// real sensor link, over the fake device of fake_usb.h whose every answer comes from the
// input, and the parameters dialog gathers the counters, revisions and monitoring values
// now and then. Nothing may crash or hang, the texts shown stay within their fields, and
// the oscilloscope client never gets a message longer than the link carries.
#include "cycle/acq_cycle.h"
#include "cycle/acq_cycle_protocol.h"
#include "fake_usb.h"
#include "platform/notify.h"
#include "sensor/call_trace.h"
#include "sensor/hardware_logs.h"
#include "sensor/sensor_link.h"

#include <cstring>
#include <filesystem>
#include <stdexcept>

using namespace orvane;
using namespace orvane::fuzz;
namespace fs = std::filesystem;

namespace {

class SilentNotifier final : public Notifier {
public:
    NotifyAnswer Show(const std::string&, const std::string&, NotifyIcon, bool,
                      NotifyAnswer answer) override {
        return answer;
    }
};

// Images are read elsewhere (fuzz_packed_image, fuzz_sensor_replies): here a read fails
// or gives a small image, as the plan says.
class PlannedImages final : public CycleImageSource {
public:
    explicit PlannedImages(ByteSource& plan) : plan_(plan) {}
    int ReadImage(AcqFlags, std::optional<ScreenPoint>, std::int32_t* energy, int, RawImage& out) override {
        static constexpr int kResults[] = {kReadImageOk, kReadImageTransferFailed, kReadImageDarkStarted,
                                           kReadImageDarkNotStarted};
        const int r = kResults[plan_.Byte() % 4];
        if (energy) *energy = 1234;
        if (r == kReadImageOk) out = RawImage::Allocate(8, 4);
        return r;
    }
    int ReadDemoImage(AcqFlags, std::optional<ScreenPoint>, std::int32_t* energy, RawImage& out,
                      std::int32_t energyValue) override {
        if (energy) *energy = energyValue;
        out = RawImage::Allocate(8, 4);
        return kReadImageOk;
    }

private:
    ByteSource& plan_;
};

class Host final : public CycleHost {
public:
    Host(FakeLinkClock& clock, ByteSource& plan) : clock_(clock), plan_(plan) {}
    std::int32_t ReadSensorInt(const settings::IntKey& key) override {
        if (std::string_view(key.name) == "DemoMode" || std::string_view(key.name) == "DemoModeK2Inside")
            return 0;
        return key.defaultValue;
    }
    void WriteSensorInt(const settings::IntKey&, std::int32_t) override {}
    void AppLog(const std::string&) override {}
    std::uint32_t TickCount() override { return clock_.TickCount(); }
    void Beep() override {}
    std::optional<ScreenPoint> PreviewPoint() override { return std::nullopt; }
    bool CtrlAltHeld() override { return false; }
    void Repaint(bool) override {}
    void CloseWindow() override { closed = true; }
    void FinishAcquisition(RawImage& image, int slot) override {
        Check(!image.Empty() && (slot == T1 || slot == T2));
        if (plan_.Byte() & 1) throw std::runtime_error("Cannot create the file LASTACQKII.RAW");
    }
    void ReportError(const std::string&) override {}
    int ChooseSensor() override {
        static constexpr int kChoices[] = {25202, 25203, 2};
        return kChoices[plan_.Byte() % 3];
    }
    bool closed = false;

private:
    FakeLinkClock& clock_;
    ByteSource& plan_;
};

class Timer final : public CycleTimer {
public:
    std::optional<std::uint32_t> period;
    void Set(std::uint32_t ms) override { period = ms; }
    void Kill() override { period.reset(); }
};

class Sink final : public OscilloscopeSink {
public:
    explicit Sink(ByteSource& plan) : plan_(plan) {}
    std::int32_t Send(std::uint32_t, std::span<const std::uint8_t> bytes) override {
        Check(bytes.size() <= 4096);
        return (plan_.Byte() & 7) == 0 ? -1 : 0;
    }

private:
    ByteSource& plan_;
};

FakeLinkClock g_clock;
FakeBus g_bus;
SilentNotifier g_notifier;

void CheckDisplay(const DisplayState& display, const AcqCycle& cycle) {
    Check(cycle.SensorText().size() <= 4 * kSensorTextMax);
    for (int slot = 0; slot < kDisplaySlots; ++slot) {
        Check(display.SwRevText[std::size_t(slot)].size() <= std::size_t(reply_bytes::SoftwareRevision));
        Check(display.HwRevText[std::size_t(slot)].size() <= 2);
        Check(display.ExposureCountText[std::size_t(slot)].size() <= 11);
        Check(display.SerialText[std::size_t(slot)].size() <= kMaxDataStageBytes);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const fs::path home = PrivateFolder();
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    fs::create_directories(home / "data");
    SetNotifier(&g_notifier);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first bytes plan the run (steps, dialog, image results, answers of the client);
    // the rest is the device's script.
    const std::size_t planned = std::min<std::size_t>(data[0] % 32 + 1, size - 1);
    ByteSource plan(data + 1, planned);
    Wire wire(data + 1 + planned, size - 1 - planned, g_clock);
    g_bus.wire = &wire;
    // Each input on a link of its own, over the fake device's bus.
    SensorLink link(g_clock);
    link.SetBus(&g_bus);

    {
        DisplayState display;
        ProtocolCycleSensor sensor(link);
        PlannedImages images(plan);
        Host host(g_clock, plan);
        Timer timer;
        Sink sink(plan);
        AcqCycle cycle(display, sensor, images, host, timer, (data[0] & 0x80) ? &sink : nullptr);
        cycle.Start();
        for (int step = 0; step < 48 && !cycle.Finished() && !(wire.script.Empty() && plan.Empty()); ++step) {
            const std::uint8_t what = plan.Byte();
            if (what == 0xA0) cycle.ParamsOpened();
            if (what == 0xA1) cycle.ParamsClosed();
            if (what == 0xA2) cycle.DeviceNodesChanged();
            if (what == 0xA3) cycle.RequestLeave();
            g_clock.SleepMs(timer.period.value_or(0));
            cycle.Step();
            CheckDisplay(display, cycle);
        }
    }
    link.ForceCloseDevice(T1);
    link.ForceCloseDevice(T2);
    g_bus.wire = nullptr;
    std::error_code ec;
    fs::remove_all(HardwareLogFolder(), ec);
    fs::create_directories(HardwareLogFolder(), ec);
    return 0;
}
