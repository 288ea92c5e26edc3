/*
 * Covers the oscilloscope variant at two levels. The cycle tests let a fake sink collect the coded
 * messages and give the answers, so each Step can be checked by what was sent last and by the
 * state that followed. The link tests use a real socket with a thread as the client. In both, the
 * answer to a message steers the sender: -1 means stop, and the cycle then goes to Leave and sends
 * code 66 in a further Step.
 */
#include "cycle/cycle_fakes.h"
#include "cycle/oscilloscope_link.h"

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

namespace orvane::testing {
namespace {

using enum CycleState;

TEST(OscilloscopeCycle, StreamsTheSensorTextAndSampleBlocks) {
    FakeSink sink;
    Rig rig(&sink);
    rig.sensor.slot[1].present = true;
    rig.sensor.slot[1].needsInit = true;
    ASSERT_TRUE(rig.StepUntil(Armed));
    ASSERT_GE(sink.sent.size(), 1u);
    EXPECT_EQ(sink.sent[0].code, 1u);
    // The text is sent with two bytes per character, so '1' is followed by a 0 and the six
    // characters of "100123" take bytes 0 to 11.
    ASSERT_EQ(sink.sent[0].bytes.size(), 64u);
    EXPECT_EQ(sink.sent[0].bytes[0], '1');
    EXPECT_EQ(sink.sent[0].bytes[1], 0);
    EXPECT_EQ(sink.sent[0].bytes[12], 0); // "100123" + terminator
    EXPECT_EQ(rig.sensor.CommandsWith(0x1C), (std::vector<CommandCall>{{0x1C, 0x101, 1}}));
    EXPECT_TRUE(rig.sensor.CommandsWith(0x1B).empty());
    EXPECT_TRUE(rig.display.LedBlue);
    EXPECT_EQ(rig.host.beeps, 1);

    rig.cycle.Step();
    ASSERT_EQ(sink.sent.back().code, 2u);
    ASSERT_EQ(sink.sent.back().bytes.size(), 320u);
    // Five reads of 58 non-zero bytes fill 290 bytes.
    EXPECT_EQ(sink.sent.back().bytes[289], 7);
    EXPECT_EQ(sink.sent.back().bytes[290], 0);
    EXPECT_EQ(rig.cycle.ChosenPeriod(), 10u);

    // The refused block only moves the cycle to Leave; the closing message and the stop command
    // follow in the next Step.
    sink.answers = {-1};
    rig.cycle.Step();
    EXPECT_EQ(rig.display.CycleState, Leave);
    rig.cycle.Step();
    EXPECT_EQ(sink.sent.back().code, 66u);
    EXPECT_TRUE(rig.host.closed);
    const auto stops = rig.sensor.CommandsWith(0x1C);
    EXPECT_EQ(stops.back(), (CommandCall{0x1C, 0, 1}));
    EXPECT_EQ(rig.sensor.CommandsWith(0x02).size(), 1u);
}

TEST(OscilloscopeCycle, ZeroSamplesDoNotHoldTheCycle) {
    FakeSink sink;
    Rig rig(&sink);
    rig.sensor.slot[0].present = true;
    ASSERT_TRUE(rig.StepUntil(Armed));
    // A Step that waited for non-zero bytes without a limit would hang here; the block has to go
    // out all the same.
    rig.sensor.oscilloscopeBytes.assign(58, 0);
    rig.cycle.Step();
    EXPECT_EQ(sink.sent.back().code, 2u);
}

TEST(OscilloscopeCycle, TwoSensorsAskTheChoiceAndCancelLeaves) {
    FakeSink sink;
    Rig rig(&sink);
    rig.sensor.slot[0].present = true;
    rig.sensor.slot[1].present = true;
    // 25203 is the answer that selects T2, while the 2 used further down cancels and leaves no
    // sensor chosen.
    rig.host.choice = 25203;
    rig.cycle.Step();
    EXPECT_EQ(rig.display.SensorChoice, sensor_choice::T2);

    FakeSink sink2;
    Rig cancelled(&sink2);
    cancelled.sensor.slot[0].present = true;
    cancelled.sensor.slot[1].present = true;
    cancelled.host.choice = 2;
    cancelled.cycle.Step();
    EXPECT_EQ(cancelled.display.CycleState, Leave);
    EXPECT_EQ(cancelled.display.SensorChoice, sensor_choice::None);
}

TEST(OscilloscopeCycle, ALostSensorSendsCode42ThenLeaves) {
    FakeSink sink;
    Rig rig(&sink);
    rig.sensor.slot[0].present = true;
    ASSERT_TRUE(rig.StepUntil(Armed));
    rig.cycle.SetState(DeviceChange);
    // Two steps are needed to reach code 42 and Leave; the third sends 66.
    rig.cycle.Step();
    rig.cycle.Step();
    EXPECT_EQ(sink.sent.back().code, 42u);
    EXPECT_EQ(rig.display.CycleState, Leave);
    rig.cycle.Step();
    EXPECT_EQ(sink.sent.back().code, 66u);
}

TEST(OscilloscopeCycle, AClientThatStopsAtTheSensorTextLeaves) {
    FakeSink sink;
    // The first message is the sensor text, so the very first Step already ends in Leave.
    sink.answers = {-1};
    Rig rig(&sink);
    rig.sensor.slot[0].present = true;
    rig.cycle.Step();
    EXPECT_EQ(rig.display.CycleState, Leave);
}

TEST(OscilloscopeLink, MessagesTravelWithTheirCodeAndBytesAndWaitForTheAnswer) {
    const auto path = OscilloscopeSocketPath(900000u + std::uint64_t(getpid()));
    OscilloscopeServer server(path);
    ASSERT_TRUE(server.Listening());
    // Filled by the client thread and read here only after join, so it needs no lock.
    std::vector<OscilloscopeServer::Message> received;
    std::thread client([&] {
        if (!server.Accept(5000)) return;
        while (auto m = server.Receive(5000)) {
            received.push_back(*m);
            // Distinct answers, -1 for code 2 and 7 for the others, show that Send returns the
            // reply to its own message.
            server.Answer(m->code == 2 ? -1 : 7);
        }
    });
    {
        OscilloscopeLink link(path);
        const std::uint8_t bytes[3] = {1, 2, 3};
        EXPECT_EQ(link.Send(1, bytes), 7);
        EXPECT_EQ(link.Send(66, {}), 7);
        EXPECT_EQ(link.Send(2, bytes), -1);
    } // closing the link ends the client's loop
    client.join();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].code, 1u);
    EXPECT_EQ(received[0].bytes, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_TRUE(received[1].bytes.empty());
}

TEST(OscilloscopeLink, NoClientOrASilentClientAnswersMinusOne) {
    const auto path = OscilloscopeSocketPath(910000u + std::uint64_t(getpid()));
    // Tried before the server exists, so this covers the missing client; the second half covers
    // one that connects but stays silent.
    OscilloscopeLink nobody(path);
    EXPECT_EQ(nobody.Send(1, {}), -1);

    OscilloscopeServer server(path);
    ASSERT_TRUE(server.Listening());
    // The short limit of 100 keeps the wait for an answer that never comes brief.
    OscilloscopeLink link(path, 100);
    std::thread client([&] { server.Accept(5000); }); // accepts, never answers
    EXPECT_EQ(link.Send(1, {}), -1);
    client.join();
}

} // namespace
} // namespace orvane::testing
