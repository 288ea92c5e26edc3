#pragma once
// What the usbfs tests share: a sensor link clock without long pauses, bounded waits,
// and for the end-to-end runs the published acquisitions read back, the same exposure
// through the simulated bus of "/simulator", and their comparison byte for byte.
#include "e2e/e2e_support.h"
#include "sensor/link_clock.h"
#include "simulator/simulator_config.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace orvane::usbfs::testing {

namespace fs = std::filesystem;
using Keys = std::vector<std::pair<std::string, std::string>>;

// Real time, but every pause of the sensor link lasts at most a few milliseconds (the
// time it skipped still counts), so that a 5 s reconnect pause costs nothing while the
// time-outs keep running against real transfers.
class BriefPauseClock final : public LinkClock {
public:
    std::uint32_t TickCount() override;
    void SleepMs(std::uint32_t ms) override;

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::uint32_t skipped_ = 0;
};

// Polls `condition` until it holds or `deadlineMs` passed; whether it held.
bool WaitUntil(const std::function<bool()>& condition, int deadlineMs);

sim::SensorConfig Sensor(int size, std::uint32_t serial, int exposureDelayMs, bool needsInit = true);

// One published acquisition read back.
struct Acquisition {
    std::string serial;
    std::vector<e2e::DescriptorLine> lines; // File8 and File16 as "<descriptor name>.bmp" / ".raw"
    std::vector<std::uint8_t> bitmap;
    std::vector<std::uint8_t> raw;
    std::string problems; // what is wrong with the descriptor or its files; empty when fine
};

// The acquisitions published in `world`'s image folder (waiting, within a deadline,
// for `count` of them), sorted by serial number.
std::vector<Acquisition> Collect(const e2e::World& world, std::size_t count);

// The files the last acquisition leaves beside the published ones.
struct LastFiles {
    std::vector<std::uint8_t> raw;  // LASTACQKII.RAW
    std::vector<std::uint8_t> osc;  // LASTACQKII.OSC
    std::vector<std::uint8_t> dose; // LASTK2INSIDE.DAT
};
LastFiles ReadLastFiles(const e2e::World& world);

::testing::AssertionResult SameAcquisition(const Acquisition& got, const Acquisition& want);

// Settings of a run: images into the world, protocol trace on, [SIMULATOR] as given.
void WriteRunSettings(const e2e::World& world, const Keys& simulator = {});

// The arguments of a headless run of `count` acquisitions into the world.
std::vector<std::string> HeadlessArgs(const e2e::World& world, int count);

// A calibration file: its name and bytes.
using CalibrationFile = std::pair<std::string, std::vector<std::uint8_t>>;

// The same sensors through "/simulator" (Seed 1): one run of `count` acquisitions in a
// world of its own.
struct SimulatorRun {
    std::vector<Acquisition> acquisitions;
    LastFiles last;
    std::vector<CalibrationFile> calibration; // the ".FFC" files it fetched from the sensors
    std::string err;
};
SimulatorRun ThroughSimulator(const Keys& simulator, int count = 1);

// The ".FFC" files of the world's calibration folder.
std::vector<CalibrationFile> CalibrationFiles(const e2e::World& world);
// Puts calibration files into the world's calibration folder: the sensor's archive is
// then not downloaded again.
void PlaceCalibration(const e2e::World& world, const std::vector<CalibrationFile>& files);

} // namespace orvane::usbfs::testing
