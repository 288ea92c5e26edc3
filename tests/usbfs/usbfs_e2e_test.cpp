// The real program Orvane, headless and without "/simulator", finding the emulated
// sensors on the USB bus through libusb: what it publishes is byte for byte what the
// same exposure through the simulated bus gives.
#include "usbfs/usbfs_test_support.h"

#include "program/program_runner.h"
#include "sensor/protocol_codes.h"
#include "simulator/usbfs/usbfs_sensor_bus.h"
#include "support/file_bytes.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>

namespace orvane::usbfs::testing {
namespace {

constexpr std::uint8_t kArmed = 0x04;

class UsbfsRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(UsbfsSensorBus::InMockEnvironment()) << "this test program runs under umockdev-wrapper";
        WriteRunSettings(world_);
    }

    // Orvane headless in the background, on the real bus of this process's testbed.
    std::unique_ptr<orvane::testing::BackgroundProgram> StartOrvane(int count) {
        return std::make_unique<orvane::testing::BackgroundProgram>(
            world_.Root(), orvane::testing::OrvaneProgram(), HeadlessArgs(world_, count));
    }

    // Waits until every sensor present is armed and waits for its exposure.
    bool AllArmed(UsbfsSensorBus& bus, int deadlineMs = 20000) {
        return WaitUntil(
            [&] {
                for (int i = 0; i < bus.SensorCount(); ++i)
                    if (!bus.IsPlugged(i) || !(bus.Simulated().StateFlags(i) & kArmed) ||
                        bus.Simulated().AcqState(i) != 0xFF)
                        return false;
                return true;
            },
            deadlineMs);
    }

    // Exposes `sensor` and waits until the image folder holds `published` descriptors;
    // gives which exposure of the sensor it was (0 for its first), none on a failure.
    // A loaded machine can starve the emulated bus past a transfer's time-out; the
    // cycle then closes the sensors and arms them again, and an exposure made meanwhile
    // is gone, as with a real sensor that stopped answering. Only then (no image read
    // from the sensor, and one more failed transfer in the trace) is the exposure made
    // again, at most twice more.
    std::optional<int> Expose(UsbfsSensorBus& bus, int sensor, std::size_t published) {
        const auto done = [&] { return e2e::FilesEndingWith(world_.Images(), ".NFO").size() >= published; };
        const auto failedTransfers = [&] {
            const std::string trace = orvane::testing::ReadFileBytes(world_.ProtocolTrace());
            std::size_t count = 0;
            for (std::size_t at = trace.find("XferData error"); at != std::string::npos;
                 at = trace.find("XferData error", at + 1))
                ++count;
            return count;
        };
        for (int exposure = 0; exposure < 3; ++exposure) {
            if (!AllArmed(bus)) {
                ADD_FAILURE() << "sensor " << sensor << ": the sensors were not armed";
                return std::nullopt;
            }
            const int transfers = bus.Stats(sensor).imageTransfers;
            const std::size_t failed = failedTransfers();
            if (bus.TriggerExposures({sensor}) != 1) {
                ADD_FAILURE() << "sensor " << sensor << ": no exposure started";
                return std::nullopt;
            }
            if (WaitUntil(done, 30000)) return exposure;
            if (bus.Stats(sensor).imageTransfers != transfers) {
                ADD_FAILURE() << "sensor " << sensor << ": the image was read but not published";
                return std::nullopt;
            }
            if (failedTransfers() == failed) {
                ADD_FAILURE() << "sensor " << sensor
                              << ": the exposure was dropped without a failed transfer";
                return std::nullopt;
            }
        }
        ADD_FAILURE() << "sensor " << sensor << ": three exposures lost";
        return std::nullopt;
    }

    // An exposure made again (see Expose) has a picture of its own: then the sensor, the
    // size and a clean descriptor are what is compared.
    static void Compare(const Acquisition& got, const Acquisition& want, int exposure, const char* what) {
        if (exposure == 0) {
            EXPECT_TRUE(SameAcquisition(got, want)) << what;
            return;
        }
        EXPECT_EQ(got.problems, "") << what;
        EXPECT_EQ(got.serial, want.serial) << what;
        EXPECT_EQ(got.raw.size(), want.raw.size()) << what;
        EXPECT_EQ(got.bitmap.size(), want.bitmap.size()) << what;
    }

    e2e::World world_;
};

struct SizeCase {
    int size;
    std::uint32_t serial;
};
void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << "size " << c.size << ", serial " << c.serial;
}

class EachSize : public UsbfsRun, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(EachSize, AnAcquisitionThroughTheToolEqualsTheSimulatedOne) {
    const SizeCase c = GetParam();
    const SimulatorRun want = ThroughSimulator({{"Sensors", "1"},
                                                {"Sensor1Size", std::to_string(c.size)},
                                                {"Sensor1Serial", std::to_string(c.serial)},
                                                {"Sensor1ExposureDelay", "50"}});
    ASSERT_EQ(want.acquisitions.size(), 1u) << want.err;
    PlaceCalibration(world_, want.calibration);

    std::vector<std::string> args = {"--size",
                                     std::to_string(c.size),
                                     "--serial",
                                     std::to_string(c.serial),
                                     "--exposure-delay",
                                     "50",
                                     "--",
                                     orvane::testing::OrvaneProgram().string()};
    for (const std::string& a : HeadlessArgs(world_, 1)) args.push_back(a);
    const e2e::World::Run run = world_.RunOrvane(args, fs::path(ORVANE_BIN_DIR) / "orvane-usbfs-sensor");
    ASSERT_EQ(run.exitCode, std::optional<int>(0)) << run.err;
    const std::vector<Acquisition> got = Collect(world_, 1);
    ASSERT_EQ(got.size(), 1u) << run.err;
    EXPECT_TRUE(SameAcquisition(got[0], want.acquisitions[0]));
    const LastFiles last = ReadLastFiles(world_);
    EXPECT_TRUE(last.raw == want.last.raw) << "LASTACQKII.RAW differs";
    EXPECT_TRUE(last.osc == want.last.osc) << "LASTACQKII.OSC differs";
    EXPECT_TRUE(last.dose == want.last.dose) << "LASTK2INSIDE.DAT differs";
}

INSTANTIATE_TEST_SUITE_P(Sizes, EachSize, ::testing::Values(SizeCase{1, 100001}, SizeCase{2, 100002}),
                         [](const auto& info) { return "Size" + std::to_string(info.param.size); });

// How long an unplugged sensor stays away: long enough for the cycle to see the count
// change (a sensor back sooner, needing initialisation, can leave the cycle awaiting a
// ready sensor for ever).
constexpr int kAwayMs = 1000;

const Keys kSize1 = {
    {"Sensors", "1"}, {"Sensor1Size", "1"}, {"Sensor1Serial", "100001"}, {"Sensor1ExposureDelay", "50"}};
const Keys kSize2 = {
    {"Sensors", "1"}, {"Sensor1Size", "2"}, {"Sensor1Serial", "100002"}, {"Sensor1ExposureDelay", "50"}};

TEST_F(UsbfsRun, WithTwoSensorsOnTheBusEachExposureIsAcquiredFromItsSensor) {
    // The references: both sensors on the simulated bus, one of them exposed (the status
    // of the other one is part of the descriptor).
    const Keys both = {{"Sensors", "2"},
                       {"Sensor1Size", "1"},
                       {"Sensor1Serial", "100001"},
                       {"Sensor2Size", "2"},
                       {"Sensor2Serial", "100002"}};
    Keys first = both, second = both;
    first.insert(first.end(), {{"Sensor1ExposureDelay", "50"}, {"Sensor2ExposureDelay", "-1"}});
    second.insert(second.end(), {{"Sensor1ExposureDelay", "-1"}, {"Sensor2ExposureDelay", "50"}});
    const SimulatorRun one = ThroughSimulator(first);
    const SimulatorRun two = ThroughSimulator(second);
    ASSERT_EQ(one.acquisitions.size(), 1u) << one.err;
    ASSERT_EQ(two.acquisitions.size(), 1u) << two.err;
    PlaceCalibration(world_, one.calibration);
    PlaceCalibration(world_, two.calibration);

    UsbfsSetup setup;
    setup.config.sensors = {Sensor(1, 100001, -1), Sensor(2, 100002, -1)};
    UsbfsSensorBus bus(setup);
    ASSERT_TRUE(bus.Ready());
    auto orvane = StartOrvane(2);
    // Both open and armed at once; the size-1 sensor is exposed first, then, armed
    // again, the size-2 one.
    const std::optional<int> firstExposure = Expose(bus, 0, 1);
    ASSERT_TRUE(firstExposure) << orvane->Stderr();
    const std::optional<int> secondExposure = Expose(bus, 1, 2);
    ASSERT_TRUE(secondExposure) << orvane->Stderr();
    ASSERT_EQ(orvane->WaitForExit(60000), std::optional<int>(0)) << orvane->Stderr();
    const std::vector<Acquisition> got = Collect(world_, 2);
    ASSERT_EQ(got.size(), 2u) << orvane->Stderr();
    Compare(got[0], one.acquisitions[0], *firstExposure, "size 1");
    Compare(got[1], two.acquisitions[0], *secondExposure, "size 2");
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(bus.Stats(i).imageTransfers, 2) << "the X-ray image and the dark of sensor " << i + 1;
        EXPECT_EQ(bus.Stats(i).pending, 0);
    }
}

TEST_F(UsbfsRun, ASensorUnpluggedWhileWaitingForTheExposureComesBackAndIsAcquired) {
    const SimulatorRun want = ThroughSimulator(kSize1);
    ASSERT_EQ(want.acquisitions.size(), 1u) << want.err;
    PlaceCalibration(world_, want.calibration);

    UsbfsSetup setup;
    setup.config.sensors = {Sensor(1, 100001, -1)};
    UsbfsSensorBus bus(setup);
    ASSERT_TRUE(bus.Ready());
    auto orvane = StartOrvane(1);
    ASSERT_TRUE(AllArmed(bus)) << orvane->Stderr();
    bus.Unplug(0, kAwayMs);
    // Back, found again and armed again by the cycle: the exposure comes now.
    const std::optional<int> exposure = Expose(bus, 0, 1);
    ASSERT_TRUE(exposure) << orvane->Stderr();
    ASSERT_EQ(orvane->WaitForExit(60000), std::optional<int>(0)) << orvane->Stderr();
    EXPECT_NE(orvane->Stderr().find("the sensor devices changed"), std::string::npos) << orvane->Stderr();
    const std::vector<Acquisition> got = Collect(world_, 1);
    ASSERT_EQ(got.size(), 1u) << orvane->Stderr();
    Compare(got[0], want.acquisitions[0], *exposure, "size 1");
    EXPECT_EQ(bus.Stats(0).pending, 0);
}

TEST_F(UsbfsRun, ASensorUnpluggedDuringTheImageReadComesBackAndTheNextExposureIsAcquired) {
    // The simulated bus takes its sensor away as the image transfer starts; through
    // usbfs it goes with 2 MiB of the image delivered. Either way the exposure is lost
    // and the next one is published.
    Keys keys = kSize1;
    keys.insert(keys.end(), {{"Sensor1UnplugOnImage", "1"}, {"Sensor1ReplugDelay", std::to_string(kAwayMs)}});
    const SimulatorRun want = ThroughSimulator(keys);
    ASSERT_EQ(want.acquisitions.size(), 1u) << want.err;
    PlaceCalibration(world_, want.calibration);

    UsbfsSetup setup;
    setup.config.sensors = {Sensor(1, 100001, 50)};
    UsbfsSensorBus bus(setup);
    ASSERT_TRUE(bus.Ready());
    bus.UnplugDuringImageRead(0, 1, 2 << 20, kAwayMs);
    const e2e::World::Run run = world_.RunOrvane(HeadlessArgs(world_, 1));
    ASSERT_EQ(run.exitCode, std::optional<int>(0)) << run.err;
    EXPECT_NE(run.err.find("the sensor devices changed"), std::string::npos) << run.err;
    const std::vector<Acquisition> got = Collect(world_, 1);
    ASSERT_EQ(got.size(), 1u) << run.err;
    EXPECT_TRUE(SameAcquisition(got[0], want.acquisitions[0]));
    EXPECT_GE(bus.Stats(0).imageTransfers, 2);
}

TEST_F(UsbfsRun, ASensorMissingAtStartIsAcquiredWhenItArrivesAndAnotherDeviceIsLeftAlone) {
    const SimulatorRun want = ThroughSimulator(kSize1);
    ASSERT_EQ(want.acquisitions.size(), 1u) << want.err;
    ASSERT_EQ(want.calibration.size(), 1u);

    UsbfsSetup setup;
    setup.config.sensors = {Sensor(1, 100001, 50)};
    // Its calibration archive comes in blocks of 4 KiB (the simulator's are 256 bytes): a
    // few hundred exchanges of a command, a DataStage and a status read, not thousands.
    setup.config.sensors[0].infoLength = 4096;
    setup.absentAtStart = {0};
    setup.others = {{0x04B4, 0x0002}};
    UsbfsSensorBus bus(setup);
    ASSERT_TRUE(bus.Ready());
    bus.PlugAfter(0, 300);
    const e2e::World::Run run = world_.RunOrvane(HeadlessArgs(world_, 1));
    ASSERT_EQ(run.exitCode, std::optional<int>(0)) << run.err;
    const std::vector<Acquisition> got = Collect(world_, 1);
    ASSERT_EQ(got.size(), 1u) << run.err;
    EXPECT_TRUE(SameAcquisition(got[0], want.acquisitions[0]));
    EXPECT_EQ(bus.OtherStats(0).opens, 0) << "a device with another product id is not opened";
    const std::vector<CalibrationFile> fetched = CalibrationFiles(world_);
    ASSERT_EQ(fetched.size(), 1u) << run.err;
    EXPECT_EQ(fetched[0].first, want.calibration[0].first);
    EXPECT_TRUE(fetched[0].second == want.calibration[0].second) << "the calibration files differ";
    EXPECT_GT(bus.Stats(0).replyUrbs, 2 * 366);
}

TEST_F(UsbfsRun, TheSensorVendorIdSettingChoosesTheDevicesThatAreProbed) {
    world_.WriteSettings(
        {{"SENSOR", {{"ImagesPath", world_.Images().string()}, {"SensorVendorId", std::to_string(0x1234)}}}});
    UsbfsSetup setup;
    setup.config.sensors = {Sensor(1, 100001, -1)};
    setup.others = {{0x1234, kSensorProductId}};
    UsbfsSensorBus bus(setup);
    ASSERT_TRUE(bus.Ready());
    const auto orvane = StartOrvane(1);
    ASSERT_TRUE(orvane->Started());
    // The device of the configured vendor is probed; the sensor of the default vendor is not.
    EXPECT_TRUE(WaitUntil([&] { return bus.OtherStats(0).opens > 0; }, 20000)) << orvane->Stderr();
    EXPECT_EQ(bus.Stats(0).opens, 0);
}

} // namespace
} // namespace orvane::usbfs::testing
