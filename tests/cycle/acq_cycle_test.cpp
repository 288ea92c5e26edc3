/*
 * Steps the acquisition cycle by hand and checks the states it shows, the commands it sends and
 * the timer periods it picks. A test scripts the sensor slots, settings and read results, steps
 * the cycle, then looks at the display state and the calls the fakes recorded. A normal lap goes
 * from Identify through Prepare and Await to Armed; an exposure is then read, handed to the host
 * and followed by Identify. What a step should see must be scripted before it, since the sensor is
 * polled inside the step. Flag words and printed states are tested apart.
 */
#include "cycle/cycle_fakes.h"
#include "image/acq_flag_words.h"

#include <gtest/gtest.h>

#include <sstream>

namespace orvane::testing {
namespace {

using enum CycleState;

TEST(AcqCycle, OneSensorIsInitialisedArmedAndAcquired) {
    Rig rig;
    rig.sensor.slot[0].present = true;
    rig.sensor.slot[0].needsInit = true;

    rig.cycle.Step(); // identify
    EXPECT_EQ(rig.display.SensorChoice, sensor_choice::T1);
    EXPECT_EQ(rig.display.CycleState, Prepare);
    EXPECT_EQ(rig.cycle.ChosenPeriod(), 50u);
    EXPECT_EQ(rig.cycle.SensorText(), "100123");

    rig.cycle.Step(); // prepare: needs initialisation
    EXPECT_EQ(rig.sensor.CommandsWith(0x01).size(), 1u);
    EXPECT_EQ(rig.display.CycleState, Await);
    // 0x48 is what the fake reports once a slot is initialised. Await works with two values: the
    // mask to wait for and the state to enter when it is reached.
    EXPECT_EQ(rig.cycle.AwaitedMask(), 0x48);
    EXPECT_EQ(rig.cycle.NextState(), Prepare);
    EXPECT_EQ(rig.cycle.ChosenPeriod(), 200u);
    EXPECT_EQ(rig.host.written["LastSensorType"], '1');

    rig.cycle.Step(); // await 0x48 reached
    EXPECT_EQ(rig.display.CycleState, Prepare);
    EXPECT_EQ(rig.cycle.ChosenPeriod(), 50u);

    rig.cycle.Step(); // prepare: ready -> configuration word, arm
    // The order is pinned: 0x1B with its word goes out before 0x03 with parameter 0 arms the slot.
    // Comparing just the last two commands leaves out the initialisation sent earlier.
    const std::vector<CommandCall> arming = {{0x1B, 0x1FFF, 0}, {0x03, 0, 0}};
    EXPECT_EQ(std::vector<CommandCall>(rig.sensor.commands.end() - 2, rig.sensor.commands.end()), arming);
    EXPECT_EQ(rig.cycle.AwaitedMask(), 0x44);
    EXPECT_EQ(rig.cycle.NextState(), Armed);

    rig.cycle.Step();
    EXPECT_EQ(rig.display.CycleState, Armed);
    rig.cycle.Step(); // armed, no exposure
    EXPECT_EQ(rig.display.CycleState, Armed);
    EXPECT_EQ(rig.cycle.ChosenPeriod(), 10u);
    EXPECT_TRUE(rig.display.LedGreen);
    EXPECT_EQ(rig.display.AuxByte, 0x21);

    // With armed and exposed both set the fake's flags become 0x45, and one step does the whole
    // read and hand-off.
    rig.sensor.slot[0].exposed = true;
    rig.cycle.Step();
    ASSERT_EQ(rig.images.reads.size(), 1u);
    EXPECT_EQ(rig.images.reads[0].slot, 0);
    EXPECT_TRUE(rig.images.reads[0].preview);
    EXPECT_EQ(rig.host.finished, std::vector<int>{0});
    EXPECT_EQ(rig.display.ExposureLevel, 1234);
    EXPECT_FALSE(rig.display.LedBlue);
    EXPECT_GE(rig.host.repaintsNow, 1);
    // The fake read has disarmed the slot, so the status after the hand-off has bit 2 clear and no
    // wait comes before Identify.
    EXPECT_EQ(rig.display.CycleState, Identify);
    EXPECT_EQ(rig.cycle.AcquisitionCount(), 1);
}

struct FlagCase {
    std::map<std::string, std::int32_t> settings;
    AcqFlags first;
    AcqFlags second;
};

class AcqFlagWords : public ::testing::TestWithParam<FlagCase> {};

TEST_P(AcqFlagWords, FollowTheSettings) {
    FakeHost host;
    host.settings = GetParam().settings;
    const auto [first, second] = AcqCycle::BuildAcqFlags(host);
    EXPECT_EQ(first, GetParam().first);
    EXPECT_EQ(second, GetParam().second);
}

// By default the words are 0xA050 and 0xA040, the first carrying an extra 0x10 that goes when
// SubstractDark is off. AcqWay is merged in: 0xA050 with 0x801 gives 0xA851. DontRotFlip puts 4 in
// its place, so AcqWay 3 ends as 0xA054 and not 0xA053.
INSTANTIATE_TEST_SUITE_P(
    Settings, AcqFlagWords,
    ::testing::Values(FlagCase{{}, 0xA050, 0xA040}, FlagCase{{{"AcqWay", 3}}, 0xA053, 0xA043},
                      FlagCase{{{"AcqWay", 3}, {"DontRotFlip", 1}}, 0xA054, 0xA044},
                      FlagCase{{{"AcqWay", 0x801}}, 0xA851, 0xA841},
                      FlagCase{{{"AcqMode", 0}, {"Substract5Dark", 1}, {"GetOnlyBlack", 1}}, 0xA1F0, 0xA1E0},
                      FlagCase{{{"ApplyFFC", 0},
                                {"AdjustFFC", 0},
                                {"ApplyMedian3", 0},
                                {"SubstractDark", 0},
                                {"ApplyAverage5", 1},
                                {"ApplyMedian5", 1}},
                               0x5000,
                               0x5000}));

// The words depend on the settings value alone: the same value, the same words, and the
// value's defaults are the keys' defaults.
TEST(AcqFlagWordsOfAValue, AreThoseOfTheSameKeysRead) {
    EXPECT_EQ(BuildAcqFlags(AcqFlagSettings{}), std::make_pair(AcqFlags{0xA050}, AcqFlags{0xA040}));
    AcqFlagSettings turned;
    turned.acqWay = 0x801;
    EXPECT_EQ(BuildAcqFlags(turned), std::make_pair(AcqFlags{0xA851}, AcqFlags{0xA841}));
    turned.dontRotFlip = true;
    turned.substractDark = false;
    // Turning off substractDark takes 0x10 from the first word, so both are equal. dontRotFlip
    // drops acqWay as a whole, its 0x800 included: 0xA040 with 4 gives 0xA044.
    EXPECT_EQ(BuildAcqFlags(turned), std::make_pair(AcqFlags{0xA044}, AcqFlags{0xA044}));
    FakeHost host;
    host.settings = {{"AcqWay", 0x801}, {"DontRotFlip", 1}, {"SubstractDark", 0}};
    EXPECT_EQ(AcqCycle::BuildAcqFlags(host), BuildAcqFlags(turned));
}

TEST(AcqCycle, AWaitThatIsNeverReachedSearchesTheSensorAgain) {
    Rig rig;
    rig.sensor.slot[0].present = true;
    rig.sensor.slot[0].needsInit = true;
    ASSERT_TRUE(rig.StepUntil(Await));
    // Back on the bus before its absence was seen: it needs initialisation for ever.
    rig.sensor.slot[0].needsInit = true;
    // StepUntil returns right after the step that entered Await, so this tick is the start of the
    // wait.
    const std::uint32_t since = rig.host.tick;
    ASSERT_TRUE(rig.StepUntil(Identify, 1000));
    EXPECT_GE(rig.host.tick - since, kAwaitLimitMs);
    EXPECT_LE(rig.host.tick - since, kAwaitLimitMs + 100);
    EXPECT_EQ(rig.sensor.closed, std::vector<int>{0});
    // Searched again, it is initialised and armed.
    EXPECT_TRUE(rig.StepUntil(Armed));
}

TEST(AcqCycle, NoSensorKeepsRedAndRetriesEvery500ms) {
    Rig rig;
    rig.StepTimes(3);
    EXPECT_EQ(rig.display.CycleState, Identify);
    EXPECT_TRUE(rig.display.LedRed);
    EXPECT_FALSE(rig.display.LedGreen);
    EXPECT_EQ(rig.display.SensorChoice, sensor_choice::None);
    EXPECT_EQ(rig.cycle.ChosenPeriod(), 500u);
}

TEST(AcqCycle, WithoutAutoArmAndNoOrientationItWaitsInIdentify) {
    Rig rig;
    rig.sensor.slot[1].present = true;
    // 255 stands for an orientation not chosen. With AutoArm off as well, finding a sensor isn't
    // enough to go on to Prepare.
    rig.host.settings = {{"AutoArm", 0}, {"AcqWay", 255}};
    rig.StepTimes(3);
    EXPECT_EQ(rig.display.CycleState, Identify);
    EXPECT_TRUE(rig.display.LedGreen);
    EXPECT_FALSE(rig.display.LedRed);
    EXPECT_EQ(rig.cycle.ChosenPeriod(), 500u);
    rig.host.settings["AcqWay"] = 2;
    rig.StepTimes(1);
    EXPECT_EQ(rig.display.CycleState, Prepare);
}

// With two sensors the size letter is X until an exposure tells which one counts; then it becomes
// that slot's own, here 2.
TEST(AcqCycle, BothSensorsReadOnlyTheExposedOneAndDisarmTheOther) {
    Rig rig;
    rig.sensor.slot[0].present = true;
    rig.sensor.slot[1].present = true;
    rig.sensor.slot[1].serial = 250001; // inside sensor
    ASSERT_TRUE(rig.StepUntil(Armed));
    EXPECT_EQ(rig.display.SensorChoice, sensor_choice::Both);
    EXPECT_EQ(rig.cycle.SensorText(), "100123+250001");
    EXPECT_EQ(rig.display.SizeLetter, 'X');
    EXPECT_FALSE(rig.display.InsideFlags[0]);
    EXPECT_TRUE(rig.display.InsideFlags[1]);
    // Both armed, the inside one with its threshold.
    EXPECT_EQ(rig.sensor.CommandsWith(0x1D), (std::vector<CommandCall>{{0x1D, 3500, 1}}));
    EXPECT_EQ(rig.sensor.CommandsWith(0x03).size(), 2u);

    rig.sensor.commands.clear();
    rig.sensor.slot[1].exposed = true;
    rig.cycle.Step();
    ASSERT_EQ(rig.images.reads.size(), 1u);
    EXPECT_EQ(rig.images.reads[0].slot, 1);
    EXPECT_EQ(rig.host.finished, std::vector<int>{1});
    // Parameter 1 disarms. Slot 0 wasn't exposed and gets the command; the exposed slot 1 gets
    // none, its read having ended the exposure.
    EXPECT_EQ(rig.sensor.CommandsWith(0x03), (std::vector<CommandCall>{{0x03, 1, 0}}));
    EXPECT_TRUE(rig.display.InfoPending);
    EXPECT_EQ(rig.display.SizeLetter, '2');
}

TEST(AcqCycle, TwoSensorsExposedTogetherEachHandOnTheirOwnSize) {
    Rig rig;
    rig.sensor.slot[0].present = true;
    rig.sensor.slot[1].present = true;
    ASSERT_TRUE(rig.StepUntil(Armed));
    std::vector<char> letters;
    // The letter is caught during each hand-off, because after the step just the last one, '2',
    // would be left to see.
    rig.host.onFinish = [&] { letters.push_back(rig.display.SizeLetter); };
    rig.sensor.slot[0].exposed = true;
    rig.sensor.slot[1].exposed = true;
    rig.cycle.Step();
    EXPECT_EQ(rig.host.finished, (std::vector<int>{0, 1}));
    EXPECT_EQ(letters, (std::vector<char>{'1', '2'}));
}

// The first step identifies both sensors and the second tries to prepare them. Slot 0 refuses
// command 0x01 and is sent 0x02, and the already armed slot 1 is disarmed, so neither stays armed
// while the cycle waits 500 ms to search again.
TEST(AcqCycle, BothSensorsWithAFailedInitialisationLogAndStop) {
    Rig rig;
    rig.sensor.slot[0].present = true;
    rig.sensor.slot[1].present = true;
    rig.sensor.slot[0].needsInit = true;
    rig.sensor.slot[0].failInit = true;
    rig.sensor.slot[1].armed = true; // T2 already armed: disarmed on the failure
    rig.cycle.Step();
    rig.cycle.Step();
    EXPECT_EQ(rig.host.log, std::vector<std::string>{"1708;10;00"});
    EXPECT_EQ(rig.sensor.CommandsWith(0x02), (std::vector<CommandCall>{{0x02, 0, 0}}));
    EXPECT_EQ(rig.sensor.CommandsWith(0x03), (std::vector<CommandCall>{{0x03, 1, 1}}));
    EXPECT_EQ(rig.display.CycleState, Identify);
    EXPECT_EQ(rig.cycle.ChosenPeriod(), 500u);
}

TEST(AcqCycle, DeviceChangeDisarmsClosesAndForgetsTheChoice) {
    Rig rig;
    rig.sensor.slot[0].present = true;
    ASSERT_TRUE(rig.StepUntil(Armed));
    rig.cycle.DeviceNodesChanged(); // count unchanged (1)
    EXPECT_EQ(rig.display.CycleState, Armed);
    EXPECT_EQ(rig.host.beeps, 0);

    // The fake now counts 2 devices instead of 1, so this time the notice beeps and leaves Armed.
    rig.sensor.slot[1].present = true; // a second sensor arrives
    rig.cycle.DeviceNodesChanged();
    EXPECT_EQ(rig.host.beeps, 1);
    EXPECT_EQ(rig.display.CycleState, DeviceChange);
    // The change is worked off in three steps: the open slot is closed, the sensor choice and text
    // are cleared, then the search finds both. The first two each ask for 1000 ms before the next.
    rig.cycle.Step();
    EXPECT_EQ(rig.sensor.closed, std::vector<int>{0});
    EXPECT_EQ(rig.display.CycleState, Reset);
    EXPECT_EQ(rig.cycle.ChosenPeriod(), 1000u);
    rig.cycle.Step();
    EXPECT_EQ(rig.display.SensorChoice, sensor_choice::None);
    EXPECT_EQ(rig.cycle.SensorText(), "");
    EXPECT_EQ(rig.cycle.ChosenPeriod(), 1000u);
    rig.cycle.Step();
    EXPECT_EQ(rig.display.SensorChoice, sensor_choice::Both);
}

TEST(AcqCycle, DarkImageStartedReadsAgainWithTheSecondWord) {
    Rig rig;
    rig.sensor.slot[0].present = true;
    ASSERT_TRUE(rig.StepUntil(Armed));
    // Result 27 leads to a second read, which uses the second word and passes neither preview
    // point nor energy pointer. One hand-off follows, not two.
    rig.images.results = {27, 0};
    rig.sensor.slot[0].exposed = true;
    rig.cycle.Step();
    ASSERT_EQ(rig.images.reads.size(), 2u);
    EXPECT_EQ(rig.images.reads[0].flags, 0xA050u);
    EXPECT_TRUE(rig.images.reads[0].preview && rig.images.reads[0].energy);
    EXPECT_EQ(rig.images.reads[1].flags, 0xA040u);
    EXPECT_FALSE(rig.images.reads[1].preview || rig.images.reads[1].energy);
    EXPECT_EQ(rig.host.finished.size(), 1u);
}

TEST(AcqCycle, AFailedReadIsKeptAndNothingIsHandedOn) {
    Rig rig;
    rig.sensor.slot[0].present = true;
    ASSERT_TRUE(rig.StepUntil(Armed));
    // A result of 21 ends the step without a hand-off, stays in ReadResult and doesn't stop the
    // cycle.
    rig.images.results = {21};
    rig.sensor.slot[0].exposed = true;
    rig.cycle.Step();
    EXPECT_EQ(rig.display.ReadResult, 21u);
    EXPECT_TRUE(rig.host.finished.empty());
    EXPECT_EQ(rig.display.CycleState, Identify);
}

TEST(AcqCycle, ASlotGoneAfterTheHandOffAwaitsReadyBeforeIdentifying) {
    Rig rig;
    rig.sensor.slot[0].present = true;
    ASSERT_TRUE(rig.StepUntil(Armed));
    rig.sensor.slot[0].exposed = true;
    // The failure starts during the hand-off so that the poll in Armed still sees the exposure.
    // The fake clears the flags when a result is forced, so bit 2 comes from the result itself: 55
    // is 32+16+4+2+1.
    rig.host.onFinish = [&] { rig.sensor.statusResult = result::NoDevice; }; // 55 has bit 2
    rig.cycle.Step();
    EXPECT_EQ(rig.host.finished.size(), 1u);
    EXPECT_EQ(rig.display.CycleState, Await);
    EXPECT_EQ(rig.cycle.AwaitedMask(), 0x08);
    EXPECT_EQ(rig.cycle.NextState(), Identify);
    rig.sensor.statusResult = result::Ok;
    ASSERT_TRUE(rig.StepUntil(Armed));
}

TEST(AcqCycle, ANormalStatusAfterTheHandOffGoesStraightToIdentify) {
    Rig rig;
    rig.sensor.slot[0].present = true;
    ASSERT_TRUE(rig.StepUntil(Armed));
    rig.sensor.slot[0].exposed = true;
    // 648 is 512+128+8. Though a failure code, it has bit 2 clear, and the cycle doesn't wait.
    rig.host.onFinish = [&] { rig.sensor.statusResult = result::DeviceObjectFailed; }; // 648: bit 2 clear
    rig.cycle.Step();
    EXPECT_EQ(rig.display.CycleState, Identify);
}

TEST(AcqCycle, AFileErrorOfTheResultStageIsReportedAndTheCycleGoesOn) {
    Rig rig;
    rig.sensor.slot[0].present = true;
    // The fake throws after recording the slot. The cycle must pass the text to the host, still
    // put out the blue light and be able to arm again.
    rig.host.throwOnFinish = true;
    ASSERT_TRUE(rig.StepUntil(Armed));
    rig.sensor.slot[0].exposed = true;
    rig.cycle.Step();
    EXPECT_EQ(rig.host.errors, std::vector<std::string>{"Cannot create the file LASTACQKII.RAW"});
    EXPECT_EQ(rig.display.CycleState, Identify);
    EXPECT_FALSE(rig.display.LedBlue);
    ASSERT_TRUE(rig.StepUntil(Armed));
}

TEST(AcqCycle, ArmedWithAcqStateZeroKeepsPolling) {
    Rig rig;
    rig.sensor.slot[0].present = true;
    ASSERT_TRUE(rig.StepUntil(Armed));
    // An override of 0 means none; AcqState 0 comes from the slot no longer being armed. That is
    // taken neither as an exposure nor as a fault, so polling goes on at 10 ms, while 0xE1 further
    // down is a fault.
    rig.sensor.slot[0].acqOverride = 0x00;
    rig.sensor.slot[0].armed = false; // reports AcqState 0 (not armed, no fault)
    rig.StepTimes(20);
    EXPECT_EQ(rig.display.CycleState, Armed);
    EXPECT_EQ(rig.cycle.ChosenPeriod(), 10u);
    rig.sensor.slot[0].acqOverride = 0xE1;
    rig.StepTimes(1);
    EXPECT_EQ(rig.display.CycleState, Fault);
    rig.StepTimes(1);
    EXPECT_TRUE(rig.display.LedRed);
    EXPECT_EQ(rig.sensor.commands.back(), (CommandCall{0x03, 1, 0}));
    EXPECT_EQ(rig.cycle.NextState(), Identify);
    EXPECT_EQ(rig.cycle.AwaitedMask(), 0x08);
}

TEST(AcqCycle, ASensorLostWhileAwaitingIsClosedAndSearchedAgain) {
    Rig rig;
    rig.sensor.slot[0].present = true;
    rig.sensor.slot[0].needsInit = true;
    rig.cycle.Step();
    rig.cycle.Step();
    ASSERT_EQ(rig.display.CycleState, Await);
    // A lost slot still answers with result Ok; the loss shows as AcqState 0xE2 with flags 0.
    rig.sensor.slot[0].lost = true;
    rig.cycle.Step();
    EXPECT_EQ(rig.sensor.closed, std::vector<int>{0});
    EXPECT_EQ(rig.display.CycleState, Identify);
}

TEST(AcqCycle, DarkTransferTestFailureReconnects) {
    Rig rig;
    rig.sensor.slot[0].present = true;
    // This setting puts DarkTest on the way to Armed. The state is reached one step before the
    // transfer is tried, so the outcome can be set after StepUntil returns.
    rig.host.settings["TestBugKAVRO2"] = 1;
    ASSERT_TRUE(rig.StepUntil(DarkTest));
    rig.sensor.slot[0].darkTestFails = true;
    rig.cycle.Step();
    EXPECT_EQ(rig.sensor.reconnected, std::vector<int>{0});
    EXPECT_EQ(rig.display.CycleState, Identify);
    EXPECT_EQ(rig.cycle.ChosenPeriod(), 500u);
    rig.sensor.slot[0].darkTestFails = false;
    ASSERT_TRUE(rig.StepUntil(DarkTest));
    rig.cycle.Step();
    EXPECT_EQ(rig.display.CycleState, Armed);
    EXPECT_FALSE(rig.display.LedRed);
    EXPECT_EQ(rig.cycle.ChosenPeriod(), 200u);
}

TEST(AcqCycle, ExposureLevelIsClearedFifteenSecondsAfterTheAcquisition) {
    Rig rig;
    rig.sensor.slot[0].present = true;
    ASSERT_TRUE(rig.StepUntil(Armed));
    rig.sensor.slot[0].exposed = true;
    rig.cycle.Step();
    ASSERT_EQ(rig.display.ExposureLevel, 1234);
    // The clock is moved by hand and a bare Step doesn't advance it, so the limit is exact: at
    // 15000 ms the level stays, at 15001 it is cleared.
    rig.host.tick += 15000;
    rig.cycle.Step();
    EXPECT_EQ(rig.display.ExposureLevel, 1234);
    rig.host.tick += 1;
    rig.cycle.Step();
    EXPECT_EQ(rig.display.ExposureLevel, 0);
}

TEST(AcqCycle, WhileTheParametersDialogIsOpenItGathersInsteadOfArming) {
    Rig rig;
    rig.sensor.slot[0].present = true;
    ASSERT_TRUE(rig.StepUntil(Armed));
    // Opening the dialog while armed goes through Fault, the state that disarms the slot, before
    // the details are gathered in Identify.
    rig.cycle.ParamsOpened();
    EXPECT_TRUE(rig.display.ParamsOpen);
    EXPECT_EQ(rig.display.CycleState, Fault);
    rig.StepTimes(4);
    EXPECT_EQ(rig.display.CycleState, Identify);
    // These texts and values come from the fake's replies: V12 from 0x83, hexadecimal 81 from
    // 0x84, 42 from byte 3 of 0x87, and 0x0C * 256 + 0xE4 = 3300 from 0x8F.
    EXPECT_EQ(rig.display.SerialText[0], "100123");
    EXPECT_EQ(rig.display.SwRevText[0], "V12");
    EXPECT_EQ(rig.display.HwRevText[0], "81");
    EXPECT_EQ(rig.display.ExposureCountText[0], "42");
    EXPECT_EQ(rig.display.SlotStatus[0][0], 0x48);
    EXPECT_EQ(rig.display.MonitorValues[0][0], 3300);
    EXPECT_EQ(rig.display.ExposureLevel, 255);
    EXPECT_TRUE(rig.display.LedGreen);
    EXPECT_EQ(rig.cycle.ChosenPeriod(), 500u);

    rig.cycle.ParamsClosed();
    EXPECT_FALSE(rig.display.ParamsOpen);
    EXPECT_EQ(rig.display.CycleState, DeviceChange);
    // With DemoMode set, the same opening and closing ends in Fault with the demo on, not in
    // DeviceChange.
    rig.host.settings["DemoMode"] = 1;
    rig.cycle.ParamsOpened();
    rig.cycle.ParamsClosed();
    EXPECT_TRUE(rig.display.DemoOn);
    EXPECT_EQ(rig.display.CycleState, Fault);
}

TEST(AcqCycle, LeaveDisarmsClosesAndEnds) {
    Rig rig;
    rig.sensor.slot[0].present = true;
    ASSERT_TRUE(rig.StepUntil(Armed));
    rig.cycle.RequestLeave();
    rig.cycle.Step();
    EXPECT_EQ(rig.sensor.commands.back(), (CommandCall{0x03, 1, 0}));
    EXPECT_EQ(rig.sensor.closed, std::vector<int>{0});
    EXPECT_TRUE(rig.host.closed);
    EXPECT_TRUE(rig.cycle.Finished());
    // The period is an optional: empty, not 0, means that no timer is wanted any more.
    EXPECT_FALSE(rig.cycle.ChosenPeriod());
    EXPECT_EQ(rig.cycle.SensorText(), "");
}

// The cycle's messages show a state by its number.
TEST(CycleStates, PrintAsTheirNumbers) {
    std::ostringstream out;
    out << CycleState::Busy << ' ' << CycleState::Armed << ' ' << CycleState::Reset;
    EXPECT_EQ(out.str(), "0 3 9");
}

} // namespace

} // namespace orvane::testing
