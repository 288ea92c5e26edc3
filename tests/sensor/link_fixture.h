#pragma once
// Shared set-up of the sensor link tests: a temporary local folder, a clock that only
// moves when asked (each tick read advances it by 1 ms, sleeps advance it and are
// recorded), the sensor link on that clock with a bus for its slots, and the trace file read back with its
// timing lines shown as '|'.
#include "platform/known_folders.h"
#include "platform/notify.h"
#include "sensor/call_trace.h"
#include "sensor/hardware_logs.h"
#include "sensor/link_clock.h"
#include "sensor/sensor_link.h"
#include "sensor/sensor_protocol.h"
#include "simulator/simulated_bus.h"
#include "support/env_guard.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "support/xdg_world.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace orvane::test {

class FakeLinkClock final : public LinkClock {
public:
    std::uint32_t now = 1000;
    std::uint32_t tickStep = 1;
    std::vector<std::uint32_t> sleeps;
    std::function<void(std::size_t)> onSleep; // called with the number of sleeps so far
    std::uint32_t TickCount() override {
        std::uint32_t t = now;
        now += tickStep;
        return t;
    }
    void SleepMs(std::uint32_t ms) override {
        sleeps.push_back(ms);
        now += ms;
        if (onSleep) onSleep(sleeps.size());
    }
    // The local time of the service log lines, by strftime format.
    std::function<std::string(const char* format)> timeText = [](const char* f) {
        std::string s = f;
        if (s == "%Y") return std::string("2024");
        if (s == "%m-%d %H:%M:%S") return std::string("05-06 07:08:09");
        return std::string("2024-05-06 07:08:09");
    };
    std::string LocalTimeText(const char* format) override { return timeText(format); }
};

class CountingNotifier final : public Notifier {
public:
    int beeps = 0;
    std::vector<std::string> texts;
    NotifyAnswer Show(const std::string&, const std::string& text, NotifyIcon, bool,
                      NotifyAnswer a) override {
        texts.push_back(text);
        return a;
    }
    void Beep() override { ++beeps; }
};

// HOME and the XDG base folders in a temporary folder, put back when the object goes.
class TempHome {
public:
    TempHome() {
        env_.Set("HOME", tmp_.path().c_str());
        orvane::testing::xdg::Point(env_, tmp_.path());
        std::filesystem::create_directories(Data());
    }
    std::filesystem::path Dir() const { return tmp_.path(); }
    std::filesystem::path Data() const { return orvane::testing::xdg::DataHome(tmp_.path()); }
    std::filesystem::path State() const { return orvane::testing::xdg::StateHome(tmp_.path()); }
    std::filesystem::path SensorLogs() const { return orvane::testing::xdg::SensorLogFolder(tmp_.path()); }

private:
    orvane::testing::TempDir tmp_;
    orvane::testing::EnvGuard env_;
};

inline sim::SensorConfig Sensor(int size, std::uint32_t serial, bool needsInit = false) {
    sim::SensorConfig c;
    c.size = size;
    c.serial = serial;
    c.needsInit = needsInit;
    return c;
}

// Replaces each timing line ("\r\nTimer start", "\r\ndT : <s>s<mmm>m<uuu>µ ") by '|'.
// A malformed dT line is left as it is, so that a comparison shows it.
inline std::string MaskTiming(const std::string& text) {
    const std::string start = "\r\nTimer start", dt = "\r\ndT : ", micro = "\u00b5 ";
    auto digits = [&](std::size_t at, std::size_t min, std::size_t max) {
        std::size_t n = 0;
        while (at + n < text.size() && n < max && std::isdigit(static_cast<unsigned char>(text[at + n]))) ++n;
        return n >= min ? n : 0;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (text.compare(i, start.size(), start) == 0) {
            out += '|';
            i += start.size();
            continue;
        }
        if (text.compare(i, dt.size(), dt) == 0) {
            std::size_t j = i + dt.size();
            std::size_t n = digits(j, 1, 20);
            if (n && text.compare(j + n, 1, "s") == 0 && digits(j + n + 1, 3, 3) == 3 &&
                text.compare(j + n + 4, 1, "m") == 0 && digits(j + n + 5, 3, 3) == 3 &&
                text.compare(j + n + 8, micro.size(), micro) == 0) {
                out += '|';
                i = j + n + 8 + micro.size();
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetNotifier(&notifier_);
        GetCallTrace().Flush(); // leftovers of an earlier test, with LogInfo as it was
        GetCallTrace().SetLogInfo(true);
    }
    void TearDown() override {
        GetCallTrace().SetLogInfo(false);
        link_.ForceCloseDevice(T1);
        link_.ForceCloseDevice(T2);
        GetCallTrace().Flush();
        link_.SetBus(nullptr);
        bus_.reset();
        SetNotifier(nullptr);
    }

    sim::SimulatedBus& MakeBus(std::vector<sim::SensorConfig> sensors) {
        sim::SimulatorConfig config;
        config.sensors = std::move(sensors);
        bus_ = std::make_unique<sim::SimulatedBus>(config, sim::MakeFlatContent(),
                                                   [this] { return clock_.now; });
        link_.SetBus(bus_.get());
        return *bus_;
    }

    // The trace file so far, timing lines replaced by '|'; then the file is emptied.
    std::string TakeTrace() {
        FlushTrace();
        const auto path = CallTrace::LogPath();
        std::string text = testing::ReadFileBytes(path);
        std::filesystem::remove(path);
        return MaskTiming(text);
    }

    // Forgets what the trace holds so far.
    void ClearTrace() { (void)TakeTrace(); }

    std::string Seq(int ahead = 1) const {
        char b[4];
        std::snprintf(b, sizeof b, "%02X", (link_.CurrentSequenceByte() + ahead) & 0xFF);
        return b;
    }

    TempHome home_;
    FakeLinkClock clock_;
    SensorLink link_{clock_};
    CountingNotifier notifier_;
    std::unique_ptr<sim::SimulatedBus> bus_;
};

} // namespace orvane::test
