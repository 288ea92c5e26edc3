// USB captures of real libusb sessions with the emulated sensor: Orvane headless with
// "/usbcapture", each kind of session once (one acquisition with its dark image, the
// calibration download, an unplug during the image read, lost image bytes), the
// capture read back against the protocol trace and the emulated device's counts, and
// as tshark reads it; then replayed through the real libusb by orvane-usbfs-sensor
// --replay, which must give the same published acquisition byte for byte. A capture
// cut by a SIGKILL replays up to its last whole transfer and then says it ended.
#include "usbfs/usbfs_test_support.h"

#include "program/program_runner.h"
#include "sensor/capture_check.h"
#include "simulator/usbfs/captured_session.h"
#include "simulator/usbfs/usbfs_sensor_bus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <memory>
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
    const char* pace; // of the replay
};
void PrintTo(const SessionCase& c, std::ostream* os) {
    *os << c.name;
}

const SessionCase kSessions[] = {
    {"OneAcquisitionWithDark", true, 0, 0, "captured"},
    {"CalibrationDownload", false, 0, 0, "fast"},
    {"UnplugDuringTheImageRead", true, 2 << 20, 0, "captured"},
    {"LostImageBytes", true, 0, 3000, "fast"},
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

const Keys kSize1 = {
    {"Sensors", "1"}, {"Sensor1Size", "1"}, {"Sensor1Serial", "100001"}, {"Sensor1ExposureDelay", "50"}};

fs::path Tool() {
    return fs::path(ORVANE_BIN_DIR) / "orvane-usbfs-sensor";
}

// The tool's arguments for replaying `capture` to a headless run of `world`.
std::vector<std::string> ReplayArgs(const fs::path& capture, const e2e::World& world, const char* pace,
                                    std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--replay", capture.string(), "--pace", pace};
    args.insert(args.end(), more.begin(), more.end());
    args.insert(args.end(), {"--", orvane::testing::OrvaneProgram().string()});
    for (const std::string& a : HeadlessArgs(world, 1)) args.push_back(a);
    return args;
}

class UsbfsCapture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(UsbfsSensorBus::InMockEnvironment()) << "this test program runs under umockdev-wrapper";
        WriteRunSettings(world_);
    }
    e2e::World world_;
};

class SessionKind : public UsbfsCapture, public ::testing::WithParamInterface<SessionCase> {};

TEST_P(SessionKind, TheCaptureHoldsEveryTransferOfTheRun) {
    const SessionCase c = GetParam();
    std::vector<CalibrationFile> calibration;
    if (c.calibrationOnDisk) {
        const SimulatorRun reference = ThroughSimulator(kSize1);
        ASSERT_EQ(reference.calibration.size(), 1u) << reference.err;
        calibration = reference.calibration;
        PlaceCalibration(world_, calibration);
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
        stats = bus.Stats(0);
    }
    const std::vector<Acquisition> published = Collect(world_, 1);
    ASSERT_EQ(published.size(), 1u);
    const LastFiles publishedLast = ReadLastFiles(world_);
    const PcapngContents contents = ReadCaptureFile(capture);
    ASSERT_TRUE(contents.valid) << contents.problem;
    EXPECT_FALSE(contents.cut) << contents.problem;

    // Every command of the protocol trace went over the wire as captured.
    const std::string trace = orvane::testing::ReadFileBytes(world_.ProtocolTrace());
    // (The trace file is cut to its last 64 KiB when it passes 1 MiB: the commands it
    // still holds are the last ones on the wire.)
    const auto traced = TracedOutBuffers(trace);
    const auto captured = CapturedCommands(contents);
    EXPECT_GT(traced.size(), 10u);
    ASSERT_LE(traced.size(), captured.size());
    EXPECT_TRUE(std::equal(traced.begin(), traced.end(), captured.end() - std::ptrdiff_t(traced.size())))
        << "the commands on the wire differ from the trace (" << traced.size() << " traced, "
        << captured.size() << " captured)";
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
    if (!tshark.empty()) {
        EXPECT_TRUE(TsharkAgrees(tshark, capture, contents, world_.Root()));
    } else {
        ADD_FAILURE() << "tshark not found (Debian package tshark)";
    }

    // The replay through the real libusb, in a world of its own with the same
    // calibration on disk (or none): the same acquisition, byte for byte.
    // At the captured pace, a machine too busy to keep it can let the program's own
    // time-out strike first, which the report names: such a replay is made once more.
    std::unique_ptr<e2e::World> world;
    e2e::World::Run replay;
    for (int attempt = 0; attempt < 2; ++attempt) {
        world = std::make_unique<e2e::World>();
        WriteRunSettings(*world);
        if (c.calibrationOnDisk) PlaceCalibration(*world, calibration);
        replay = world->RunOrvane(ReplayArgs(capture, *world, c.pace), Tool());
        if (replay.err.find("(its own time-out)") == std::string::npos) break;
    }
    const e2e::World& again = *world;
    ASSERT_EQ(replay.exitCode, std::optional<int>(0)) << replay.err;
    EXPECT_NE(replay.err.find(
                  "the replay made all " +
                  std::to_string(submitted[0x06] + submitted[0x88] + submitted[0x81] + submitted[0x82]) +
                  " transfers of the capture"),
              std::string::npos)
        << replay.err;
    const std::vector<Acquisition> replayed = Collect(again, 1);
    ASSERT_EQ(replayed.size(), 1u) << replay.err;
    EXPECT_TRUE(SameAcquisition(replayed[0], published[0]));
    const LastFiles last = ReadLastFiles(again);
    EXPECT_TRUE(last.raw == publishedLast.raw) << "LASTACQKII.RAW differs";
    EXPECT_TRUE(last.osc == publishedLast.osc) << "LASTACQKII.OSC differs";
    if (!c.calibrationOnDisk) {
        const std::vector<CalibrationFile> fetched = CalibrationFiles(again), want = CalibrationFiles(world_);
        ASSERT_EQ(fetched.size(), 1u);
        EXPECT_TRUE(fetched == want) << "the calibration downloaded in the replay differs";
    }
}

INSTANTIATE_TEST_SUITE_P(Sessions, SessionKind, ::testing::ValuesIn(kSessions),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UsbfsCapture, AProgramHoldingTheCalibrationDivergesWithASaySoAndAFreshHomeReplaysIt) {
    // A capture with the calibration download, replayed to a program that has the
    // calibration on disk.
    const SimulatorRun reference = ThroughSimulator(kSize1);
    ASSERT_EQ(reference.calibration.size(), 1u) << reference.err;
    const fs::path capture = world_.Root() / "download.pcapng";
    {
        UsbfsSetup setup;
        setup.config.sensors = {Sensor(1, 100001, 50)};
        setup.config.sensors[0].infoLength = 4096;
        UsbfsSensorBus bus(setup);
        ASSERT_TRUE(bus.Ready());
        std::vector<std::string> args = HeadlessArgs(world_, 1);
        args.insert(args.end(), {"/usbcapture", capture.string()});
        const e2e::World::Run run = world_.RunOrvane(args);
        ASSERT_EQ(run.exitCode, std::optional<int>(0)) << run.err;
    }
    const std::vector<Acquisition> captured = Collect(world_, 1);
    ASSERT_EQ(captured.size(), 1u);

    e2e::World holding;
    WriteRunSettings(holding);
    PlaceCalibration(holding, reference.calibration);
    const e2e::World::Run diverged = holding.RunOrvane(ReplayArgs(capture, holding, "fast"), Tool());
    EXPECT_EQ(diverged.exitCode, std::optional<int>(3)) << diverged.err;
    EXPECT_NE(diverged.err.find("the replay diverged at transfer "), std::string::npos) << diverged.err;
    EXPECT_NE(diverged.err.find("  expected: OUT 0x06, 8 bytes: "), std::string::npos) << diverged.err;
    EXPECT_NE(diverged.err.find("  received: OUT 0x06, 8 bytes: "), std::string::npos) << diverged.err;
    EXPECT_NE(diverged.err.find("holds this sensor's calibration on disk already"), std::string::npos)
        << diverged.err;
    EXPECT_NE(diverged.err.find("--fresh-home"), std::string::npos) << diverged.err;
    // (What it had read before, the image among it, it may still publish as it leaves.)

    // With a fresh settings home the same program downloads it and publishes the same image.
    e2e::World alsoHolding;
    WriteRunSettings(alsoHolding);
    PlaceCalibration(alsoHolding, reference.calibration);
    const e2e::World::Run fresh =
        alsoHolding.RunOrvane(ReplayArgs(capture, alsoHolding, "fast", {"--fresh-home"}), Tool());
    ASSERT_EQ(fresh.exitCode, std::optional<int>(0)) << fresh.err;
    EXPECT_NE(fresh.err.find("fresh settings home"), std::string::npos) << fresh.err;
    const std::vector<Acquisition> replayed = Collect(alsoHolding, 1);
    ASSERT_EQ(replayed.size(), 1u) << fresh.err;
    EXPECT_TRUE(SameAcquisition(replayed[0], captured[0]));
}

TEST_F(UsbfsCapture, ACaptureCutByASigkillReplaysToItsLastWholeTransferAndThenSaysItEnded) {
    const fs::path capture = world_.Root() / "killed.pcapng";
    {
        UsbfsSetup setup;
        setup.config.sensors = {Sensor(1, 100001, -1)}; // never exposed: the run waits until killed
        setup.config.sensors[0].infoLength = 4096;
        UsbfsSensorBus bus(setup);
        ASSERT_TRUE(bus.Ready());
        std::vector<std::string> args = HeadlessArgs(world_, 1);
        args.insert(args.end(), {"/usbcapture", capture.string()});
        orvane::testing::BackgroundProgram orvane(world_.Root(), orvane::testing::OrvaneProgram(), args,
                                                  true);
        ASSERT_TRUE(orvane.Started());
        // Killed in the middle of the calibration download.
        ASSERT_TRUE(WaitUntil(
            [&] {
                std::error_code e;
                return fs::file_size(capture, e) > 200000 && !e;
            },
            30000))
            << orvane.Stderr();
        orvane.KillGroup();
    }
    const PcapngContents contents = ReadCaptureFile(capture);
    ASSERT_TRUE(contents.valid) << contents.problem;
    const fs::path tshark = ORVANE_TSHARK;
    ASSERT_FALSE(tshark.empty()) << "tshark not found (Debian package tshark)";
    EXPECT_TRUE(TsharkAgrees(tshark, capture, contents, world_.Root()));
    const CapturedSession session = ReadCapturedSession(contents);
    ASSERT_TRUE(session.usable) << session.problem;
    ASSERT_GT(session.transfers.size(), 100u);

    e2e::World again;
    WriteRunSettings(again);
    const e2e::World::Run replay = again.RunOrvane(ReplayArgs(capture, again, "fast"), Tool());
    EXPECT_EQ(replay.exitCode, std::optional<int>(4)) << replay.err;
    EXPECT_NE(replay.err.find("the capture ended: it has " + std::to_string(session.transfers.size()) +
                              " transfers"),
              std::string::npos)
        << replay.err;
    EXPECT_NE(
        replay.err.find("the program went on with transfer " + std::to_string(session.transfers.size() + 1)),
        std::string::npos)
        << replay.err;
}

TEST_F(UsbfsCapture, ASigtermEndsTheCaptureWithEveryTransferComplete) {
    const fs::path capture = world_.Root() / "stopped.pcapng";
    UsbfsSetup setup;
    setup.config.sensors = {Sensor(1, 100001, -1)}; // never exposed: the run waits for its signal
    setup.config.sensors[0].infoLength = 4096;
    UsbfsSensorBus bus(setup);
    ASSERT_TRUE(bus.Ready());
    std::vector<std::string> args = HeadlessArgs(world_, 1);
    args.insert(args.end(), {"/usbcapture", capture.string()});
    orvane::testing::BackgroundProgram orvane(world_.Root(), orvane::testing::OrvaneProgram(), args);
    ASSERT_TRUE(orvane.Started());
    // Armed and polling the status: the run is well under way.
    ASSERT_TRUE(WaitUntil([&] { return (bus.Simulated().StateFlags(0) & 0x04) != 0; }, 30000))
        << orvane.Stderr();
    orvane.Signal(SIGTERM);
    // 6: the run ended before its one acquisition, in order.
    ASSERT_EQ(orvane.WaitForExit(30000), std::optional<int>(6)) << orvane.Stderr();
    const PcapngContents contents = ReadCaptureFile(capture);
    ASSERT_TRUE(contents.valid) << contents.problem;
    EXPECT_FALSE(contents.cut) << contents.problem;
    const CapturedSession session = ReadCapturedSession(contents);
    ASSERT_TRUE(session.usable) << session.problem;
    EXPECT_FALSE(session.cut) << session.cutProblem;
    // The orderly leave disarms the sensor: its last command (0x03 with parameter 1) is in the file.
    const auto commands = CapturedCommands(contents);
    ASSERT_FALSE(commands.empty());
    bool disarmed = false;
    for (const auto& c : commands)
        if (c.size() == 8 && c[1] == 0x03 && c[7] == 1) disarmed = true;
    EXPECT_TRUE(disarmed) << "no disarm in the capture";
    EXPECT_EQ(bus.Stats(0).commandUrbs, int(commands.size()));
}

// The captures kept in tests/usbfs/data (a size-1 sensor with the flat grey content,
// made with orvane-usbfs-sensor --flat and Orvane /usbcapture, compressed with xz):
// today's program must make exactly their transfers, so that a change of the wire
// protocol shows here as a divergence.
class KeptCapture : public UsbfsCapture, public ::testing::WithParamInterface<const char*> {};

TEST_P(KeptCapture, TodaysProgramMakesExactlyItsTransfers) {
    const fs::path capture = world_.Root() / "kept.pcapng";
    const orvane::testing::ProcessResult unpacked = orvane::testing::RunProcess(
        ORVANE_XZ, {"-dc", (fs::path(ORVANE_TEST_DATA_DIR) / GetParam()).string()});
    ASSERT_EQ(unpacked.exitCode, 0) << unpacked.err;
    {
        std::ofstream out(capture, std::ios::binary);
        out << unpacked.out;
    }
    const CapturedSession session = ReadCapturedSession(ReadCaptureFile(capture));
    ASSERT_TRUE(session.usable) << session.problem;
    ASSERT_FALSE(session.cut);
    const e2e::World::Run replay = world_.RunOrvane(ReplayArgs(capture, world_, "fast"), Tool());
    ASSERT_EQ(replay.exitCode, std::optional<int>(0)) << replay.err;
    EXPECT_NE(
        replay.err.find("the replay made all " + std::to_string(session.transfers.size()) + " transfers"),
        std::string::npos)
        << replay.err;
    const std::vector<Acquisition> got = Collect(world_, 1);
    ASSERT_EQ(got.size(), 1u) << replay.err;
    EXPECT_EQ(got[0].problems, "");
    EXPECT_EQ(got[0].serial, "100001");
}

INSTANTIATE_TEST_SUITE_P(Kept, KeptCapture,
                         ::testing::Values("one_acquisition.pcapng.xz", "unplug_during_image_read.pcapng.xz"),
                         [](const auto& info) {
                             std::string name = info.param;
                             name = name.substr(0, name.find('.'));
                             std::erase(name, '_');
                             return name;
                         });

// --help and --version are answered before anything starts; after "--" they are the
// command's own words.
TEST(UsbfsSensorTool, HelpAndVersionAreAnsweredBeforeAnythingStarts) {
    const orvane::testing::ProcessResult help = orvane::testing::RunProcess(Tool(), {"--help"});
    EXPECT_EQ(help.exitCode, 0) << help.err;
    EXPECT_NE(help.out.find("usage: orvane-usbfs-sensor"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("exit codes"), std::string::npos) << help.out;
    const orvane::testing::ProcessResult version =
        orvane::testing::RunProcess(Tool(), {"--serial", "100001", "--version"});
    EXPECT_EQ(version.exitCode, 0) << version.err;
    EXPECT_EQ(version.out.rfind("orvane-usbfs-sensor ", 0), 0u) << version.out;
    const orvane::testing::ProcessResult passed =
        orvane::testing::RunProcess(Tool(), {"--", "/bin/sh", "-c", "echo \"$0\"", "--help"});
    EXPECT_EQ(passed.exitCode, 0) << passed.err;
    EXPECT_EQ(passed.out, "--help\n");
}

} // namespace
} // namespace orvane::usbfs::testing
