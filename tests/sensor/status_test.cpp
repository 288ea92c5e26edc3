// Status report reads, the oscilloscope form and WaitStatus.
#include "link_fixture.h"
#include "sensor/sensor_protocol.h"

namespace orvane::test {
namespace {

class StatusTest : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        // With needsInit the sensor starts with flags 0x10 and refuses to arm until command 01 has
        // run. Several tests below depend on this starting state.
        MakeBus({Sensor(1, 100001, /*needsInit=*/true)});
        ASSERT_EQ(link_.EnsureOpen(T1), 0);
        ClearTrace();
    }
};

TEST_F(StatusTest, GuardedReadGivesTheThreeBytesAndTraces) {
    // The outputs start at 1 so that a byte left unwritten cannot pass for a real 0.
    std::uint8_t acq = 1, flags = 1, aux = 1;
    EXPECT_EQ(GetStatus(link_, T1, acq, flags, aux), 0);
    EXPECT_EQ(flags, 0x10);
    EXPECT_EQ(acq, 0x00);
    EXPECT_EQ(aux, 0x1A);
    // The report has six bytes: the flags come first, the acquisition state second and the
    // auxiliary value fifth.
    EXPECT_EQ(TakeTrace(), "|Get Current Status T1|+-> Status ( 10 00 00 00 1A 00 )");
}

TEST_F(StatusTest, StateMachineThroughInitArmExposureAndImage) {
    std::uint16_t status = 0;
    EXPECT_EQ(KAVRO_II_Params(link_, 0x03, 0, 0, status, T1), 1109) << "arming needs initialisation first";
    ASSERT_EQ(KAVRO_II_Params(link_, 0x01, 0, 0, status, T1), 0);
    // The order is fixed: initialise and wait for 0x48, arm and wait for 0x44, expose, read the
    // image. After the read the sensor is back at 0x48 without a further command.
    EXPECT_EQ(WaitStatus(link_, 0x48, 3000, T1), 0);
    ASSERT_EQ(KAVRO_II_Params(link_, 0x03, 0, 0, status, T1), 0);
    EXPECT_EQ(WaitStatus(link_, 0x44, 5000, T1), 0);
    std::uint8_t acq = 0, flags = 0, aux = 0;
    ASSERT_EQ(GetStatus(link_, T1, acq, flags, aux), 0);
    EXPECT_EQ(acq, 0xFF);
    // The two low flag bits tell an exposure: they are clear while the sensor is merely armed and
    // at least one is set after the trigger. The acquisition state is 0xFF in both cases.
    EXPECT_EQ(flags & 0x03, 0);
    ASSERT_TRUE(bus_->TriggerExposure(0));
    ASSERT_EQ(GetStatus(link_, T1, acq, flags, aux), 0);
    EXPECT_EQ(acq, 0xFF);
    EXPECT_NE(flags & 0x03, 0);

    std::vector<std::uint8_t> image(kPackedImageBytesT1);
    std::size_t received = 0;
    EXPECT_TRUE(ReadBulkImage(link_, T1, image, 20000, received));
    EXPECT_EQ(received, kPackedImageBytesT1);
    EXPECT_NE(TakeTrace().find("XferImage result : Ok"), std::string::npos);
    EXPECT_EQ(WaitStatus(link_, 0x48, 3000, T1), 0);
    // Command 03 both arms and disarms: parameter 0 arms, 1 disarms.
    ASSERT_EQ(KAVRO_II_Params(link_, 0x03, 0, 1, status, T1), 0) << "disarm";
    EXPECT_EQ(WaitStatus(link_, 0x08, 3000, T1), 0);
}

TEST_F(StatusTest, AutomaticExposureAfterTheDelay) {
    link_.ForceCloseDevice(T1);
    auto config = Sensor(2, 100002);
    config.exposureDelayMs = 500;
    MakeBus({config});
    std::uint16_t status = 0;
    // This sensor is made without needsInit, so it can be armed straight away, and the command
    // itself opens T2.
    ASSERT_EQ(KAVRO_II_Params(link_, 0x03, 0, 0, status, T2), 0);
    std::uint8_t acq = 0, flags = 0, aux = 0;
    GetStatus(link_, T2, acq, flags, aux);
    EXPECT_EQ(flags & 0x01, 0);
    // The simulated sensor follows the fake clock, so moving it by 500 ms triggers the exposure
    // without real waiting.
    clock_.now += 500;
    GetStatus(link_, T2, acq, flags, aux);
    EXPECT_EQ(flags & 0x01, 0x01);
    EXPECT_EQ(acq, 0xFF);
}

TEST_F(StatusTest, FailedReadsShowAsAcqStateOnly) {
    sim::SensorFaults faults;
    faults.failStatusReport = true;
    bus_->SetFaults(0, faults);
    std::uint8_t acq = 0, flags = 9, aux = 9;
    // A failed read still returns 0. Callers have to look at the acquisition state, where 0xE2
    // means the transfer failed and 0xE0 that the endpoint is missing; the flags are cleared.
    EXPECT_EQ(GetStatus(link_, T1, acq, flags, aux), 0);
    EXPECT_EQ(acq, 0xE2);
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(TakeTrace(), "|Get Current Status T1|+-> XferData error");

    faults = {};
    faults.missingEndpoints = {0x81};
    bus_->SetFaults(0, faults);
    EXPECT_EQ(GetStatus(link_, T1, acq, flags, aux), 0);
    EXPECT_EQ(acq, 0xE0);
    EXPECT_EQ(TakeTrace(), "|Get Current Status T1|+-> Invalide EndPoint");
}

TEST_F(StatusTest, GuardedReadOpensOrRefuses) {
    link_.ForceCloseDevice(T1);
    std::uint8_t acq = 0, flags = 0, aux = 0;
    EXPECT_EQ(GetStatus(link_, T2, acq, flags, aux), 55) << "no size-2 sensor";
    EXPECT_EQ(GetStatus(link_, T1, acq, flags, aux), 0) << "opens the empty slot";
    bus_->Unplug(0);
    EXPECT_EQ(GetStatus(link_, T1, acq, flags, aux), 55);
    EXPECT_FALSE(link_.SlotHasDevice(T1));
    link_.SetBus(nullptr);
    EXPECT_EQ(GetStatus(link_, T1, acq, flags, aux), 648);
}

TEST_F(StatusTest, OscilloscopeStreamsPhotodiodeBytes) {
    std::uint16_t status = 0;
    ASSERT_EQ(KAVRO_II_Params(link_, 0x01, 0, 0, status, T1), 0);
    ASSERT_EQ(KAVRO_II_Params(link_, 0x03, 0, 0, status, T1), 0);
    PhotodiodeBytes phd{};
    std::uint8_t acq = 0, flags = 0, aux = 0;
    ASSERT_EQ(GetOscilloscope(link_, T1, acq, flags, aux, phd), 0);
    EXPECT_EQ(phd, PhotodiodeBytes{}) << "no stream yet";
    ClearTrace();
    // The photodiode bytes stay zero, even on an armed sensor, until this command starts the
    // stream.
    ASSERT_EQ(KAVRO_II_Params(link_, 0x1C, 0, 0x101, status, T1), 0);
    ASSERT_EQ(GetOscilloscope(link_, T1, acq, flags, aux, phd), 0);
    EXPECT_NE(flags & 0x04, 0);
    EXPECT_TRUE(std::all_of(phd.begin(), phd.end(), [](std::uint8_t b) { return b != 0; }));
    const std::string trace = TakeTrace();
    EXPECT_NE(trace.find("Get Current Oscilloscope T1 +-> Status ( 44 FF 00 00 1A 00 ) +-> Phd ( "),
              std::string::npos);
}

TEST_F(StatusTest, WaitStatusOutcomes) {
    // Mask already met on the first poll.
    EXPECT_EQ(WaitStatus(link_, 0x10, 3000, T1), 0);
    // Never met: time-out, measured on the link clock.
    const std::uint32_t before = clock_.now;
    // The sensor has not been initialised, so 0x48 cannot appear and the wait ends with 0xEF. The
    // time passes on the fake clock, not in reality.
    EXPECT_EQ(WaitStatus(link_, 0x48, 3000, T1), 0xEF);
    EXPECT_GT(clock_.now - before, 3000u);
    // The sensor reports a fault.
    for (int code : {0xE0, 0xE1, 0xE2}) {
        sim::SensorFaults faults;
        faults.acqState = code;
        bus_->SetFaults(0, faults);
        // A fault code in the acquisition state ends the wait and is returned unchanged, ahead of
        // the time-out.
        EXPECT_EQ(WaitStatus(link_, 0x48, 3000, T1), code);
    }
    // Nothing to read from.
    link_.ForceCloseDevice(T1);
    // WaitStatus does not open an empty slot as GetStatus does. The sensor is still plugged in and
    // reporting 0xE2, yet the result is 0xE0.
    EXPECT_EQ(WaitStatus(link_, 0x48, 3000, T1), 0xE0);
}

} // namespace
} // namespace orvane::test
