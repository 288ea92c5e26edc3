// The backend through scanimage and the SANE loader (libsane), against the simulated
// sensors: the device list, the options table, 16-bit and 8-bit scans compared with a
// headless acquisition of the program, scanimage's own read test, a cancel during the
// exposure wait and a sensor unplugged during the image read.
#include "sane/sane_world.h"

#include "support/file_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <sys/stat.h>

namespace orvane::sane_test {
namespace {

using orvane::testing::ReadFileBytes;

// A headless acquisition of the program in `world`: the run ends when the result is published.
void AcquireHeadless(e2e::World& world) {
    const e2e::World::Run run =
        world.RunOrvane({"/headless:1", "/simulator", "/image_path", world.Images().string()});
    ASSERT_EQ(run.exitCode, std::optional<int>(0)) << run.err;
    ASSERT_EQ(world.WaitForPublished(1).size(), 1u);
}

// The same simulated sensor and settings in both worlds.
void SameSettings(SaneWorld& sane, e2e::World& headless, const Keys& simulator, const Keys& sensor) {
    sane.Settings(simulator, sensor);
    Keys s = {{"ImagesPath", headless.Images().string()}};
    s.insert(s.end(), sensor.begin(), sensor.end());
    headless.WriteSettings({{"SENSOR", s}, {"SIMULATOR", simulator}});
}

GreyImage Scan(SaneWorld& world, const std::vector<std::string>& args) {
    const ScanRun run = RunScanimage(world, args);
    EXPECT_EQ(run.exitCode, std::optional<int>(0)) << run.err;
    std::string problem;
    const auto image = ReadPgm(run.out, problem);
    EXPECT_TRUE(image) << problem << "\n" << run.err;
    return image.value_or(GreyImage{});
}

struct ListCase {
    const char* name;
    std::string conf;
    EnvChanges env;
};
void PrintTo(const ListCase& c, std::ostream* os) {
    *os << c.name;
}

class SaneDeviceList : public ::testing::TestWithParam<ListCase> {};

TEST_P(SaneDeviceList, ScanimageListsBothSimulatedSensors) {
    SaneWorld world(GetParam().conf);
    world.Settings({{"Sensors", "2"}});
    const ScanRun run = RunScanimage(world, {"-L"}, GetParam().env);
    ASSERT_EQ(run.exitCode, std::optional<int>(0)) << run.err;
    EXPECT_EQ(run.out, "device `orvane:T1' is a Orvane KAVRO size 1 intraoral X-ray sensor\n"
                       "device `orvane:T2' is a Orvane KAVRO size 2 intraoral X-ray sensor\n");
}

INSTANTIATE_TEST_SUITE_P(Simulator, SaneDeviceList,
                         ::testing::Values(ListCase{"ByTheConfigurationFile", SimulatorConf(), {}},
                                           ListCase{"ByTheEnvironment",
                                                    "program-folder " + std::string(ORVANE_BIN_DIR) + "\n",
                                                    {{"ORVANE_SANE_SIMULATOR", "1"}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A FIFO in place of orvane.conf is not waited on: the backend goes on with its defaults
// (the environment turns the simulator on) and scanimage lists the sensors.
TEST(SaneConfiguration, AFifoAsTheConfigurationFileIsNotWaitedOn) {
    SaneWorld world;
    world.Settings({{"Sensors", "2"}});
    const fs::path conf = world.ConfigDir() / "orvane.conf";
    fs::remove(conf);
    ASSERT_EQ(::mkfifo(conf.c_str(), 0644), 0);
    const ScanRun run =
        RunScanimage(world, {"-L"}, {{"ORVANE_SANE_SIMULATOR", "1"}, {"SANE_DEBUG_ORVANE", "1"}});
    ASSERT_EQ(run.exitCode, std::optional<int>(0)) << run.err;
    EXPECT_NE(run.out.find("device `orvane:T2'"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(conf.string() + " not read (not a regular file)"), std::string::npos) << run.err;
}

// Without a program folder in orvane.conf the backend takes the Orvane programs from
// where the installation puts them beside the library, which the build tree mirrors: the
// calibration of the scanned sensor is extracted by that folder's UnRAR.
TEST(SaneConfiguration, WithoutAProgramFolderTheProgramsBesideTheLibraryAreUsed) {
    SaneWorld world("simulator\n");
    world.Settings({{"Sensors", "1"}});
    const ScanRun run = RunScanimage(world, {"-d", "orvane:T1"}, {{"SANE_DEBUG_ORVANE", "2"}});
    ASSERT_EQ(run.exitCode, std::optional<int>(0)) << run.err;
    const std::string said = "program folder ";
    const auto at = run.err.find(said);
    ASSERT_NE(at, std::string::npos) << run.err;
    const auto end = run.err.find('\n', at);
    const fs::path folder = run.err.substr(at + said.size(), end - at - said.size());
    std::error_code ec;
    EXPECT_TRUE(fs::equivalent(folder, ORVANE_BIN_DIR, ec)) << folder << " " << ec.message();
    EXPECT_TRUE(fs::is_regular_file(world.Base().CalibrationFolder() / "100001.FFC")) << run.err;
}

struct OptionsCase {
    const char* name;
    Keys sensor;                       // [SENSOR] keys of the settings
    std::vector<std::string> expected; // option lines of scanimage -A
};
void PrintTo(const OptionsCase& c, std::ostream* os) {
    *os << c.name;
}

class SaneOptionsTable : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(SaneOptionsTable, ScanimageShowsTheOptionsWithTheSettingsAsValues) {
    SaneWorld world;
    world.Settings({{"Sensors", "1"}, {"Sensor1Size", "2"}}, GetParam().sensor);
    const ScanRun run = RunScanimage(world, {"-d", "orvane:T2", "-A"});
    ASSERT_EQ(run.exitCode, std::optional<int>(0)) << run.err;
    for (const std::string& line : GetParam().expected)
        EXPECT_NE(run.out.find("\n    " + line + "\n"), std::string::npos) << line << " in\n" << run.out;
    for (const char* group : {"  Scan mode:\n", "  Processing:\n", "  Exposure:\n"})
        EXPECT_NE(run.out.find(group), std::string::npos) << group;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SaneOptionsTable,
    ::testing::Values(
        OptionsCase{
            "Defaults",
            {},
            {"--mode Gray|Display|Color [Gray]", "--depth 8|16bit [16]", "--resolution 1270dpi [1270]",
             "--preview[=(yes|no)] [no]", "--native-values[=(yes|no)] [no] [advanced]",
             "--orientation up|left|down|right|none [up]", "--dark-subtraction[=(yes|no)] [yes] [advanced]",
             "--calibration[=(yes|no)] [yes] [advanced]", "--median[=(yes|no)] [yes] [advanced]",
             "--exposure-wait 1..3600 (in steps of 1) [60]"}},
        OptionsCase{"Changed",
                    {{"AcqWay", "3"}, {"SubstractDark", "0"}, {"ApplyFFC", "0"}, {"ApplyMedian3", "0"}},
                    {"--orientation up|left|down|right|none [right]",
                     "--dark-subtraction[=(yes|no)] [no] [advanced]",
                     "--calibration[=(yes|no)] [no] [advanced]", "--median[=(yes|no)] [no] [advanced]"}},
        OptionsCase{"SensorOrientation",
                    {{"AcqWay", "1"}, {"DontRotFlip", "1"}},
                    {"--orientation up|left|down|right|none [none]"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct RawCase {
    const char* name;
    int size;
    const char* serial;
    const char* acqWay;
    int width; // of the result, after the orientation
    int height;
    bool native; // the sensor's own values, else the full 16-bit range
};
void PrintTo(const RawCase& c, std::ostream* os) {
    *os << c.name;
}

class SaneSixteenBit : public ::testing::TestWithParam<RawCase> {};

TEST_P(SaneSixteenBit, TheScanHoldsTheSamplesOfTheLastRawImageTopRowFirst) {
    const RawCase c = GetParam();
    const Keys simulator = {{"Sensors", "1"},
                            {"Seed", "7"},
                            {"Sensor1Size", std::to_string(c.size)},
                            {"Sensor1Serial", c.serial},
                            {"Sensor1ExposureDelay", "50"}};
    SaneWorld sane;
    e2e::World headless;
    SameSettings(sane, headless, simulator, {{"AcqWay", c.acqWay}});
    AcquireHeadless(headless);
    // The scan's world has no calibration yet: it is fetched and unpacked during the read.
    std::vector<std::string> args = {"-d", c.size == 1 ? "orvane:T1" : "orvane:T2", "--format=pnm"};
    if (c.native) args.push_back("--native-values=yes");
    const GreyImage image = Scan(sane, args);
    ASSERT_EQ(image.width, c.width);
    ASSERT_EQ(image.height, c.height);
    EXPECT_EQ(image.maxValue, 65535);

    const std::vector<std::uint16_t> raw = ReadSamples(headless.Images() / "LASTACQKII.RAW");
    ASSERT_EQ(raw.size(), image.samples.size());
    std::vector<std::uint16_t> shown;
    shown.reserve(raw.size());
    // Row 0 of the raw file is the bottom row of the bitmap.
    for (int y = c.height - 1; y >= 0; --y)
        shown.insert(shown.end(), raw.begin() + std::ptrdiff_t(y) * c.width,
                     raw.begin() + std::ptrdiff_t(y + 1) * c.width);
    // Without native values, 0..16383 are spread over 0..65535.
    if (!c.native)
        for (std::uint16_t& v : shown)
            v = static_cast<std::uint16_t>(std::lround(std::min<double>(v, 16383) * 65535.0 / 16383.0));
    EXPECT_TRUE(image.samples == shown) << "the samples differ from LASTACQKII.RAW";
    EXPECT_TRUE(fs::exists(sane.Base().CalibrationFolder() / (std::string(c.serial) + ".FFC")));
}

INSTANTIATE_TEST_SUITE_P(Sensors, SaneSixteenBit,
                         ::testing::Values(RawCase{"Size2UpFullRange", 2, "100002", "0", 1300, 1692, false},
                                           RawCase{"Size1LeftNative", 1, "200001", "1", 1496, 1000, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SaneEightBit, TheDisplayScanIsTheResultBitmapWithoutItsStamp) {
    const Keys simulator = {
        {"Sensors", "1"}, {"Seed", "11"}, {"Sensor1Size", "2"}, {"Sensor1ExposureDelay", "50"}};
    const Keys display = {{"AcqGamma", "20"},
                          {"AcqLuminosity", "10"},
                          {"AcqContrast", "15"},
                          {"AcqFilter", "50"},
                          {"AcqFilterLevel", "2"}};
    SaneWorld sane;
    e2e::World headless;
    SameSettings(sane, headless, simulator, display);
    AcquireHeadless(headless);
    const GreyImage image = Scan(sane, {"-d", "orvane:T2", "--mode", "Display", "--format=pnm"});
    EXPECT_EQ(image.maxValue, 255);

    const std::vector<fs::path> bitmaps = e2e::FilesEndingWith(headless.Images(), ".bmp");
    ASSERT_FALSE(bitmaps.empty());
    std::string problem;
    const auto bmp = e2e::ReadGreyBitmap(bitmaps.front(), problem);
    ASSERT_TRUE(bmp) << problem;
    ASSERT_EQ(image.width, bmp->width);
    ASSERT_EQ(image.height, bmp->height);
    const int w = bmp->width;
    const int h = bmp->height;
    int differ = 0;
    int stamp = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Bitmap file row 0 is the bottom row; the scan's row 0 is the top one.
            const std::uint8_t expected =
                bmp->pixels[std::size_t(h - 1 - y) * std::size_t(w) + std::size_t(x)];
            if (image.samples[std::size_t(y) * std::size_t(w) + std::size_t(x)] == expected) continue;
            // The result bitmap's stamp sits in its bottom-right corner.
            if (x >= w / 2 && y >= h * 3 / 4)
                ++stamp;
            else
                ++differ;
        }
    }
    EXPECT_EQ(differ, 0) << "pixels away from the stamp differ from the result bitmap";
    EXPECT_GT(stamp, 0) << "the result bitmap has its stamp, the scan has none";
}

TEST(SaneConformance, ScanimageTestModePassesEveryReadPattern) {
    SaneWorld world;
    world.Settings({{"Sensors", "1"}, {"Sensor1Size", "2"}, {"Sensor1ExposureDelay", "50"}});
    // One scanline, one byte, then stepped reads of 2 to 4096 and 4095 down to 3 bytes.
    const ScanRun run = RunScanimage(world, {"-d", "orvane:T2", "-T"});
    ASSERT_EQ(run.exitCode, std::optional<int>(0)) << run.err;
    EXPECT_EQ(run.err.find("FAIL"), std::string::npos) << run.err;
    std::size_t passed = 0;
    for (std::size_t at = run.err.find("PASS"); at != std::string::npos; at = run.err.find("PASS", at + 1))
        ++passed;
    EXPECT_EQ(passed, 25u) << run.err;
}

TEST(SaneCancel, SigintDuringTheExposureWaitCancelsTheScanAndDisarmsTheSensor) {
    SaneWorld world;
    world.Settings({{"Sensors", "1"}, {"Sensor1Size", "2"}, {"Sensor1ExposureDelay", "-1"}},
                   {{"LogInfo", "1"}});
    Child scan(world.Root(), ORVANE_SCANIMAGE, {"-d", "orvane:T2", "--format=pnm", "--exposure-wait", "60"},
               world.Environment({{"SANE_DEBUG_ORVANE", "3"}}));
    ASSERT_TRUE(scan.Started());
    ASSERT_TRUE(scan.WaitForStderr("waiting for the exposure", 20000)) << scan.Stderr();
    const auto signalled = std::chrono::steady_clock::now();
    scan.Signal(SIGINT);
    const std::optional<int> code = scan.WaitForExit(10000);
    ASSERT_TRUE(code) << "scanimage still runs after the cancel\n" << scan.Stderr();
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(3));
    EXPECT_NE(*code, 0);
    EXPECT_NE(scan.Stderr().find("sane_start: Operation was cancel"), std::string::npos) << scan.Stderr();
    EXPECT_TRUE(scan.Stdout().empty());
    // The last arm command of the run disarmed the sensor, and the sensor took it.
    const auto disarm = LastCommand(ReadFileBytes(world.TraceFile()), 2, 0x03);
    ASSERT_TRUE(disarm);
    EXPECT_EQ(disarm->parameter, "00 00 00 01");
    EXPECT_TRUE(disarm->ok);
}

TEST(SaneUnplug, ASensorUnpluggedDuringTheImageReadEndsTheScanWithAnIoError) {
    SaneWorld world;
    world.Settings({{"Sensors", "1"},
                    {"Sensor1Size", "2"},
                    {"Sensor1ExposureDelay", "50"},
                    {"Sensor1UnplugOnImage", "1"},
                    {"Sensor1ReplugDelay", "-1"}});
    const ScanRun run = RunScanimage(world, {"-d", "orvane:T2", "--format=pnm"}, {}, 30000);
    ASSERT_TRUE(run.exitCode) << "scanimage did not end\n" << run.err;
    EXPECT_NE(*run.exitCode, 0);
    EXPECT_NE(run.err.find("sane_start: Error during device I/O"), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty());
}

} // namespace
} // namespace orvane::sane_test
