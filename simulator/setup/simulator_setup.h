#pragma once
// The simulated sensor bus of the program, configured from the settings section
// [SIMULATOR] (all keys integers):
//
//   Sensors            number of sensors present: 0, 1 or 2 (default 1)
//   Seed               seed of the phantom content (default 1)
//   Sensor<n>...       per sensor, n = 1 or 2:
//     Size             1 or 2 (default: sensor 1 size 1, sensor 2 size 2)
//     Serial           serial number (default 100001 / 100002); 200000..399998 = inside
//     Inside           answers the dose record (default: 1 for an inside serial)
//     NeedsInit        starts needing initialisation (default 1)
//     ExposureDelay    exposure this many ms after arming; -1 = only when triggered (default 1500)
//     LostBytes        every image arrives this many bytes short (default 0)
//     XraysDuringDark  the next N dark images see X-rays; -1 = all (default 0)
//     FailImage        image transfers never complete (default 0)
//     AcqState         AcqState reported instead of the real one; -1 = none (default -1)
//     UnplugOnCommand  the sensor leaves the bus on receiving this command code; -1 = never
//     UnplugTimes      how many times that happens (default 1)
//     ReplugDelay      a sensor that left comes back after this many ms; -1 = never (default 300)
//     UnplugOnImage    the sensor leaves the bus as the next N image transfers start (default 0)
//     UnplugAfter      the sensor leaves the bus this many ms after the bus is installed,
//                      once, whatever it is doing; -1 = never (default -1)
#include "simulator/simulated_bus.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace orvane {

using SettingReader = std::function<std::int32_t(std::string_view key, std::int32_t defaultValue)>;

struct SimulatorSetup {
    sim::SimulatorConfig config;
    std::uint64_t seed = 1;
    int replugDelayMs[2] = {300, 300};
    int unplugOnImage[2] = {0, 0};
    int unplugAfterMs[2] = {-1, -1};
};

// The setup described by the [SIMULATOR] keys `read` gives.
SimulatorSetup ReadSimulatorSetup(const SettingReader& read);
// The same from the settings file.
SimulatorSetup ReadSimulatorSetup();

// The simulated bus with the phantom content, installed as the bus of `link`; it stays
// installed until the object is destroyed. Sensors that left the bus come back
// after their replug delay when Service() is called (the headless loop does so).
class ImageFaultBus;
class SensorLink;

class InstalledSimulator {
public:
    InstalledSimulator(SensorLink& link, const SimulatorSetup& setup);
    ~InstalledSimulator();
    InstalledSimulator(const InstalledSimulator&) = delete;
    InstalledSimulator& operator=(const InstalledSimulator&) = delete;

    sim::SimulatedBus& Bus() { return *bus_; }
    void Service(std::uint32_t nowMs);

private:
    SensorLink& link_;
    SimulatorSetup setup_;
    std::unique_ptr<sim::SimulatedBus> bus_;
    std::unique_ptr<ImageFaultBus> front_; // what the sensor link sees
    std::int64_t leftAt_[2] = {-1, -1};
    std::int64_t installedAt_ = -1;
    bool unplugDone_[2] = {false, false};
};

} // namespace orvane
