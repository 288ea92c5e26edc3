// The command exchange: exact traces of whole exchanges, status branches, DataStage
// rules and the sequence byte.
#include "link_fixture.h"
#include "sensor/sensor_protocol.h"

namespace orvane::test {
namespace {

// Opening T1 sends commands and traces of its own, so the trace is cleared last and the expected
// texts begin with the test's own command. A failed ASSERT in SetUp keeps the test body from
// running.
class ProtocolTest : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        MakeBus({Sensor(1, 100001)});
        ASSERT_EQ(link_.EnsureOpen(T1), 0);
        ClearTrace();
    }
    // The faults start from defaults on each call, so a new call replaces what an earlier one set
    // at position 0, and an empty argument restores normal answers.
    void SetCommandFault(const sim::CommandFaults& f) {
        sim::SensorFaults faults;
        faults.command = f;
        bus_->SetFaults(0, faults);
    }
};

TEST_F(ProtocolTest, CommandWithDataStageTracesTheWholeExchange) {
    // Seq has to be read before the command goes out: it gives, as two hex digits, the sequence
    // byte that the next command will carry.
    const std::string s = Seq();
    std::uint8_t size = 0;
    std::uint16_t status = 0;
    ASSERT_EQ(KAVRO_II_Params(link_, 0x84, 1, 0, std::span(&size, 1), status, T1), 0);
    EXPECT_EQ(size, 0x81);
    // The status word holds the sensor's status byte in its high half and the echoed sequence byte
    // in its low half. With sequence byte 2A, a successful command gives 0x002A.
    EXPECT_EQ(status, 0x0000 | std::stoi(s, nullptr, 16));
    EXPECT_EQ(TakeTrace(), "|KAVRO_II_Params T1 (84)|( OutBuffer : " + s +
                               " 84 00 01 00 00 00 00 ) + DataStage receive ( Values : 81 ) + Status +-> 00" +
                               s + " +-> Command OK");
}

TEST_F(ProtocolTest, OutBufferCarriesValueAndParameterBigEndian) {
    std::uint16_t status = 0;
    bus_->ClearReceivedCommands(0);
    // The value fills bytes 2 and 3 and the parameter bytes 4 to 7, high byte first: 0x0102
    // becomes 01 02 and 0x1FFFF becomes 00 01 FF FF. The unequal bytes make a swapped order
    // visible.
    ASSERT_EQ(KAVRO_II_Params(link_, 0x1B, 0x0102, 0x1FFFF, status, T1), 0);
    auto sent = bus_->ReceivedCommands(0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (std::array<std::uint8_t, 8>{link_.CurrentSequenceByte(), 0x1B, 0x01, 0x02, 0x00, 0x01,
                                                    0xFF, 0xFF}));
}

TEST_F(ProtocolTest, ProgressPollsResendWithTheSameSequenceByteEvery25Ms) {
    // Two progress polls mean three status answers, 01, 01 and 00, and therefore two pauses and
    // three transmissions.
    SetCommandFault({.command = 0x00, .progressPolls = 2});
    const std::string s = Seq();
    std::uint16_t status = 0;
    bus_->ClearReceivedCommands(0);
    ASSERT_EQ(KAVRO_II_Params(link_, 0x00, 0, 0, status, T1), 0);
    EXPECT_EQ(clock_.sleeps, (std::vector<std::uint32_t>{25, 25}));
    // Each repeated piece begins with the 01 answer to the transmission before it and ends where
    // the next status is awaited, so the pieces can be joined end to end.
    const std::string poll = " +-> 01" + s +
                             " +-> Command in progress + Command progress ( OutBuffer : " + s +
                             " 8A 00 00 00 00 00 00 ) + Status";
    EXPECT_EQ(TakeTrace(), "|KAVRO_II_Params T1 (00)|( OutBuffer : " + s +
                               " 00 00 00 00 00 00 00 ) + Status" + poll + poll + " +-> 00" + s +
                               " +-> Command OK");
    auto sent = bus_->ReceivedCommands(0);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1][1], 0x8A);
    // A poll belongs to the command it asks about. If it took a new sequence byte, the echo could
    // no longer be matched with the original command.
    EXPECT_EQ(sent[2][0], sent[0][0]);
}

TEST_F(ProtocolTest, WrongEchoIsASequenceErrorEvenWithStatusOk) {
    // The status byte itself is 00 here; only the echo is wrong. The echo has to be checked before
    // the status is believed, and a mismatch gives 6815 but leaves the slot open.
    SetCommandFault({.wrongEcho = true});
    const std::string s = Seq();
    std::uint16_t status = 0;
    EXPECT_EQ(KAVRO_II_Params(link_, 0x00, 0, 0, status, T1), 6815);
    EXPECT_EQ(TakeTrace(), "|KAVRO_II_Params T1 (00)|( OutBuffer : " + s +
                               " 00 00 00 00 00 00 00 ) + Status +-> Chrono CNB error");
    EXPECT_TRUE(link_.SlotHandleValid(T1));
}

TEST_F(ProtocolTest, MissingCommandEndpointIs774) {
    // These are the two endpoint addresses a command needs. By the USB convention the top bit
    // marks the direction: 0x06 carries data to the sensor and 0x88 brings it back. Lacking either
    // one gives the same result.
    for (std::uint8_t missing : {std::uint8_t(0x06), std::uint8_t(0x88)}) {
        sim::SensorFaults faults;
        faults.missingEndpoints = {missing};
        bus_->SetFaults(0, faults);
        // The endpoints must be looked up before the sequence byte moves on, so a command that was
        // never sent does not use up a number.
        const std::uint8_t before = link_.CurrentSequenceByte();
        std::uint16_t status = 0;
        EXPECT_EQ(KAVRO_II_Params(link_, 0x00, 0, 0, status, T1), 774);
        EXPECT_EQ(TakeTrace(), "|KAVRO_II_Params T1 (00)|+-> EndPoint not found");
        EXPECT_EQ(link_.CurrentSequenceByte(), before) << "no command was sent";
        EXPECT_EQ(status, 0x4200);
    }
}

// One status byte from the sensor, with the result code and the trace text that KAVRO_II_Params
// must make of it.
struct StatusCase {
    int statusByte;
    ResultCode expected;
    const char* text;
};

class StatusCodeTest : public ProtocolTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusCodeTest, EachStatusByteHasItsResultAndText) {
    const StatusCase c = GetParam();
    SetCommandFault({.statusCode = c.statusByte});
    const std::string s = Seq();
    std::uint16_t status = 0;
    EXPECT_EQ(KAVRO_II_Params(link_, 0x00, 0, 0, status, T1), c.expected);
    char word[8];
    std::snprintf(word, sizeof word, "%02X", c.statusByte);
    EXPECT_EQ(TakeTrace(), "|KAVRO_II_Params T1 (00)|( OutBuffer : " + s +
                               " 00 00 00 00 00 00 00 ) + Status +-> " + word + s + " +-> " + c.text);
    // An error status is an answer from a sensor that still works, so the slot stays open, unlike
    // after an invalid handle.
    EXPECT_TRUE(link_.SlotHandleValid(T1));
}

// 0x42 and 0x04 both check the catch-all branch, once with a large value and once with the first
// one after the known codes. Status 0 and 1 are left out because they mean success and progress.
INSTANTIATE_TEST_SUITE_P(All, StatusCodeTest,
                         ::testing::Values(StatusCase{2, 774, "Command error"},
                                           StatusCase{3, 1109, "Command error / mode error"},
                                           StatusCase{0xFF, 1606, "Command unknown"},
                                           StatusCase{0x42, 14007, "Command error / other status"},
                                           StatusCase{0x04, 14007, "Command error / other status"}));

TEST_F(ProtocolTest, NegativeValueSuppressesTheDataStage) {
    // The AA filling would show any write to the reply; a zeroed buffer could hide one.
    std::array<std::uint8_t, 4> reply{0xAA, 0xAA, 0xAA, 0xAA};
    std::uint16_t status = 0;
    EXPECT_EQ(KAVRO_II_Params(link_, 0x88, -4, 0, reply, status, T1), 0);
    EXPECT_EQ(reply, (std::array<std::uint8_t, 4>{0xAA, 0xAA, 0xAA, 0xAA}));
    EXPECT_EQ(TakeTrace().find("DataStage"), std::string::npos);
}

TEST_F(ProtocolTest, ShortDataStageIsAcceptedAndTracesOnlyWhatCame) {
    // The sensor sends three of the four bytes asked for. The last element keeps the zero it was
    // initialised with, the trace lists just the three, and the result is still 0.
    SetCommandFault({.command = 0x88, .shortDataStage = 1});
    std::array<std::uint8_t, 4> reply{};
    std::uint16_t status = 0;
    EXPECT_EQ(KAVRO_II_Params(link_, 0x88, 4, 0, reply, status, T1), 0);
    EXPECT_EQ(reply, (std::array<std::uint8_t, 4>{0x02, 0x01, 0x01, 0x00}));
    EXPECT_NE(TakeTrace().find("+ DataStage receive ( Values : 02 01 01 ) + Status"), std::string::npos);
}

TEST_F(ProtocolTest, ReplyNeverGoesPastTheCallersBuffer) {
    // The information text command asked for 256 bytes into a 3-byte buffer.
    std::array<std::uint8_t, 5> guard{0, 0, 0, 0xEE, 0xEE};
    std::uint16_t status = 0;
    // The span covers three bytes while the command asks for 256. The two EE bytes behind it
    // belong to the same array, so an overrun would show there.
    EXPECT_EQ(KAVRO_II_Params(link_, 0x86, 256, 0, std::span(guard).first(3), status, T1), 0);
    EXPECT_EQ(guard[0], '1');
    EXPECT_EQ(guard[3], 0xEE);
    EXPECT_EQ(guard[4], 0xEE);
}

TEST_F(ProtocolTest, SequenceByteCountsUpAndWraps) {
    bus_->ClearReceivedCommands(0);
    std::uint16_t status = 0;
    // More than 256 commands are needed to reach the wrap. The cast in the comparison below turns
    // 255 + 1 into 0, so zero is a normal sequence byte and is not skipped.
    for (int i = 0; i < 260; ++i) ASSERT_EQ(KAVRO_II_Params(link_, 0x00, 0, 0, status, T1), 0);
    auto sent = bus_->ReceivedCommands(0);
    ASSERT_EQ(sent.size(), 260u);
    for (std::size_t i = 1; i < sent.size(); ++i) EXPECT_EQ(std::uint8_t(sent[i - 1][0] + 1), sent[i][0]);
    EXPECT_EQ(link_.CurrentSequenceByte(), sent.back()[0]);
}

TEST_F(ProtocolTest, EndlessProgressKeepsPollingUntilTheSensorGoes) {
    SetCommandFault({.command = 0x03, .progressPolls = -1});
    // The sensor disappears during the 40th pause, after one second of fake time, so the following
    // poll meets an invalid handle. Pauses after that one are not checked, because closing the
    // slot adds its own.
    clock_.onSleep = [this](std::size_t n) {
        if (n == 40) bus_->Unplug(0);
    };
    std::uint16_t status = 0;
    EXPECT_EQ(KAVRO_II_Params(link_, 0x03, 0, 0, status, T1), result::TransferFailed);
    ASSERT_GE(clock_.sleeps.size(), 40u);
    for (std::size_t i = 0; i < 40; ++i) EXPECT_EQ(clock_.sleeps[i], 25u);
    EXPECT_FALSE(link_.SlotHasDevice(T1)) << "the invalid handle closes the slot";
}

// A stalled sensor that answers "in progress" for ever (found by fuzz_sensor_replies).
TEST_F(ProtocolTest, ProgressPollsEndAfterThirtySecondsOfAStalledSensor) {
    SetCommandFault({.command = 0x03, .progressPolls = -1});
    std::uint16_t status = 0;
    EXPECT_EQ(KAVRO_II_Params(link_, 0x03, 0, 0, status, T1), result::TransferFailed);
    // 1200 pauses of 25 ms make 30000 ms. The limit is what ends the loop when the sensor goes on
    // answering 01.
    EXPECT_EQ(clock_.sleeps.size(), 1200u) << "30 s of 25 ms pauses";
    EXPECT_NE(TakeTrace().find(" +-> Command in progress too long"), std::string::npos);
    EXPECT_TRUE(link_.SlotHasDevice(T1)) << "the sensor is still there";
    SetCommandFault({});
    EXPECT_EQ(KAVRO_II_Params(link_, 0x00, 0, 0, status, T1), result::Ok) << "the next command goes through";
}

TEST_F(ProtocolTest, InitialiseLogsTheMonitoringValuesFirst) {
    std::uint16_t status = 0;
    // Command 01 sends 8F by itself first and writes the values to the monitoring log, so one call
    // leaves two commands in the trace.
    ASSERT_EQ(KAVRO_II_Params(link_, 0x01, 0, 0, status, T1), 0);
    EXPECT_EQ(testing::ReadFileBytes(HardwareLogSubFolder() / "VKAVRO_II_2024.Log"),
              "05-06 07:08:09;P0;3300;5020;3310;1810\r\n");
    const std::string trace = TakeTrace();
    EXPECT_LT(trace.find("KAVRO_II_Params T1 (8F)"), trace.find("KAVRO_II_Params T1 (01)"));
}

TEST_F(ProtocolTest, EmptySlotIsOpenedByTheCommand) {
    link_.ForceCloseDevice(T1);
    std::uint16_t status = 0;
    EXPECT_EQ(KAVRO_II_Params(link_, 0x00, 0, 0, status, T1), 0);
    EXPECT_TRUE(link_.SlotHasDevice(T1));
    EXPECT_EQ(KAVRO_II_Params(link_, 0x00, 0, 0, status, T2), 55) << "no size-2 sensor on the bus";
    EXPECT_EQ(KAVRO_II_Params(link_, 0x00, 0, 0, status, 7), 55) << "no such slot";
}

TEST_F(ProtocolTest, InvalidHandleClosesTheSlotAndGives55) {
    bus_->Unplug(0);
    std::uint16_t status = 0;
    // An open slot whose handle has gone bad is closed and reported at once; the same call does
    // not search for another sensor. The closing is therefore traced before the command's own
    // line, and no OutBuffer follows.
    EXPECT_EQ(KAVRO_II_Params(link_, 0x00, 0, 0, status, T1), 55);
    EXPECT_FALSE(link_.SlotHasDevice(T1));
    EXPECT_EQ(TakeTrace(), "|ForceCloseDevice T1 +-> Device close|KAVRO_II_Params T1 (00)");
    bus_->Plug(0);
    EXPECT_EQ(KAVRO_II_Params(link_, 0x00, 0, 0, status, T1), 0) << "the next operation reopens";
}

} // namespace
} // namespace orvane::test
