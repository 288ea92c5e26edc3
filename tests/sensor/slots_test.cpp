// Slots: the two-size search, closing, reconnecting, counting and device changes.
#include "link_fixture.h"
#include "sensor/device_change.h"
#include "sensor/sensor_protocol.h"

namespace orvane::test {
namespace {

class SlotsTest : public LinkTest {
protected:
    // The result of ReadSerialNumber is dropped, so callers must compare the number with a known
    // serial. The read sends commands, which moves the link's sequence byte and adds to the trace.
    std::uint32_t SerialOf(int slot) {
        std::uint32_t serial = 0;
        ReadSerialNumber(link_, slot, serial);
        return serial;
    }
};

TEST_F(SlotsTest, FindsEachSizeInItsSlot) {
    // The size-2 sensor sits in front, so the search for T1 has to pass over position 0. Positions
    // count from 0, hence "position 1" in the found line.
    MakeBus({Sensor(2, 200002), Sensor(1, 100001)});
    GetCallTrace().SetLogInfo(false);
    EXPECT_EQ(link_.ForceOpenDevice(T1), 0);
    // The found line replaces whatever the search traced.
    EXPECT_EQ(
        GetCallTrace().Text(),
        "\r\nKAVRO\u00b2 T1 trouv\u00e9 (KAVRO II simulated sensor (size 1, serial 100001)) en position 1.");
    EXPECT_EQ(link_.ForceOpenDevice(T2), 0);
    EXPECT_EQ(SerialOf(T1), 100001u);
    EXPECT_EQ(SerialOf(T2), 200002u);
    EXPECT_EQ(link_.ForceOpenDevice(T1), 55) << "already open";
}

TEST_F(SlotsTest, TwoOfTheSameSizeTakesTheLowestPosition) {
    MakeBus({Sensor(1, 100001), Sensor(1, 100003)});
    EXPECT_EQ(link_.ForceOpenDevice(T1), 0);
    EXPECT_EQ(SerialOf(T1), 100001u);
    ClearTrace();
    // Both sensors are size 1, so T2 has nothing to take. The failed search must leave the open T1
    // alone.
    EXPECT_EQ(link_.ForceOpenDevice(T2), 55);
    EXPECT_FALSE(link_.SlotHasDevice(T2));
    const std::string trace = TakeTrace();
    EXPECT_NE(trace.find("ForceOpenDevice T2"), std::string::npos);
    // The ending is ten bytes long: eight plain characters and a superscript two that takes two
    // bytes in UTF-8.
    EXPECT_EQ(trace.substr(trace.size() - 10), "No KAVRO\u00b2");
    EXPECT_EQ(SerialOf(T1), 100001u) << "T1 keeps its sensor";
}

TEST_F(SlotsTest, SizeTwoFoundWhileOpeningT1IsHandedToT2) {
    auto& bus = MakeBus({Sensor(2, 200002), Sensor(1, 100001)});
    ASSERT_EQ(link_.ForceOpenDevice(T2), 0);
    // Unplugging and replugging makes the handle invalid while the slot keeps its device object,
    // so SlotHasDevice and SlotHandleValid give different answers.
    bus.Unplug(0);
    bus.Plug(0);
    ASSERT_TRUE(link_.SlotHasDevice(T2));
    ASSERT_FALSE(link_.SlotHandleValid(T2)) << "the object of T2 is left over from before the replug";
    // The search meets the size-2 sensor at position 0 first. It puts that one into T2, replacing
    // the stale handle, and goes on to position 1 for T1.
    EXPECT_EQ(link_.ForceOpenDevice(T1), 0);
    EXPECT_TRUE(link_.SlotHandleValid(T2)) << "T2's object now holds the size-2 sensor at position 0";
    EXPECT_EQ(SerialOf(T2), 200002u);
    EXPECT_EQ(SerialOf(T1), 100001u);
}

// Two links, each with its own bus and clock, share nothing: not the slots, not the
// sequence byte, not the pauses.
TEST_F(SlotsTest, EachLinkHasItsOwnSlotsSequenceByteAndClock) {
    MakeBus({Sensor(1, 100001)});
    FakeLinkClock otherClock;
    SensorLink other(otherClock);
    sim::SimulatorConfig config;
    config.sensors = {Sensor(1, 100005)};
    // The bus reads its time from the second clock through the lambda, so that clock must be
    // declared before the bus and outlive it.
    sim::SimulatedBus otherBus(config, sim::MakeFlatContent(), [&otherClock] { return otherClock.now; });
    other.SetBus(&otherBus);

    ASSERT_EQ(link_.EnsureOpen(T1), 0);
    const std::uint8_t sequence = link_.CurrentSequenceByte();
    EXPECT_NE(sequence, 0) << "the size question went out on this link";
    EXPECT_EQ(other.CurrentSequenceByte(), 0);
    EXPECT_FALSE(other.SlotHasDevice(T1));

    ASSERT_EQ(other.EnsureOpen(T1), 0);
    std::uint32_t serial = 0;
    ASSERT_TRUE(ReadSerialNumber(other, T1, serial));
    EXPECT_EQ(serial, 100005u);
    EXPECT_EQ(SerialOf(T1), 100001u);
    // The three commands come from the SerialOf call just above. What the other link sent is not
    // counted, and the cast allows for a wrap past 255.
    EXPECT_EQ(link_.CurrentSequenceByte(), std::uint8_t(sequence + 3)) << "the three information commands";

    const std::size_t sleeps = clock_.sleeps.size();
    other.ForceCloseDevice(T1);
    EXPECT_EQ(otherClock.sleeps, std::vector<std::uint32_t>{100})
        << "the close pause on the other link's clock";
    EXPECT_EQ(clock_.sleeps.size(), sleeps);
    EXPECT_TRUE(link_.SlotHandleValid(T1));
}

TEST_F(SlotsTest, NoDeviceObject) {
    // Without a bus no device object can be made. This gives 648, which callers can tell from 55
    // for a search that found nothing; the count is simply 0.
    link_.SetBus(nullptr);
    GetCallTrace().SetLogInfo(false);
    EXPECT_EQ(link_.ForceOpenDevice(T1), 648);
    EXPECT_EQ(GetCallTrace().Text(), "\r\nForceOpenDevice T1\r\nnew CCyUSBDevice = null");
    EXPECT_FALSE(link_.SlotHasDevice(T1));
    EXPECT_EQ(link_.EnsureOpen(T1), 648);
    EXPECT_EQ(link_.GetKAVROCount(), 0);
}

TEST_F(SlotsTest, SensorThatDoesNotAnswerItsSizeIsSkipped) {
    auto silent = Sensor(1, 100001);
    // 0x84 is the size question. A sensor that fails it cannot be assigned to a slot, so the
    // search moves on to the next position instead of giving up.
    silent.faults.command = {.command = 0x84, .failStatus = true};
    MakeBus({silent, Sensor(1, 100003)});
    EXPECT_EQ(link_.ForceOpenDevice(T1), 0);
    EXPECT_EQ(SerialOf(T1), 100003u);
}

TEST_F(SlotsTest, SensorLeavingDuringTheSearchEndsItCleanly) {
    auto leaving = Sensor(1, 100001);
    leaving.faults.command = {.command = 0x84, .times = 1, .unplug = true};
    MakeBus({leaving, Sensor(1, 100003)});
    // Losing a sensor in the middle of the search ends that search with 55, although a matching
    // one waits at position 1. The fault is set for one time, and the next call starts afresh.
    EXPECT_EQ(link_.ForceOpenDevice(T1), 55);
    EXPECT_FALSE(link_.SlotHasDevice(T1));
    EXPECT_EQ(link_.ForceOpenDevice(T1), 0) << "the next attempt finds the other one";
    EXPECT_EQ(SerialOf(T1), 100003u);
}

TEST_F(SlotsTest, CloseSleepsAndTraces) {
    MakeBus({Sensor(1, 100001)});
    ASSERT_EQ(link_.EnsureOpen(T1), 0);
    ClearTrace();
    clock_.sleeps.clear();
    EXPECT_EQ(link_.ForceCloseDevice(T1), 0);
    EXPECT_EQ(clock_.sleeps, (std::vector<std::uint32_t>{100}));
    EXPECT_EQ(TakeTrace(), "|ForceCloseDevice T1 +-> Device close");
    // Closing an empty slot still returns 0 and traces its name, but it skips the 100 ms pause and
    // the "Device close" text.
    EXPECT_EQ(link_.ForceCloseDevice(T1), 0);
    EXPECT_EQ(TakeTrace(), "|ForceCloseDevice T1");
    EXPECT_EQ(clock_.sleeps.size(), 1u) << "an empty slot closes without pause";
}

TEST_F(SlotsTest, EnsureOpenAfterUnplugAndReplug) {
    auto& bus = MakeBus({Sensor(1, 100001)});
    EXPECT_EQ(link_.EnsureOpen(T1), 0);
    bus.Unplug(0);
    // This 55 comes from the stale handle: the slot is closed and the call returns. The next 55
    // comes from a search of the empty bus, and once the sensor is back the same call opens it.
    EXPECT_EQ(link_.EnsureOpen(T1), 55);
    EXPECT_FALSE(link_.SlotHasDevice(T1));
    EXPECT_EQ(link_.EnsureOpen(T1), 55) << "nothing on the bus";
    bus.Plug(0);
    EXPECT_EQ(link_.EnsureOpen(T1), 0);
    EXPECT_TRUE(link_.SlotHandleValid(T1));
}

TEST_F(SlotsTest, ReconnectResetsClosesAndWaits) {
    MakeBus({Sensor(1, 100001)});
    ClearTrace();
    clock_.sleeps.clear();
    link_.Reconnect_KAVRO_II(T1); // opens the empty slot first
    EXPECT_FALSE(link_.SlotHasDevice(T1));
    ASSERT_FALSE(clock_.sleeps.empty());
    // The 5000 ms pause has to come last, after the reset and the close, since it gives the sensor
    // time to return. The slot stays empty afterwards; the next operation opens it.
    EXPECT_EQ(clock_.sleeps.back(), 5000u);
    EXPECT_EQ(bus_->StateFlags(0), 0x48) << "freshly powered after the reset";
    const std::string trace = TakeTrace();
    EXPECT_EQ(trace.rfind("|Reconnect_KAVRO_II T1", 0), 0u);
    EXPECT_EQ(trace.find("Invalid device"), std::string::npos);
}

TEST_F(SlotsTest, ReconnectOfAVanishedSensor) {
    auto& bus = MakeBus({Sensor(1, 100001)});
    ASSERT_EQ(link_.EnsureOpen(T1), 0);
    bus.Unplug(0);
    ClearTrace();
    clock_.sleeps.clear();
    link_.Reconnect_KAVRO_II(T1);
    EXPECT_FALSE(link_.SlotHasDevice(T1));
    EXPECT_EQ(TakeTrace(), "|Reconnect_KAVRO_II T1|ForceCloseDevice T1 +-> Device close|+-> Invalid device");
    // The slot is empty now, so this call first tries to open it. When that fails there is nothing
    // to reset, and neither call spends the 5000 ms.
    link_.Reconnect_KAVRO_II(T1); // empty slot, nothing to open
    EXPECT_NE(TakeTrace().find("ForceOpenDevice T1\r\nNo KAVRO\u00b2 +-> Invalid device"), std::string::npos);
    EXPECT_EQ(std::count(clock_.sleeps.begin(), clock_.sleeps.end(), 5000u), 0);
}

TEST_F(SlotsTest, CountIncludesEverySize) {
    auto& bus = MakeBus({Sensor(1, 100001), Sensor(2, 200002)});
    // No slot has been opened at this point: the count is taken from the bus and does not depend
    // on the slots.
    EXPECT_EQ(link_.GetKAVROCount(), 2);
    bus.Unplug(1);
    EXPECT_EQ(link_.GetKAVROCount(), 1);
    bus.Unplug(0);
    EXPECT_EQ(link_.GetKAVROCount(), 0);
}

TEST_F(SlotsTest, SensorWithAnotherVendorIsNotOurs) {
    auto other = Sensor(1, 100001);
    other.vendorId = 0x1234;
    MakeBus({other});
    EXPECT_EQ(link_.ForceOpenDevice(T1), 55);
}

// The expected number of sensors follows from sensorChoice: 0 and 1 stand for one sensor, -1 for
// two and -2 for none. A change is reported when present differs, so {0, 2} is a change and {-1,
// 2} is not.
struct ChangeCase {
    int sensorChoice;
    int present;
    bool changed;
};

class DeviceChangeTest : public LinkTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(DeviceChangeTest, BeepsAndMovesTheCycleOnlyWhenTheCountDiffers) {
    const ChangeCase c = GetParam();
    std::vector<sim::SensorConfig> sensors;
    // The sizes count up from 1, so two sensors are one of each size.
    for (int i = 0; i < c.present; ++i) sensors.push_back(Sensor(1 + i, 100001 + i));
    MakeBus(sensors);
    int entered = 0;
    EXPECT_EQ(HandleDeviceChange(link_, c.sensorChoice, [&] { ++entered; }), c.changed);
    EXPECT_EQ(entered, c.changed ? 1 : 0);
    EXPECT_EQ(notifier_.beeps, c.changed ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(All, DeviceChangeTest,
                         ::testing::Values(ChangeCase{0, 1, false}, ChangeCase{1, 1, false},
                                           ChangeCase{-1, 2, false}, ChangeCase{-2, 0, false},
                                           ChangeCase{-2, 1, true}, ChangeCase{0, 0, true},
                                           ChangeCase{0, 2, true}, ChangeCase{-1, 1, true}));

TEST_F(SlotsTest, BusReportsPlugAndUnplug) {
    auto& bus = MakeBus({Sensor(1, 100001)});
    int changes = 0;
    bus.SetDeviceChangeCallback([&] { ++changes; });
    bus.Unplug(0);
    bus.Plug(0);
    EXPECT_EQ(changes, 2);
    // The callback refers to a local variable while the bus belongs to the fixture, so it must be
    // removed before the test returns.
    bus.SetDeviceChangeCallback({});
}

} // namespace
} // namespace orvane::test
