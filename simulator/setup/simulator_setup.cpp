/*
 * Turns integer settings into a simulator configuration, installs the simulated bus in a sensor
 * link and plays timed unplugging and replugging. ReadSimulatorSetup gathers the values,
 * InstalledSimulator builds the bus from them, and Service must be called repeatedly, as nothing
 * here runs on a timer of its own.
 */
#include "simulator/setup/simulator_setup.h"

#include "config/settings_store.h"
#include "sensor/inside_record.h"
#include "sensor/sensor_link.h"
#include "simulator/content/phantom_content.h"
#include "simulator/setup/image_fault_bus.h"

#include <algorithm>
#include <string>

namespace orvane {

SimulatorSetup ReadSimulatorSetup(const SettingReader& read) {
    SimulatorSetup setup;
    const int count = std::clamp(read("Sensors", 1), 0, 2);
    setup.seed = static_cast<std::uint64_t>(std::max(0, read("Seed", 1)));
    for (int n = 1; n <= count; ++n) {
        const std::string p = "Sensor" + std::to_string(n);
        auto key = [&](const char* name) { return p + name; };
        sim::SensorConfig s;
        // The default is the sensor's number, so sensor 2 has size 2; a value other than 2 counts
        // as size 1.
        s.size = read(key("Size"), n) == 2 ? 2 : 1;
        s.serial = static_cast<std::uint32_t>(read(key("Serial"), 100000 + n));
        s.inside = read(key("Inside"), IsInsideSerial(s.serial) ? 1 : 0) != 0;
        s.needsInit = read(key("NeedsInit"), 1) != 0;
        s.exposureDelayMs = read(key("ExposureDelay"), 1500);
        s.faults.lostImageBytes = std::max(0, read(key("LostBytes"), 0));
        s.faults.xraysDuringDark = read(key("XraysDuringDark"), 0);
        s.faults.failImage = read(key("FailImage"), 0) != 0;
        s.faults.acqState = read(key("AcqState"), -1);
        // The command fault is filled in only for a code of 0 or more; otherwise the defaults of
        // SensorConfig stay.
        const int unplugOn = read(key("UnplugOnCommand"), -1);
        if (unplugOn >= 0) {
            s.faults.command.command = unplugOn;
            s.faults.command.unplug = true;
            s.faults.command.times = read(key("UnplugTimes"), 1);
        }
        setup.replugDelayMs[n - 1] = read(key("ReplugDelay"), 300);
        setup.unplugOnImage[n - 1] = std::max(0, read(key("UnplugOnImage"), 0));
        setup.unplugAfterMs[n - 1] = read(key("UnplugAfter"), -1);
        setup.config.sensors.push_back(s);
    }
    return setup;
}

SimulatorSetup ReadSimulatorSetup() {
    return ReadSimulatorSetup(
        [](std::string_view key, std::int32_t def) { return ReadIniInt("SIMULATOR", key, def); });
}

InstalledSimulator::InstalledSimulator(SensorLink& link, const SimulatorSetup& setup)
    : link_(link), setup_(setup) {
    sim::PhantomOptions options;
    options.seed = setup.seed;
    bus_ = std::make_unique<sim::SimulatedBus>(setup.config, sim::MakePhantomContent(options));
    // The image faults need a layer in front of the bus; without them the sensor link
    // talks to the simulated bus itself.
    if (setup.unplugOnImage[0] > 0 || setup.unplugOnImage[1] > 0) {
        front_ = std::make_unique<ImageFaultBus>(
            *bus_, std::array<int, 2>{setup.unplugOnImage[0], setup.unplugOnImage[1]});
        link_.SetBus(front_.get());
    } else {
        link_.SetBus(bus_.get());
    }
}

InstalledSimulator::~InstalledSimulator() {
    // Done first, so that no change is reported while the simulator is being taken down.
    bus_->SetDeviceChangeCallback({});
    UsbBus* installed = front_ ? static_cast<UsbBus*>(front_.get()) : bus_.get();
    // A bus that someone else has installed in the link since then is left in place.
    if (link_.Bus() == installed) link_.SetBus(nullptr);
}

void InstalledSimulator::Service(std::uint32_t nowMs) {
    // The first call, not the constructor, starts the clock for the UnplugAfter delay.
    if (installedAt_ < 0) installedAt_ = nowMs;
    for (int i = 0; i < bus_->SensorCount() && i < 2; ++i) {
        if (!unplugDone_[i] && setup_.unplugAfterMs[i] >= 0 &&
            std::uint32_t(nowMs - std::uint32_t(installedAt_)) >= std::uint32_t(setup_.unplugAfterMs[i])) {
            // Marked even when the sensor is already away, so the timed unplug happens at most
            // once.
            unplugDone_[i] = true;
            if (bus_->IsPlugged(i)) bus_->Unplug(i);
        }
        if (bus_->IsPlugged(i)) {
            leftAt_[i] = -1;
            continue;
        }
        if (setup_.replugDelayMs[i] < 0) continue;
        // The replug delay runs from the first call that finds the sensor missing. Differences are
        // taken in 32 bits and survive a clock wrap: from 4294967196 to 200 is 300 ms.
        if (leftAt_[i] < 0)
            leftAt_[i] = nowMs;
        else if (std::uint32_t(nowMs - std::uint32_t(leftAt_[i])) >= std::uint32_t(setup_.replugDelayMs[i])) {
            leftAt_[i] = -1;
            bus_->Plug(i);
        }
    }
}

} // namespace orvane
