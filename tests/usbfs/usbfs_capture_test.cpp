// USB captures of real libusb sessions with the emulated sensor: Orvane headless with
// "/usbcapture", each kind of session once (one acquisition with its dark image, the
// calibration download, an unplug during the image read, lost image bytes), the
// capture read back against the protocol trace and the emulated device's counts, and
// as tshark reads it.
#include "usbfs/usbfs_test_support.h"

#include "sensor/capture_check.h"
#include "simulator/usbfs/usbfs_sensor_bus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

namespace orvane::usbfs::testing {
namespace {

using orvane::test::CapturedCommands;
using orvane::test::ReadCaptureFile;
using orvane::test::TracedOutBuffers;
using orvane::test::TsharkAgrees;

constexpr int kAwayMs = 1000;

struct SessionCase {
    const char* name;
    bool calibrationOnDisk;       // else the run downloads the sensor's calibration archive
    std::size_t unplugAfterBytes; // 0 = no unplug during the image read
    int lostImageBytes;
};
void PrintTo(const SessionCase& c, std::ostream* os) {
    *os << c.name;
}

const SessionCase kSessions[] = {
    {"OneAcquisitionWithDark", true, 0, 0},
    {"CalibrationDownload", false, 0, 0},
    {"UnplugDuringTheImageRead", true, 2 << 20, 0},
    {"LostImageBytes", true, 0, 3000},
};

// The emulated sensor of a session.
UsbfsSetup SetupOf(const SessionCase& c) {
    UsbfsSetup setup;
    setup.config.sensors = {Sensor(1, 100001, 50)};
    // Calibration blocks of 4 KiB: a few hundred exchanges instead of thousands.
    setup.config.sensors[0].infoLength = 4096;
    setup.config.sensors[0].faults.lostImageBytes = c.lostImageBytes;
    return setup;
}

class CapturedSession : public ::testing::TestWithParam<SessionCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(UsbfsSensorBus::InMockEnvironment()) << "this test program runs under umockdev-wrapper";
        WriteRunSettings(world_);
    }
    e2e::World world_;
};

TEST_P(CapturedSession, TheCaptureHoldsEveryTransferOfTheRun) {
    const SessionCase c = GetParam();
    if (c.calibrationOnDisk) {
        const SimulatorRun reference = ThroughSimulator({{"Sensors", "1"},
                                                         {"Sensor1Size", "1"},
                                                         {"Sensor1Serial", "100001"},
                                                         {"Sensor1ExposureDelay", "50"}});
        ASSERT_EQ(reference.calibration.size(), 1u) << reference.err;
        PlaceCalibration(world_, reference.calibration);
    }
    const fs::path capture = world_.Root() / "session.pcapng";
    DeviceStats stats;
    {
        UsbfsSensorBus bus(SetupOf(c));
        ASSERT_TRUE(bus.Ready());
        if (c.unplugAfterBytes > 0) bus.UnplugDuringImageRead(0, 1, c.unplugAfterBytes, kAwayMs);
        std::vector<std::string> args = HeadlessArgs(world_, 1);
        args.insert(args.end(), {"/usbcapture", capture.string()});
        const e2e::World::Run run = world_.RunOrvane(args);
        ASSERT_EQ(run.exitCode, std::optional<int>(0)) << run.err;
        ASSERT_EQ(Collect(world_, 1).size(), 1u) << run.err;
        stats = bus.Stats(0);
    }
    const PcapngContents contents = ReadCaptureFile(capture);
    ASSERT_TRUE(contents.valid) << contents.problem;
    EXPECT_FALSE(contents.cut) << contents.problem;

    // Every command of the protocol trace went over the wire as captured.
    const std::string trace = orvane::testing::ReadFileBytes(world_.DataHome() / "KAVRO_II.Log");
    // (The trace file is cut to its last 64 KiB when it passes 1 MiB: the commands it
    // still holds are the last ones on the wire.)
    const auto traced = TracedOutBuffers(trace);
    const auto captured = CapturedCommands(contents);
    EXPECT_GT(traced.size(), 10u);
    ASSERT_LE(traced.size(), captured.size());
    EXPECT_TRUE(std::equal(traced.begin(), traced.end(), captured.end() - std::ptrdiff_t(traced.size())))
        << "the commands on the wire differ from the trace (" << traced.size() << " traced, " << captured.size()
        << " captured)";
    if (c.calibrationOnDisk) {
        EXPECT_EQ(traced.size(), captured.size());
    }

    // Transfers per endpoint as the device counted its URBs: one URB each, except the
    // image reads, which libusb splits into many.
    std::map<std::uint8_t, int> submitted, completed;
    std::vector<std::uint32_t> imageLengths;
    for (const UsbmonRecord& r : contents.records) {
        (r.event == UsbmonEvent::Submit ? submitted : completed)[r.endpoint]++;
        if (r.event == UsbmonEvent::Complete && r.endpoint == 0x82) imageLengths.push_back(r.length);
    }
    EXPECT_EQ(submitted, completed);
    EXPECT_EQ(submitted[0x06], stats.commandUrbs);
    EXPECT_EQ(submitted[0x88], stats.replyUrbs);
    EXPECT_EQ(submitted[0x81], stats.statusUrbs);
    EXPECT_EQ(submitted[0x82], stats.imageTransfers);
    EXPECT_EQ(submitted[0x80], stats.controlUrbs);
    const std::uint32_t full = 2625000;
    ASSERT_GE(imageLengths.size(), 2u) << "the image and its dark";
    if (c.unplugAfterBytes > 0) {
        EXPECT_LT(imageLengths[0], full);
        EXPECT_GE(imageLengths[0], c.unplugAfterBytes);
        EXPECT_EQ(std::count(imageLengths.begin(), imageLengths.end(), full), 2);
    } else {
        for (std::uint32_t n : imageLengths) EXPECT_EQ(n, full - std::uint32_t(c.lostImageBytes));
    }

    // No patient data on the wire: the name of the command line is nowhere in the file.
    const std::string bytes = orvane::testing::ReadFileBytes(capture);
    EXPECT_EQ(bytes.find("Test Patient"), std::string::npos);
    EXPECT_EQ(bytes.find("Test Doctor"), std::string::npos);

    const fs::path tshark = ORVANE_TSHARK;
    if (tshark.empty()) GTEST_SKIP() << "tshark not found (Debian package tshark)";
    EXPECT_TRUE(TsharkAgrees(tshark, capture, contents, world_.Root()));
}

INSTANTIATE_TEST_SUITE_P(Sessions, CapturedSession, ::testing::ValuesIn(kSessions),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvane::usbfs::testing
