// Every fault the simulated sensor can inject, seen through the sensor link: the result
// code, and a slot that is closed exactly when the handle became invalid.
#include "link_fixture.h"

namespace orvane::test {
namespace {

struct FaultCase {
    const char* name;
    std::function<void(sim::SensorFaults&)> inject;
    std::function<int(SensorLink&)> operation;
    int expected;
    bool slotStaysOpen;
};

int Command00(SensorLink& link_) {
    std::uint16_t status = 0;
    return KAVRO_II_Params(link_, 0x00, 0, 0, status, T1);
}
int Command88(SensorLink& link_) {
    std::array<std::uint8_t, 4> reply{};
    std::uint16_t status = 0;
    return KAVRO_II_Params(link_, 0x88, 4, 0, reply, status, T1);
}
int StatusAcq(SensorLink& link_) {
    std::uint8_t acq = 0, flags = 0, aux = 0;
    GetStatus(link_, T1, acq, flags, aux);
    return acq;
}
int Wait48(SensorLink& link_) {
    return WaitStatus(link_, 0x48, 3000, T1);
}
// Arms, exposes and reads the image: the received byte count, or -1.
int ImageBytes(SensorLink& link_) {
    std::uint16_t status = 0;
    if (KAVRO_II_Params(link_, 0x03, 0, 0, status, T1) != 0) return -2;
    auto* bus = static_cast<sim::SimulatedBus*>(link_.Bus());
    if (!bus->TriggerExposure(0)) return -3;
    std::vector<std::uint8_t> image(kPackedImageBytesT1);
    std::size_t received = 0;
    return ReadBulkImage(link_, T1, image, 20000, received) ? int(received) : -1;
}
// Takes a dark and tells whether its photodiode samples show X-rays (a byte of 111 or more).
int DarkSeesXrays(SensorLink& link_) {
    std::uint16_t status = 0;
    if (KAVRO_II_Params(link_, 0x89, 0, 100, status, T1) != 0) return -1;
    std::array<std::uint8_t, 1024> samples{};
    if (KAVRO_II_Params(link_, 0x91, 1024, 0, samples, status, T1) != 0) return -1;
    return std::any_of(samples.begin(), samples.end(), [](std::uint8_t b) { return b >= 111; }) ? 1 : 0;
}

const int kImage = int(kPackedImageBytesT1);

class FaultTest : public LinkTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTest, GivesItsResult) {
    const FaultCase& c = GetParam();
    MakeBus({Sensor(1, 100001)});
    ASSERT_EQ(link_.EnsureOpen(T1), 0);
    sim::SensorFaults faults;
    c.inject(faults);
    bus_->SetFaults(0, faults);
    clock_.tickStep = 100;
    EXPECT_EQ(c.operation(link_), c.expected);
    EXPECT_EQ(link_.SlotHasDevice(T1), c.slotStaysOpen);
}

INSTANTIATE_TEST_SUITE_P(
    All, FaultTest,
    ::testing::Values(
        FaultCase{"none", [](auto&) {}, Command00, 0, true},
        FaultCase{"send_fails", [](auto& f) { f.command.failSend = true; }, Command00, 1460, true},
        FaultCase{"unplug_mid_exchange", [](auto& f) { f.command.unplug = true; }, Command00, 1460, false},
        FaultCase{"datastage_fails", [](auto& f) { f.command.failDataStage = true; }, Command88, 1460, true},
        FaultCase{"status_read_fails", [](auto& f) { f.command.failStatus = true; }, Command00, 1460, true},
        FaultCase{"wrong_echo", [](auto& f) { f.command.wrongEcho = true; }, Command00, 6815, true},
        FaultCase{"progress_then_ok", [](auto& f) { f.command.progressPolls = 3; }, Command00, 0, true},
        FaultCase{"progress_then_error", [](auto& f) { f.command = {.progressPolls = 1, .statusCode = 2}; },
                  Command00, 774, true},
        FaultCase{"status_2", [](auto& f) { f.command.statusCode = 2; }, Command88, 774, true},
        FaultCase{"status_3", [](auto& f) { f.command.statusCode = 3; }, Command88, 1109, true},
        FaultCase{"status_ff", [](auto& f) { f.command.statusCode = 0xFF; }, Command88, 1606, true},
        FaultCase{"status_other", [](auto& f) { f.command.statusCode = 0x80; }, Command88, 14007, true},
        FaultCase{"fault_on_another_command",
                  [](auto& f) { f.command = {.command = 0x01, .failSend = true}; }, Command00, 0, true},
        FaultCase{"short_datastage", [](auto& f) { f.command.shortDataStage = 1; }, Command88, 0, true},
        // No DataStage at all: the status answer is taken as data and the real status never comes.
        FaultCase{"datastage_missing", [](auto& f) { f.command.shortDataStage = 4; }, Command88, 1460, true},
        FaultCase{"no_endpoint_06", [](auto& f) { f.missingEndpoints = {0x06}; }, Command00, 774, true},
        FaultCase{"no_endpoint_88", [](auto& f) { f.missingEndpoints = {0x88}; }, Command00, 774, true},
        FaultCase{"no_endpoint_81", [](auto& f) { f.missingEndpoints = {0x81}; }, StatusAcq, 0xE0, true},
        FaultCase{"no_endpoint_82", [](auto& f) { f.missingEndpoints = {0x82}; }, ImageBytes, -1, true},
        FaultCase{"status_report_fails", [](auto& f) { f.failStatusReport = true; }, StatusAcq, 0xE2, true},
        FaultCase{"acq_e0", [](auto& f) { f.acqState = 0xE0; }, Wait48, 0xE0, true},
        FaultCase{"acq_e1", [](auto& f) { f.acqState = 0xE1; }, Wait48, 0xE1, true},
        FaultCase{"acq_e2", [](auto& f) { f.acqState = 0xE2; }, Wait48, 0xE2, true},
        FaultCase{"acq_other_reported", [](auto& f) { f.acqState = 0x33; }, StatusAcq, 0x33, true},
        FaultCase{"image_whole", [](auto&) {}, ImageBytes, kImage, true},
        FaultCase{"image_lost_bytes", [](auto& f) { f.lostImageBytes = 3; }, ImageBytes, kImage - 3, true},
        FaultCase{"image_never_comes", [](auto& f) { f.failImage = true; }, ImageBytes, -1, true},
        FaultCase{"dark_clean", [](auto&) {}, DarkSeesXrays, 0, true},
        FaultCase{"xrays_during_dark", [](auto& f) { f.xraysDuringDark = 1; }, DarkSeesXrays, 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkTest, FaultCountedDownEndsAfterItsExchanges) {
    MakeBus({Sensor(1, 100001)});
    ASSERT_EQ(link_.EnsureOpen(T1), 0);
    sim::SensorFaults faults;
    faults.command = {.times = 2, .wrongEcho = true};
    bus_->SetFaults(0, faults);
    EXPECT_EQ(Command00(link_), 6815);
    EXPECT_EQ(Command00(link_), 6815);
    EXPECT_EQ(Command00(link_), 0);
}

TEST_F(LinkTest, SensorGoneAtEveryStepOfAnExchange) {
    // The device disappears before the command, between the DataStage and the status,
    // and while a status report is read: the link never reads stale data and the slot
    // is closed each time.
    MakeBus({Sensor(1, 100001)});
    ASSERT_EQ(link_.EnsureOpen(T1), 0);
    bus_->Unplug(0);
    EXPECT_EQ(Command88(link_), 55);
    EXPECT_FALSE(link_.SlotHasDevice(T1));
    bus_->Plug(0);

    ASSERT_EQ(link_.EnsureOpen(T1), 0);
    sim::SensorFaults faults;
    faults.command = {.command = 0x88, .unplug = true};
    bus_->SetFaults(0, faults);
    EXPECT_EQ(Command88(link_), 1460);
    EXPECT_FALSE(link_.SlotHasDevice(T1));
    bus_->SetFaults(0, {});
    bus_->Plug(0);

    ASSERT_EQ(link_.EnsureOpen(T1), 0);
    bus_->Unplug(0);
    std::uint8_t acq = 0, flags = 0, aux = 0;
    EXPECT_EQ(GetStatus(link_, T1, acq, flags, aux), 55);
    EXPECT_EQ(GetCurrentStatus(link_, T1, flags, aux), 0xE0) << "closed slot: no endpoint";
}

} // namespace
} // namespace orvane::test
