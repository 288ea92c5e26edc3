// The headless loop stepping the real cycle over the sensor link against the simulated bus.
#include "config/parameters.h"
#include "config/settings_store.h"
#include "cycle/acq_cycle.h"
#include "cycle/headless_runner.h"
#include "cycle/oscilloscope_link.h"
#include "image/pixel_unpack.h"
#include "program/sensor_bus.h"
#include "sensor/sensor_link.h"
#include "sensor/sensor_protocol.h"
#include "simulator/setup/simulator_setup.h"
#include "simulator/simulated_bus.h"
#include "support/xdg_world.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane::testing {
namespace {

namespace fs = std::filesystem;

// Runs the headless loop in-process against a simulated sensor bus, with settings and files kept
// in a temporary home. The callbacks installed in SetUp write what happened into the vectors and
// the map below, and the tests compare those after the run. A test first writes the settings, then
// adjusts options_, then calls RunOnSimulator.
class HeadlessRun : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/orvane-headless-XXXXXX";
        home_ = mkdtemp(pattern);
        // The last argument 1 overwrites a value that is already set; without it the tests could
        // read and write the settings of the user running them.
        setenv("HOME", home_.c_str(), 1);
        for (const auto& [name, value] : testing::xdg::Environment(home_))
            setenv(name.c_str(), value->c_str(), 1);
        setenv("XDG_DOCUMENTS_DIR", (home_ / "docs").c_str(), 1);
        // Signal handlers belong to the whole process, test runner included, so the run is told
        // not to install its own.
        options_.installSignals = false;
        options_.err = &err_;
        options_.readImage = [this](AcqFlags flags, std::optional<ScreenPoint>, std::int32_t*, int slot,
                                    RawImage& out) { return ReadPlain(flags, slot, out); };
        // The three vectors grow together, so the same index in each describes the same finished
        // image.
        options_.finish = [this](RawImage& image, int slot, const DisplayState& display) {
            finished_.push_back(slot);
            sizes_.push_back(image.Width());
            letters_.push_back(display.SizeLetter);
        };
        options_.afterStep = [this](const AcqCycle&, const DisplayState& d) { ++states_[d.CycleState]; };
    }
    void TearDown() override { fs::remove_all(home_); }

    // A plain read of the packed image (no dark, no correction), enough for the cycle.
    int ReadPlain(AcqFlags flags, int slot, RawImage& out) {
        // The flags are recorded before the transfer, so a failed read leaves an entry too.
        flagsSeen_.push_back(flags);
        const auto geometry = GeometryOfSlot(slot);
        std::vector<std::uint8_t> packed(geometry.PackedBytes());
        std::size_t received = 0;
        // A transfer that fails or comes up short gives 21 and leaves out untouched; 0 means a
        // complete image.
        if (!ReadBulkImage(link_, slot, packed, 20000, received) || received != packed.size()) return 21;
        out = RawImage::Allocate(geometry.width, geometry.height);
        // Seven packed bytes hold four pixels, so the group at byte 14 lands at pixel 14 / 7 * 4 =
        // 8. The bound g + 7 keeps the last group inside the buffer.
        for (std::size_t g = 0; g + 7 <= packed.size(); g += 7)
            UnpackGroup(&packed[g], out.Pixels() + g / 7 * 4);
        return 0;
    }

    // The headless run on the simulated bus of [SIMULATOR], as the program's "/simulator".
    int RunOnSimulator() {
        // The setup is read here, so Simulate has to be called before this method to have an
        // effect on the run.
        InstalledSimulator simulator(link_, ReadSimulatorSetup());
        options_.link = &link_;
        // The lambda refers to the local simulator and stays in options_ after the return. It is
        // valid only during this call, and each call replaces it before starting the run.
        options_.serviceBus = [&simulator](std::uint32_t nowMs) { simulator.Service(nowMs); };
        return RunHeadlessOnBus(options_, true);
    }

    // Writes only the given keys; those from an earlier call in the same test keep their values.
    void Simulate(std::map<std::string, int> keys) {
        for (const auto& [k, v] : keys) WriteIniInt("SIMULATOR", k, v);
    }

    fs::path home_;
    ParametersScope parameters_;
    SensorLink link_;
    HeadlessOptions options_;
    std::ostringstream err_;
    std::vector<int> finished_;
    std::vector<int> sizes_;
    std::vector<char> letters_;
    std::vector<AcqFlags> flagsSeen_;
    // Steps counted by the state they ended in. A state that was not reached reads as 0 through
    // operator[].
    std::map<CycleState, int> states_;
};

TEST(OscilloscopeSocket, OfTheOscilloValue) {
    EXPECT_EQ(OscilloscopeSocketOf("0"), std::nullopt);
    EXPECT_EQ(OscilloscopeSocketOf(""), std::nullopt);
    EXPECT_NE(OscilloscopeSocketOf("12"), std::nullopt);
}

TEST_F(HeadlessRun, AcquiresOneImageOfEachSizeAndLeaves) {
    for (int size : {1, 2}) {
        // Only this vector is emptied between the passes; the others keep growing, hence the
        // back() in the checks below.
        finished_.clear();
        Simulate({{"Sensors", 1}, {"Sensor1Size", size}, {"Sensor1ExposureDelay", 50}});
        options_.acquisitions = 1;
        ASSERT_EQ(RunOnSimulator(), 0) << err_.str();
        // Size 1 is read from slot 0 and gives 1000 columns, size 2 from slot 1 and gives 1300.
        EXPECT_EQ(finished_, std::vector<int>{size - 1});
        EXPECT_EQ(sizes_.back(), size == 1 ? 1000 : 1300);
        EXPECT_EQ(letters_.back(), size == 1 ? '1' : '2');
        EXPECT_EQ(flagsSeen_.back(), 0xA050u);
        EXPECT_FALSE(link_.SlotHasDevice(size - 1)); // closed by the leave
        // The setting holds the character code as a number, 49 for '1' and 50 for '2'.
        EXPECT_EQ(ReadIniInt("SENSOR", "LastSensorType", 0), size == 1 ? '1' : '2');
    }
}

TEST_F(HeadlessRun, TheProtocolTraceFollowsLogInfo) {
    const fs::path trace = testing::xdg::ProtocolTrace(home_);
    Simulate({{"Sensors", 1}, {"Sensor1ExposureDelay", 50}});
    options_.acquisitions = 1;
    // The order matters: the run without the trace comes first, because a file left by the other
    // run would make the check for its absence fail.
    for (int logInfo : {0, 1}) {
        WriteIniInt("SENSOR", "LogInfo", logInfo);
        ASSERT_EQ(RunOnSimulator(), 0) << err_.str();
        EXPECT_EQ(fs::exists(trace), logInfo == 1);
    }
    std::ifstream in(trace, std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("ForceOpenDevice T1"), std::string::npos);
}

TEST_F(HeadlessRun, BothSensorsPresentAreArmedAndEachExposureIsRead) {
    Simulate({{"Sensors", 2}, {"Sensor1ExposureDelay", 50}, {"Sensor2ExposureDelay", 50}});
    options_.acquisitions = 2;
    ASSERT_EQ(RunOnSimulator(), 0) << err_.str();
    ASSERT_GE(finished_.size(), 2u);
    // Only the presence of slot 0 is checked, so the order in which the two sensors are read is
    // left open.
    EXPECT_NE(std::find(finished_.begin(), finished_.end(), 0), finished_.end());
}

TEST_F(HeadlessRun, AnUnplugWhileArmingIsRecoveredAndTheNextExposureAcquired) {
    Simulate({{"Sensors", 1},
              {"Sensor1ExposureDelay", 50},
              {"Sensor1UnplugOnCommand", 0x03},
              {"Sensor1ReplugDelay", 100}});
    options_.acquisitions = 1;
    ASSERT_EQ(RunOnSimulator(), 0) << err_.str();
    EXPECT_EQ(finished_.size(), 1u);
    // The image count alone would also be right if the unplug had not happened, so the visit to
    // Reset is what proves the recovery.
    EXPECT_GT(states_[CycleState::Reset], 0); // the device-change path ran (states 8, 9)
}

TEST_F(HeadlessRun, AnUnplugDuringTheImageReadIsRecovered) {
    Simulate({{"Sensors", 1}, {"Sensor1ExposureDelay", 50}, {"Sensor1ReplugDelay", 100}});
    int reads = 0;
    std::vector<int> results;
    // Replaces the reader from SetUp. It captures locals by reference, which holds because the run
    // ends inside this test.
    options_.readImage = [&](AcqFlags flags, std::optional<ScreenPoint>, std::int32_t*, int slot,
                             RawImage& out) {
        // The first read loses the sensor as the transfer starts.
        if (++reads == 1) static_cast<sim::SimulatedBus*>(link_.Bus())->Unplug(0);
        results.push_back(ReadPlain(flags, slot, out));
        return results.back();
    };
    options_.acquisitions = 1;
    ASSERT_EQ(RunOnSimulator(), 0) << err_.str();
    // The first read fails with 21, the second succeeds, and just the good one reaches the finish
    // callback.
    EXPECT_EQ(results, (std::vector<int>{21, 0}));
    EXPECT_EQ(finished_.size(), 1u);
}

TEST_F(HeadlessRun, ASensorThatNeedsNoInitialisationIsArmedDirectly) {
    Simulate({{"Sensors", 1}, {"Sensor1NeedsInit", 0}, {"Sensor1ExposureDelay", 50}});
    options_.acquisitions = 1;
    ASSERT_EQ(RunOnSimulator(), 0) << err_.str();
    EXPECT_EQ(finished_.size(), 1u);
}

TEST_F(HeadlessRun, DemoModeReplaysADemoFile) {
    WriteIniInt("SENSOR", "DemoMode", 1);
    Simulate({{"Sensors", 0}});
    options_.programFolder = ORVANE_BIN_DIR;
    // An empty wait keeps the pauses of the demo read from slowing the test.
    options_.demoSleep = [](std::uint32_t) {};
    options_.demoExposureDelayMs = 20;
    options_.acquisitions = 1;
    ASSERT_EQ(RunOnSimulator(), 0) << err_.str();
    ASSERT_EQ(finished_.size(), 1u);
    // 1000 and 1300 are the widths of an upright image, 1496 and 1696 those of a turned one.
    EXPECT_TRUE(sizes_[0] == 1000 || sizes_[0] == 1300 || sizes_[0] == 1496 || sizes_[0] == 1696);
}

TEST_F(HeadlessRun, ALeaveRequestEndsAnEndlessRun) {
    Simulate({{"Sensors", 1}, {"Sensor1ExposureDelay", -1}});
    int steps = 0;
    // Takes the place of the state counter from SetUp, so states_ stays empty in this test.
    options_.afterStep = [&](const AcqCycle& cycle, const DisplayState&) {
        if (++steps == 30 && cycle.State() == CycleState::Armed) RequestHeadlessLeave();
        // A second way out: if the cycle is not armed exactly at step 30, the run still gets a
        // leave request at step 200 and the test does not hang.
        if (steps == 200) RequestHeadlessLeave();
    };
    options_.acquisitions = 0;
    ASSERT_EQ(RunOnSimulator(), 0) << err_.str();
    EXPECT_TRUE(finished_.empty());
    EXPECT_FALSE(link_.SlotHasDevice(0));
}

} // namespace
} // namespace orvane::testing

namespace orvane::testing {
namespace {

TEST_F(HeadlessRun, TheOscilloscopeVariantStreamsToTheClientProgram) {
    Simulate({{"Sensors", 1}, {"Sensor1ExposureDelay", -1}});
    // The process id keeps test processes running side by side apart: id 123456 gives 723456. The
    // result stays between 700000 and 799999.
    const std::string number = std::to_string(700000 + getpid() % 100000);
    const fs::path samples = home_ / "samples.txt";
    const std::string client = std::string(ORVANE_BIN_DIR) + "/orvane_oscillo_client";
    ASSERT_TRUE(fs::exists(client)) << client;
    pid_t pid = 0;
    std::vector<std::string> args = {client, number, samples.string(), "3"};
    // posix_spawn wants writable char pointers with a null pointer at the end. They point into
    // args, so args must not change until the call is made.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&pid, client.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    const auto socket = OscilloscopeSocketOf(number);
    // The client creates the socket in its own time. The loop gives it up to 500 x 10 ms = 5
    // seconds, since the run needs something to connect to.
    for (int i = 0; i < 500 && !fs::exists(*socket); ++i) usleep(10000);
    ASSERT_TRUE(fs::exists(*socket));

    options_.oscilloscope = number;
    ASSERT_EQ(RunOnSimulator(), 0) << err_.str();
    int status = 0;
    // Collects the client's exit status and also ensures that the samples file is complete before
    // it is read.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream in(samples);
    int lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    EXPECT_GT(lines, 0);
    EXPECT_FALSE(link_.SlotHasDevice(0));
}

} // namespace
} // namespace orvane::testing
