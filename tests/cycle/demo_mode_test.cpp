/*
 * Exercises the demo mode in two layers. The DemoImage tests call the image functions directly on
 * small or synthetic files in a throwaway folder, with the random source, the waits and the
 * preview handed in through DemoEnvironment so that nothing really sleeps or draws. The DemoCycle
 * tests drive the acquisition cycle one Step at a time over fakes and read the outcome from the
 * display state and from what the host and image fakes recorded. A key press in those tests is
 * just a flag set between two steps, so the order of setting flags and stepping decides which
 * state sees the keys.
 */
#include "cycle/cycle_fakes.h"
#include "image/demo_mode.h"
#include "image/quick_look.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace orvane::testing {
namespace {

namespace fs = std::filesystem;

// Owns a fresh directory for one test and deletes it with its contents at the end of the scope.
// Paths taken from it must not be used after that.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/orvane-demo-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempFolder() { fs::remove_all(path_); }
    const fs::path& Path() const { return path_; }
    // Fills the file with one repeated 16-bit value, low byte first: 9000 is 0x2328 and is written
    // as 28 23. An odd size gets one closing zero byte, so the file has exactly the requested
    // length.
    void Write(const std::string& name, std::size_t bytes, std::uint16_t value = 0) const {
        std::ofstream out(path_ / name, std::ios::binary);
        for (std::size_t i = 0; i + 1 < bytes; i += 2) out.put(char(value & 0xFF)).put(char(value >> 8));
        if (bytes % 2) out.put(0);
    }

private:
    fs::path path_;
};

TEST(DemoImage, GeometryFollowsTheFileSize) {
    // The size is width times height times two bytes: 1300 x 1696 x 2 = 4409600.
    EXPECT_EQ(DemoGeometryOfSize(4409600), (DemoGeometry{1300, 1696}));
    EXPECT_EQ(DemoGeometryOfSize(2984000), (DemoGeometry{1000, 1492}));
    EXPECT_EQ(DemoGeometryOfSize(4399200), (DemoGeometry{1300, 1692}));
    EXPECT_EQ(DemoGeometryOfSize(2992000), (DemoGeometry{1000, 1496}));
    // A size that fits none of the known geometries falls back to 1000 by 1496.
    EXPECT_EQ(DemoGeometryOfSize(17), (DemoGeometry{1000, 1496}));
}

TEST(DemoImage, FileIndexRoundsAndTakesTheLastOnOverflow) {
    for (int r : {0, 16383, 32767}) EXPECT_EQ(DemoFileIndex(r, 1), 0);
    EXPECT_EQ(DemoFileIndex(0, 10), 0);
    // Scaling 32767 to ten files comes to about 10 and rounds to 10, one past the last index, so
    // it is pulled back to 9. The same limit keeps the index at 0 for a single file.
    EXPECT_EQ(DemoFileIndex(32767, 10), 9);
    EXPECT_EQ(DemoFileIndex(16384, 3), 2); // 1.5 rounds up
    EXPECT_EQ(DemoFileIndex(16383, 3), 1);
    DemoRandom random(1);
    EXPECT_EQ(random.Next(), 41); // the C runtime's first value for seed 1
}

TEST(DemoImage, QuickLookWindowsTheWholeSixteenBitRange) {
    // A ramp 0, 5, ..., 49995: 2 pixels are cut at each end (lo 5, hi 49990).
    std::vector<std::uint16_t> pixels(10000);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint16_t>(5 * i);
    const auto bytes = DemoQuickLookBytes(pixels);
    ASSERT_EQ(bytes.size(), pixels.size());
    EXPECT_EQ(bytes[0], 255);    // below the window: level 0, complemented
    EXPECT_EQ(bytes[9999], 0);   // at the top: level 255, complemented
    // The exact quotient is 127.51, which MulDiv rounds to 128, and 255 - 128 gives 127. A
    // truncating division would end at 128 instead.
    EXPECT_EQ(bytes[5000], 127); // 25000: MulDiv(24995, 255, 49985) = 128
}

TEST(DemoImage, AtMostTenMatchingFilesAreCollected) {
    TempFolder folder;
    // These eleven names alone exceed the limit of ten, so the lower-case name below does not
    // decide the count. Directory order is unspecified, which is why no check asks which ten are
    // kept.
    for (int i = 0; i < 11; ++i) folder.Write("DEMO_K2_" + std::to_string(i) + ".RAW", 4);
    folder.Write("demo_k2_lower.raw", 4);
    folder.Write("OTHER.RAW", 4);
    folder.Write("DEMO_K2_.TXT", 4);
    const auto files = CollectDemoFiles(folder.Path());
    EXPECT_EQ(files.size(), 10u);
    for (const auto& f : files) EXPECT_NE(f.filename(), "OTHER.RAW");
}

// Counts the calls and keeps the last rectangle shown; the pixel bytes are ignored.
struct RecordingPreview final : QuickLookPreview {
    int shows = 0, removes = 0;
    ScreenRect rect;
    void Show(const ScreenRect& r, std::span<const std::uint8_t>, int, int) override { ++shows, rect = r; }
    void Remove(const ScreenRect&) override { ++removes; }
};

TEST(DemoImage, ReadsTheFileWithItsGeometryValuesAndWaits) {
    TempFolder folder;
    folder.Write("DEMO_K2_A.RAW", 2984000, 9000);
    std::vector<std::uint32_t> sleeps;
    RecordingPreview preview;
    // With a single file in the folder the fixed random value 77 can only select index 0. The
    // sleep callback records the requested waits and returns at once.
    DemoEnvironment env{folder.Path(), [] { return 77u; }, [&](std::uint32_t ms) { sleeps.push_back(ms); },
                        &preview};
    RawImage image;
    std::int32_t energy = 0;
    // An energy of 0 passed in makes the function supply its own, here 4500 for pixels of 9000.
    // The next test passes 3501 and gets that value back.
    EXPECT_EQ(ReadDemoImage(4, ScreenPoint{500, 700}, &energy, image, 0, env), 0);
    EXPECT_EQ(image.Width(), 1000);
    EXPECT_EQ(image.Height(), 1492);
    EXPECT_EQ(image.Pixels()[0], 9000);
    EXPECT_EQ(image.Pixels()[image.PixelCount() - 1], 9000);
    EXPECT_EQ(image.Energy(), 4500u);
    EXPECT_EQ(energy, 4500);
    EXPECT_EQ(image.IntegrationTime(), 100u);
    EXPECT_EQ(sleeps, (std::vector<std::uint32_t>{2000, 2500}));
    EXPECT_EQ(preview.shows, 1);
    EXPECT_EQ(preview.removes, 1);
    // The preview is a tenth of the image, 1000 / 10 = 100 wide and 1492 / 10 = 149 high with the
    // fraction dropped. It is centred on the given x: 500 - 100 / 2 = 450.
    EXPECT_EQ(preview.rect.x, 450);
    EXPECT_EQ(preview.rect.width, 100);
    EXPECT_EQ(preview.rect.height, 149);
}

TEST(DemoImage, OrientationAndTheGivenEnergyApply) {
    TempFolder folder;
    folder.Write("DEMO_K2_B.RAW", 2992000, 5);
    DemoEnvironment env{folder.Path(), {}, [](std::uint32_t) {}, nullptr};
    RawImage image;
    std::int32_t energy = 0;
    // The file is 1000 by 1496 by its size; the first argument 1 turns it, so width and height
    // change places, while the 4 used in the test above leaves them alone.
    ReadDemoImage(1, std::nullopt, &energy, image, 3501, env);
    EXPECT_EQ(image.Width(), 1496);
    EXPECT_EQ(image.Height(), 1000);
    EXPECT_EQ(energy, 3501);
}

TEST(DemoImage, WithoutFilesTheImageIsTheZeroedDefault) {
    TempFolder folder;
    DemoEnvironment env{folder.Path(), {}, [](std::uint32_t) {}, nullptr};
    RawImage image;
    ReadDemoImage(4, std::nullopt, nullptr, image, 0, env);
    EXPECT_EQ(image.Width(), 1000);
    EXPECT_EQ(image.Height(), 1496);
    // ASSERT stops at the first wrong pixel; EXPECT could report up to 1496000 failures.
    for (std::uint16_t p : image.PixelSpan()) ASSERT_EQ(p, 0);
}

TEST(DemoCycle, ArmsBlinksAndAcquiresOnCtrlAlt) {
    Rig rig;
    rig.display.DemoOn = true;
    rig.display.DemoInsideOn = true;
    // Each Step handles one state: the first leaves Identify for Prepare and the second arms, as
    // long as the keys are up.
    rig.cycle.Step();
    EXPECT_EQ(rig.display.CycleState, CycleState::Prepare);
    EXPECT_EQ(rig.cycle.SensorText(), "DEMO_ACQ_KAVRO\xC2\xB2");
    EXPECT_TRUE(rig.display.InsideFlags[0]);
    EXPECT_EQ(rig.cycle.ChosenPeriod(), 50u);
    rig.cycle.Step();
    EXPECT_EQ(rig.display.CycleState, CycleState::Armed);
    EXPECT_EQ(rig.display.StateFlags, 0x44);
    EXPECT_EQ(rig.display.AuxByte, 108);
    EXPECT_EQ(rig.host.written["LastSensorType"], '1');
    // Yellow on for 39 ticks, off for 40.
    int yellowOn = 0;
    // 39 ticks on and 40 off make one full round of 79, and LedYellow adds 1 for each tick that it
    // is lit.
    for (int i = 0; i < 79; ++i) {
        rig.cycle.Step();
        yellowOn += rig.display.LedYellow;
    }
    EXPECT_EQ(yellowOn, 39);
    EXPECT_EQ(rig.cycle.ChosenPeriod(), 20u);
    EXPECT_EQ(rig.images.demoReads, 0);

    rig.host.ctrlAlt = true;
    // The setting is changed while the cycle is already armed and still reaches the read as its
    // flags, so it is not fixed at arming.
    rig.host.settings["AcqWay"] = 2;
    rig.cycle.Step();
    EXPECT_EQ(rig.images.demoReads, 1);
    EXPECT_EQ(rig.images.lastDemoFlags, 2u);
    EXPECT_EQ(rig.images.demoEnergyValue, 3501);
    EXPECT_TRUE(rig.display.InfoPending);
    EXPECT_EQ(rig.host.finished, std::vector<int>{0});
    EXPECT_EQ(rig.host.beeps, 1);
    EXPECT_EQ(rig.display.CycleState, CycleState::Identify);
    EXPECT_EQ(rig.display.ExposureLevel, 3501);
}

// Each role may be an object of its own: here the keys come from a user that is not
// the host, and the host's own Ctrl+Alt is never asked.
TEST(DemoCycle, TheHostsRolesMayBeSeparateObjects) {
    // Answers "released" to the first question and "held" to the second, so it relies on the cycle
    // asking once in Prepare and once in Armed.
    struct HeldKeys final : CycleUser {
        int asked = 0;
        bool CtrlAltHeld() override { return ++asked >= 2; } // released while preparing
        int ChooseSensor() override { return 2; }
    } user;
    DisplayState display;
    FakeSensor sensor;
    FakeImages images;
    FakeHost host;
    FakeTimer timer;
    host.ctrlAlt = true; // would keep the cycle out of the armed state if asked
    AcqCycle cycle(display, sensor, images, CycleRoles{host, host, host, user, host}, timer);
    images.sensor = &sensor;
    display.DemoOn = true;
    cycle.Start();
    cycle.Step(); // identify
    cycle.Step(); // prepare: keys released
    ASSERT_EQ(display.CycleState, CycleState::Armed);
    cycle.Step(); // armed: keys held, the exposure
    EXPECT_EQ(images.demoReads, 1);
    EXPECT_EQ(host.finished, std::vector<int>{0});
    // Two questions in three steps: Identify asks nothing, and the exposure step does not ask
    // again after it has seen the keys.
    EXPECT_EQ(user.asked, 2);
}

TEST(DemoCycle, KeysHeldWhileArmingDisarmAndReleasedKeysKeepItArmed) {
    Rig rig;
    rig.display.DemoOn = true;
    rig.cycle.Step();
    rig.host.ctrlAlt = true;
    rig.cycle.Step(); // state 2 with the keys held: back to 1
    EXPECT_EQ(rig.display.CycleState, CycleState::Identify);
    EXPECT_EQ(rig.cycle.ChosenPeriod(), 500u);
    rig.host.ctrlAlt = false;
    rig.StepTimes(2);
    ASSERT_EQ(rig.display.CycleState, CycleState::Armed);
    // 200 steps cover more than two blink rounds of 79, so neither a round's end nor waiting alone
    // starts a read.
    rig.StepTimes(200);
    EXPECT_EQ(rig.display.CycleState, CycleState::Armed);
    EXPECT_EQ(rig.images.demoReads, 0);
}

TEST(DemoCycle, OtherStatesShowRedAndRestartAndLeaveCloses) {
    Rig rig;
    rig.display.DemoOn = true;
    for (CycleState state :
         {CycleState::Fault, CycleState::DarkTest, CycleState::DeviceChange, CycleState::Reset}) {
        // Each pass forces the state directly, so it does not depend on how the cycle would get
        // there; one Step must then bring it back to Identify.
        rig.cycle.SetState(state);
        rig.cycle.Step();
        EXPECT_TRUE(rig.display.LedRed);
        EXPECT_EQ(rig.display.CycleState, CycleState::Identify);
        EXPECT_EQ(rig.cycle.ChosenPeriod(), 500u);
    }
    // The request alone does not close the host; the following Step acts on it.
    rig.cycle.RequestLeave();
    rig.cycle.Step();
    EXPECT_TRUE(rig.host.closed);
}

} // namespace
} // namespace orvane::testing
