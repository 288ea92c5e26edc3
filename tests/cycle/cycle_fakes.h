/*
 * Stands in for what the acquisition cycle talks to, so that a test can step it without hardware
 * or real time. Rig owns the cycle and its fakes, apart from the optional sink, links the image
 * source to the sensor and starts the cycle. Commands change the slot fields, status reads report
 * them and an image read clears the exposure, so the sensor follows the cycle as it runs. Time is
 * the host's tick, which the step helpers move by the period last given to the timer.
 */
#pragma once
// A scripted sensor pair, host, image source and timer for stepping the acquisition cycle.
#include "cycle/acq_cycle.h"

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvane::testing {

// One sensor: needs-init -> ready (0x48) -> armed (0x44, AcqState 0xFF) -> exposed (0x45).
struct FakeSlot {
    bool present = false;
    bool needsInit = false;
    bool armed = false;
    bool exposed = false;
    std::uint32_t serial = 100123;
    bool failInit = false;
    bool failArm = false;
    bool darkTestFails = false;
    // Since 0 means no override, AcqState 0 has to be scripted by clearing armed.
    std::uint8_t acqOverride = 0; // non-zero: reported AcqState
    bool lost = false;            // reads fail: AcqState 0xE2, flags 0
};

struct CommandCall {
    std::uint8_t code;
    std::uint32_t parameter;
    int slot;
    bool operator==(const CommandCall&) const = default;
};

class FakeSensor final : public CycleSensor {
public:
    FakeSlot slot[2];
    std::vector<CommandCall> commands;
    std::vector<int> closed;
    std::vector<int> reconnected;
    // A forced result counts for both slots and goes ahead of the presence check.
    ResultCode statusResult = result::Ok; // forced result of GetStatus when not Ok
    int deviceCount = -1;                 // -1: count the present sensors
    std::vector<std::uint8_t> oscilloscopeBytes = std::vector<std::uint8_t>(58, 7);

    ResultCode EnsureOpen(int s) override { return slot[s].present ? result::Ok : result::NoDevice; }
    // Records the close and leaves the slot as it is, so a later search finds the sensor in the
    // same state.
    ResultCode ForceCloseDevice(int s) override {
        closed.push_back(s);
        return result::Ok;
    }
    void Reconnect(int s) override { reconnected.push_back(s); }
    int DeviceCount() override {
        return deviceCount >= 0 ? deviceCount : int(slot[0].present) + int(slot[1].present);
    }
    ResultCode ReadSensorInfo(int s, std::string& text) override {
        text.clear();
        if (!slot[s].present) return result::NoDevice;
        text = std::to_string(slot[s].serial) + ";KAVRO2;T" + std::to_string(s + 1);
        return result::Ok;
    }
    bool ReadSerialNumber(int s, std::uint32_t& serial) override {
        serial = slot[s].present ? slot[s].serial : 0;
        return slot[s].present;
    }
    // The order of the checks decides: a slot needing initialisation gives 0x10 even if armed. An
    // exposure adds 1 to the armed value, 0x44 | 0x01 = 0x45, and doesn't show on a slot that
    // isn't armed.
    std::uint8_t Flags(int s) const {
        const FakeSlot& f = slot[s];
        if (f.needsInit) return 0x10;
        if (f.armed) return std::uint8_t(0x44 | (f.exposed ? 0x01 : 0));
        return 0x48;
    }
    ResultCode GetStatus(int s, std::uint8_t& acq, std::uint8_t& flags, std::uint8_t& aux) override {
        acq = flags = aux = 0;
        if (statusResult != result::Ok) return statusResult;
        if (!slot[s].present) return result::NoDevice;
        // A lost slot is reported through AcqState with result Ok, unlike an absent one, which
        // gives NoDevice with zeroed outputs.
        if (slot[s].lost) {
            acq = 0xE2;
            return result::Ok;
        }
        flags = Flags(s);
        acq = slot[s].acqOverride ? slot[s].acqOverride : (slot[s].armed ? 0xFF : 0x00);
        aux = 0x21;
        return result::Ok;
    }
    ResultCode GetOscilloscope(int s, std::uint8_t& acq, std::uint8_t& flags, std::uint8_t& aux,
                               CyclePhotodiode& samples) override {
        const ResultCode r = GetStatus(s, acq, flags, aux);
        // The samples are copied even when the status read failed. oscilloscopeBytes may be no
        // longer than samples, as the copy goes by the source's length.
        std::copy(oscilloscopeBytes.begin(), oscilloscopeBytes.end(), samples.begin());
        return r;
    }
    ResultCode Command(std::uint8_t code, std::int16_t, std::uint32_t parameter,
                       std::span<std::uint8_t> reply, int s) override {
        // Recorded before the presence check, so commands to an absent or refusing slot are in the
        // list too.
        commands.push_back({code, parameter, s});
        FakeSlot& f = slot[s];
        if (!f.present) return result::NoDevice;
        std::fill(reply.begin(), reply.end(), std::uint8_t(0));
        switch (code) {
        case 0x01:
            if (f.failInit) return result::CommandError;
            f.needsInit = false;
            return result::Ok;
        case 0x03:
            // Parameter 1 disarms and also drops the exposure; other values arm the slot, unless
            // failArm is set.
            if (parameter == 1) {
                f.armed = false;
                f.exposed = false;
                return result::Ok;
            }
            if (f.failArm) return result::CommandError;
            f.armed = true;
            return result::Ok;
        case 0x84:
            if (!reply.empty()) reply[0] = s == 0 ? 0x81 : 0x02;
            return result::Ok;
        case 0x87:
            if (reply.size() >= 4) reply[3] = 42;
            return result::Ok;
        case 0x8F:
            if (reply.size() >= 8) reply[0] = 0x0C, reply[1] = 0xE4; // 3300 mV
            return result::Ok;
        case 0x83:
            if (reply.size() >= 3) reply[0] = 'V', reply[1] = '1', reply[2] = '2';
            return result::Ok;
        // Commands without a script, such as 0x1B and 0x1D, succeed without changing the slot.
        default:
            return result::Ok;
        }
    }
    bool XferDarkImgTest(int s) override { return !slot[s].darkTestFails; }

    std::vector<CommandCall> CommandsWith(std::uint8_t code) const {
        std::vector<CommandCall> out;
        for (const auto& c : commands)
            if (c.code == code) out.push_back(c);
        return out;
    }
};

// preview and energy tell whether the caller passed a point and a pointer, not what they held.
struct ReadCall {
    AcqFlags flags;
    bool preview;
    bool energy;
    int slot;
};

class FakeImages final : public CycleImageSource {
public:
    std::vector<ReadCall> reads;
    std::vector<int> results; // consumed in order; empty: 0
    FakeSensor* sensor = nullptr;
    int ReadImage(AcqFlags flags, std::optional<ScreenPoint> preview, std::int32_t* energy, int slot,
                  RawImage& out) override {
        reads.push_back({flags, preview.has_value(), energy != nullptr, slot});
        int r = 0;
        // A read uses up the front result, so {27, 0} makes the first read give 27 and the second
        // 0.
        if (!results.empty()) {
            r = results.front();
            results.erase(results.begin());
        }
        if (energy) *energy = 1234;
        // The slot is disarmed whatever the result; otherwise the next poll would report the same
        // exposure again.
        if (sensor) sensor->slot[slot].exposed = false, sensor->slot[slot].armed = false;
        if (r == 0) out = RawImage::Allocate(8, 4);
        return r;
    }
    int demoReads = 0;
    std::int32_t demoEnergyValue = -1;
    int ReadDemoImage(AcqFlags flags, std::optional<ScreenPoint>, std::int32_t* energy, RawImage& out,
                      std::int32_t energyValue) override {
        ++demoReads;
        demoEnergyValue = energyValue;
        lastDemoFlags = flags;
        // An energy value below 1 is replaced: 0 gives 4500, while 1 stays 1.
        if (energy) *energy = energyValue < 1 ? 4500 : energyValue;
        out = RawImage::Allocate(8, 4);
        return 0;
    }
    AcqFlags lastDemoFlags = 0;
};

class FakeHost final : public CycleHost {
public:
    std::map<std::string, std::int32_t> settings;
    // Kept apart from settings, so a value the cycle writes isn't what it reads back.
    std::map<std::string, std::int32_t> written;
    std::vector<std::string> log;
    std::vector<int> finished; // slots
    std::vector<std::string> errors;
    // Stands still unless a test or Rig moves it, which makes time limits exact.
    std::uint32_t tick = 100000;
    int beeps = 0;
    int repaintsNow = 0;
    bool closed = false;
    bool ctrlAlt = false;
    int choice = 25202;
    bool throwOnFinish = false;
    std::function<void()> onFinish;

    std::int32_t ReadSensorInt(const settings::IntKey& key) override {
        auto it = settings.find(std::string(key.name));
        return it == settings.end() ? key.defaultValue : it->second;
    }
    void WriteSensorInt(const settings::IntKey& key, std::int32_t value) override {
        written[std::string(key.name)] = value;
    }
    void AppLog(const std::string& line) override { log.push_back(line); }
    std::uint32_t TickCount() override { return tick; }
    void Beep() override { ++beeps; }
    std::optional<ScreenPoint> PreviewPoint() override { return ScreenPoint{400, 300}; }
    bool CtrlAltHeld() override { return ctrlAlt; }
    void Repaint(bool now) override { repaintsNow += now ? 1 : 0; }
    void CloseWindow() override { closed = true; }
    // The slot is recorded first, then the hook runs, then the error is thrown, so a failed
    // hand-off still counts in finished and a hook can change the scene before it fails.
    void FinishAcquisition(RawImage&, int slot) override {
        finished.push_back(slot);
        if (onFinish) onFinish();
        if (throwOnFinish) throw std::runtime_error("Cannot create the file LASTACQKII.RAW");
    }
    void ReportError(const std::string& text) override { errors.push_back(text); }
    int ChooseSensor() override { return choice; }
};

class FakeTimer final : public CycleTimer {
public:
    // Empty before the first Set and after Kill; Rig then leaves the clock alone.
    std::optional<std::uint32_t> period;
    void Set(std::uint32_t ms) override { period = ms; }
    void Kill() override { period.reset(); }
};

class FakeSink final : public OscilloscopeSink {
public:
    struct Sent {
        std::uint32_t code;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Sent> sent;
    std::vector<std::int32_t> answers; // consumed; empty: 0
    std::int32_t Send(std::uint32_t code, std::span<const std::uint8_t> bytes) override {
        // The bytes are copied because a span doesn't own them and the caller's buffer may be gone
        // when a test looks.
        sent.push_back({code, {bytes.begin(), bytes.end()}});
        if (answers.empty()) return 0;
        const auto a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
};

// A cycle with all its fakes.
struct Rig {
    // Members are built in this order, so the display and the fakes exist before cycle is given
    // them, and they are destroyed after it.
    DisplayState display;
    FakeSensor sensor;
    FakeImages images;
    FakeHost host;
    FakeTimer timer;
    AcqCycle cycle;
    explicit Rig(OscilloscopeSink* sink = nullptr) : cycle(display, sensor, images, host, timer, sink) {
        images.sensor = &sensor;
        cycle.Start();
    }
    // Steps until the state is `state` (at most `limit` steps); true when reached.
    bool StepUntil(CycleState state, int limit = 50) {
        // With a limit above 0 at least one step is taken, even if the state already holds on
        // entry.
        for (int i = 0; i < limit; ++i) {
            if (display.CycleState == state && i > 0) return true;
            // The clock moves by the chosen period before the step, as if the timer had just
            // fired.
            host.tick += timer.period.value_or(0);
            cycle.Step();
            if (display.CycleState == state) return true;
        }
        return false;
    }
    void StepTimes(int n) {
        for (int i = 0; i < n; ++i) {
            host.tick += timer.period.value_or(0);
            cycle.Step();
        }
    }
};

} // namespace orvane::testing
