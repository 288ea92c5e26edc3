// Information text, serial number, dose record, dark-transfer self-test and the image read.
#include "link_fixture.h"
#include "sensor/sensor_protocol.h"

namespace orvane::test {
namespace {

class CompositeTest : public LinkTest {};

TEST_F(CompositeTest, InformationTextAndSerialNumber) {
    MakeBus({Sensor(1, 123456)});
    std::string text;
    EXPECT_EQ(ReadSensorInfo(link_, T1, text), 0);
    EXPECT_EQ(text, "123456;KAVRO II;T1;123456;SIM");
    EXPECT_EQ(InfoField0(text), "123456");
    std::uint32_t serial = 0;
    EXPECT_TRUE(ReadSerialNumber(link_, T1, serial));
    EXPECT_EQ(serial, 123456u);
    std::uint16_t length = 0;
    EXPECT_EQ(ReadInfoLength(link_, T1, length), 0);
    EXPECT_EQ(length, 256);
}

TEST_F(CompositeTest, SerialNumberThatIsNoNumber) {
    auto c = Sensor(1, 5);
    c.name = "KV-A";
    MakeBus({c});
    std::uint32_t serial = 7;
    EXPECT_FALSE(ReadSerialNumber(link_, T1, serial));
    EXPECT_EQ(serial, 0u);
}

TEST_F(CompositeTest, FailedPresenceGivesNoText) {
    auto c = Sensor(1, 123456);
    MakeBus({c});
    ASSERT_EQ(link_.EnsureOpen(T1), 0);
    sim::SensorFaults f;
    f.command = {.command = 0x00, .statusCode = 2};
    bus_->SetFaults(0, f);
    std::string text = "old";
    EXPECT_EQ(ReadSensorInfo(link_, T1, text), 774);
    EXPECT_EQ(text, "");
    // A failure after the presence command: presence succeeded, the text stays empty.
    f.command = {.command = 0x86, .failDataStage = true};
    bus_->SetFaults(0, f);
    EXPECT_EQ(ReadSensorInfo(link_, T1, text), 0);
    EXPECT_EQ(text, "");
}

TEST_F(CompositeTest, InsideSerialRange) {
    EXPECT_FALSE(IsInsideSerial(199999));
    EXPECT_TRUE(IsInsideSerial(200000));
    EXPECT_TRUE(IsInsideSerial(399998));
    EXPECT_FALSE(IsInsideSerial(399999));
}

TEST_F(CompositeTest, DoseRecordDecoded) {
    auto c = Sensor(2, 250000);
    c.inside = true;
    MakeBus({c});
    InsideRecord r;
    ASSERT_TRUE(ReadInsideData(link_, T2, r));
    InsideRecord expected{70, 7, 0x78, 0x76, 0, 0x012C, 2, 0x50, 1, 0};
    EXPECT_EQ(r, expected);
    EXPECT_FALSE(std::filesystem::exists(HardwareLogSubFolder() / "BKIIINSIDE.Log"));
}

struct DoseCase {
    const char* name;
    bool inside;
    int notReady;
    int error;
    bool ok;
    std::size_t sleeps; // 25 ms pauses between retries
    const char* logLine;
};

class DoseTest : public LinkTest, public ::testing::WithParamInterface<DoseCase> {};

TEST_P(DoseTest, RetriesAndFailures) {
    const DoseCase d = GetParam();
    auto c = Sensor(2, 250000);
    c.inside = d.inside;
    c.doseNotReady = d.notReady;
    c.doseError = d.error;
    MakeBus({c});
    ASSERT_EQ(link_.EnsureOpen(T2), 0);
    clock_.sleeps.clear();
    InsideRecord r;
    EXPECT_EQ(ReadInsideData(link_, T2, r), d.ok);
    EXPECT_EQ(std::count(clock_.sleeps.begin(), clock_.sleeps.end(), 25u), std::ptrdiff_t(d.sleeps));
    const std::string log = testing::ReadFileBytes(HardwareLogSubFolder() / "BKIIINSIDE.Log");
    EXPECT_EQ(log, d.logLine);
    if (!d.ok) {
        InsideRecord zero;
        zero.Spare_1 = r.Spare_1;
        EXPECT_EQ(r, zero);
    }
}

INSTANTIATE_TEST_SUITE_P(All, DoseTest,
                         ::testing::Values(DoseCase{"ready_after_two", true, 2, 0, true, 2, ""},
                                           DoseCase{"never_ready", true, -1, 0, false, 2,
                                                    "2024-05-06 07:08:09 | Err : 6 | HRes :        0\r\n"},
                                           DoseCase{"error_byte", true, 0, 9, false, 0,
                                                    "2024-05-06 07:08:09 | Err : 9 | HRes :        0\r\n"},
                                           DoseCase{"not_inside", false, 0, 0, false, 0,
                                                    "2024-05-06 07:08:09 | Err : 0 | HRes :      646\r\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CompositeTest, DarkTransferSelfTest) {
    MakeBus({Sensor(1, 100001, true)});
    std::uint16_t status = 0;
    ASSERT_EQ(KAVRO_II_Params(link_, 0x01, 0, 0, status, T1), 0);
    ASSERT_EQ(KAVRO_II_Params(link_, 0x03, 0, 0, status, T1), 0);
    ClearTrace();
    bus_->ClearReceivedCommands(0);
    EXPECT_TRUE(XferDarkImgTest(link_, T1));
    const std::string trace = TakeTrace();
    EXPECT_NE(trace.find("XferDarkImgTest T1"), std::string::npos);
    EXPECT_NE(trace.find("XferImage result : Ok"), std::string::npos);
    EXPECT_NE(trace.find("XferDarkImgTest T1 : Ok"), std::string::npos);
    auto sent = bus_->ReceivedCommands(0);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0], (std::array<std::uint8_t, 8>{sent[0][0], 0x89, 0, 0, 0, 0, 0, 100}));
    EXPECT_EQ(bus_->StateFlags(0) & 0x44, 0x44) << "armed again";
}

struct DarkFault {
    const char* name;
    sim::SensorFaults faults;
    const char* expectedTrace;
};

class DarkTestFaults : public LinkTest, public ::testing::WithParamInterface<DarkFault> {};

TEST_P(DarkTestFaults, FailsWithItsTrace) {
    MakeBus({Sensor(1, 100001)});
    std::uint16_t status = 0;
    ASSERT_EQ(KAVRO_II_Params(link_, 0x03, 0, 0, status, T1), 0);
    bus_->SetFaults(0, GetParam().faults);
    clock_.tickStep = 100; // the re-arm loop gives up after 5000 ms
    ClearTrace();
    EXPECT_FALSE(XferDarkImgTest(link_, T1));
    EXPECT_NE(TakeTrace().find(GetParam().expectedTrace), std::string::npos);
}

sim::SensorFaults DarkRefused() {
    sim::SensorFaults f;
    f.command = {.command = 0x89, .statusCode = 2};
    return f;
}
sim::SensorFaults ImageNeverComes() {
    sim::SensorFaults f;
    f.failImage = true;
    return f;
}
sim::SensorFaults ArmRefused() {
    sim::SensorFaults f;
    f.command = {.command = 0x03, .statusCode = 3};
    return f;
}
sim::SensorFaults NoImageEndpoint() {
    sim::SensorFaults f;
    f.missingEndpoints = {0x82};
    return f;
}

INSTANTIATE_TEST_SUITE_P(
    All, DarkTestFaults,
    ::testing::Values(DarkFault{"dark_refused", DarkRefused(), "XferDarkImgTest T1 : NotOk"},
                      DarkFault{"image_lost", ImageNeverComes(), "XferImage result : Not Ok"},
                      DarkFault{"no_rearm", ArmRefused(), "XferDarkImgTest T1 : Unable to rearm"},
                      DarkFault{"no_endpoint", NoImageEndpoint(), "XferDarkImgTest T1 : NotOk"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CompositeTest, ImageReadReportsTheReceivedLength) {
    auto c = Sensor(2, 100002);
    c.faults.lostImageBytes = 3;
    MakeBus({c});
    std::uint16_t status = 0;
    ASSERT_EQ(KAVRO_II_Params(link_, 0x03, 0, 0, status, T2), 0);
    ASSERT_TRUE(bus_->TriggerExposure(0));
    std::vector<std::uint8_t> image(kPackedImageBytesT2);
    std::size_t received = 0;
    EXPECT_TRUE(ReadBulkImage(link_, T2, image, 20000, received));
    EXPECT_EQ(received, kPackedImageBytesT2 - 3);
    // Nothing more to read: the transfer fails.
    EXPECT_FALSE(ReadBulkImage(link_, T2, image, 20000, received));
    EXPECT_EQ(received, 0u);
    EXPECT_FALSE(ReadBulkImage(link_, T1, image, 20000, received)) << "empty slot";
}

TEST_F(CompositeTest, MonitoringValues) {
    MakeBus({Sensor(1, 100001)});
    std::array<std::uint16_t, 4> v{};
    EXPECT_EQ(ReadMonitoringValues(link_, T1, v), 0);
    EXPECT_EQ(v, (std::array<std::uint16_t, 4>{3300, 5020, 3310, 1810}));
}

} // namespace
} // namespace orvane::test
