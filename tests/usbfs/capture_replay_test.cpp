// The replay of a capture, transfer by transfer, on a capture made here: the masking
// rule of the sequence number, the status echo, the divergence report, the end of the
// capture and a sensor that left.
#include "simulator/usbfs/capture_replay.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace orvane::usbfs::testing {
namespace {

// Records of one transfer: its submission and completion.
void Add(PcapngContents& c, std::uint8_t endpoint, std::vector<std::uint8_t> out,
         std::vector<std::uint8_t> in, std::uint32_t room = 0, std::int32_t status = 0) {
    // Each call appends two records, so the ids run 1, 3, 5 and stay unique. The shared id is what
    // pairs a completion with its submission.
    const std::uint64_t id = c.records.size() + 1;
    UsbmonRecord s;
    s.id = id;
    s.endpoint = endpoint;
    s.status = -EINPROGRESS;
    // Bit 0x80 marks an IN endpoint, whose submission states the room offered; an OUT submission
    // states the size of its payload.
    s.length = (endpoint & 0x80) ? room : std::uint32_t(out.size());
    s.data = std::move(out);
    s.seconds = 100;
    // The copy keeps id, endpoint and time, so by default a transfer completes in the same second
    // in which it was submitted.
    UsbmonRecord d = s;
    d.event = UsbmonEvent::Complete;
    d.status = status;
    d.length = std::uint32_t(in.size());
    d.data = std::move(in);
    c.records.push_back(s);
    c.records.push_back(d);
}

// A command 0x84 with its DataStage and status, then a 0x82 with a two-byte DataStage
// whose status echoes wrongly (by +1), then a status report.
PcapngContents Capture() {
    // Seven transfers, fourteen records. Byte 0 of a command is its sequence number, here 7 and
    // then 8; the status to the first echoes 7, the status to the second says 9 instead of 8.
    PcapngContents c;
    c.valid = true;
    Add(c, 0x06, {7, 0x84, 0, 1, 0, 0, 0, 0}, {});
    Add(c, 0x88, {}, {0x81}, 1);
    Add(c, 0x88, {}, {7, 0}, 2);
    Add(c, 0x06, {8, 0x82, 0, 2, 0, 0, 0, 0}, {});
    Add(c, 0x88, {}, {0x00, 0x78}, 2);
    Add(c, 0x88, {}, {9, 0}, 2);
    Add(c, 0x81, {}, std::vector<std::uint8_t>(64, 0x48), 64);
    return c;
}

bool Out(CaptureReplay& r, std::vector<std::uint8_t> bytes) {
    std::size_t n = bytes.size();
    int status = 0;
    return r.Out(0x06, bytes.data(), n, status);
}

// Gives the bytes answered, cut to the length the replay reports, or the single byte 0xEE when the
// replay refuses. No answer in these captures is that one byte, so the two cannot be confused.
std::vector<std::uint8_t> In(CaptureReplay& r, std::uint8_t endpoint, std::size_t room) {
    std::vector<std::uint8_t> buffer(room);
    std::size_t n = room;
    int status = 0;
    if (!r.In(endpoint, buffer.data(), n, status)) return {0xEE};
    buffer.resize(n);
    return buffer;
}

TEST(CaptureReplayTest, TheSequenceNumberIsMaskedAndTheStatusEchoFollowsTheProgram) {
    const CapturedSession session = ReadCapturedSession(Capture());
    ASSERT_TRUE(session.usable) << session.problem;
    ASSERT_EQ(session.transfers.size(), 7u);
    // One entry per transfer: -1 where there is no echo to rewrite, otherwise the echo minus the
    // command's number. That is 7 - 7 = 0 at index 2 and 9 - 8 = 1 at index 5.
    EXPECT_EQ(session.sequenceShift, (std::vector<int>{-1, -1, 0, -1, -1, 1, -1}));
    CaptureReplay replay(session, ReplayPace::Fast);
    // The program numbers its commands from 40.
    EXPECT_TRUE(Out(replay, {40, 0x84, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(In(replay, 0x88, 1), (std::vector<std::uint8_t>{0x81}));
    // The capture holds 7 here; the replay answers with the program's own 40 plus the shift of 0.
    EXPECT_EQ(In(replay, 0x88, 2), (std::vector<std::uint8_t>{40, 0}));
    EXPECT_TRUE(Out(replay, {41, 0x82, 0, 2, 0, 0, 0, 0}));
    EXPECT_EQ(In(replay, 0x88, 2), (std::vector<std::uint8_t>{0x00, 0x78}))
        << "a DataStage is answered as is";
    // The program sent 41 and the captured shift is 1, hence 42.
    EXPECT_EQ(In(replay, 0x88, 2), (std::vector<std::uint8_t>{42, 0}))
        << "the wrong echo stays wrong by as much";
    EXPECT_EQ(replay.Current(), CaptureReplay::State::Running);
    EXPECT_EQ(In(replay, 0x81, 64).size(), 64u);
    // Complete means that all captured transfers have been used up; only a request beyond them
    // turns the state into Ended.
    EXPECT_EQ(replay.Current(), CaptureReplay::State::Complete);

    // One more: the capture has ended.
    EXPECT_FALSE(Out(replay, {43, 0x03, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(replay.Current(), CaptureReplay::State::Ended);
    EXPECT_NE(
        replay.Report().find("the capture ended: it has 7 transfers; the program went on with transfer 8"),
        std::string::npos)
        << replay.Report();
}

TEST(CaptureReplayTest, ADifferentTransferStopsTheReplayWithWhatWasExpectedAndReceived) {
    struct Case {
        const char* what;
        std::function<void(CaptureReplay&)> act;
        const char* received;
    };
    // The first captured transfer is 07 84 00 01. The commands below carry the number 1 instead of
    // 7, but that byte is masked, so it is the command, the value or the direction that makes them
    // differ.
    const Case cases[] = {
        {"another command",
         [](CaptureReplay& r) {
             Out(r, {1, 0x83, 0, 10, 0, 0, 0, 0});
         },
         "received: OUT 0x06, 8 bytes: 01 83 00 0A 00 00 00 00 (command 0x83 (firmware text))"},
        {"another value",
         [](CaptureReplay& r) {
             Out(r, {1, 0x84, 0, 2, 0, 0, 0, 0});
         },
         "received: OUT 0x06, 8 bytes: 01 84 00 02 00 00 00 00"},
        {"a read first", [](CaptureReplay& r) { In(r, 0x81, 64); }, "received: IN 0x81, a read of 64 bytes"},
    };
    for (const Case& c : cases) {
        // Each case needs a replay of its own, because a divergence is final.
        CaptureReplay replay(ReadCapturedSession(Capture()), ReplayPace::Fast);
        c.act(replay);
        EXPECT_EQ(replay.Current(), CaptureReplay::State::Diverged) << c.what;
        const std::string report = replay.Report();
        EXPECT_NE(report.find("the replay diverged at transfer 1 of 7"), std::string::npos) << report;
        EXPECT_NE(
            report.find("expected: OUT 0x06, 8 bytes: 07 84 00 01 00 00 00 00 (command 0x84 (size byte))"),
            std::string::npos)
            << report;
        EXPECT_NE(report.find(c.received), std::string::npos) << c.what << "\n" << report;
        // Stopped: nothing more is answered, not even the captured transfer.
        EXPECT_FALSE(Out(replay, {7, 0x84, 0, 1, 0, 0, 0, 0}));
        // Only answered transfers count, and this replay stopped at the first one.
        EXPECT_EQ(replay.Replayed(), 0);
    }
}

TEST(CaptureReplayTest, AReadTheProgramGaveUpOnBeforeTheCapturedPaceIsNamedInTheReport) {
    PcapngContents c = Capture();
    // Only the last completion moves, to second 105 against a submission at 100. The six transfers
    // before it have no delay to wait for.
    c.records.back().seconds += 5; // the status report came 5 s after it was asked for
    CaptureReplay replay(ReadCapturedSession(c), ReplayPace::Captured);
    // These six calls follow the capture exactly, to bring the replay to the delayed read.
    Out(replay, {7, 0x84, 0, 1, 0, 0, 0, 0});
    In(replay, 0x88, 1);
    In(replay, 0x88, 2);
    Out(replay, {8, 0x82, 0, 2, 0, 0, 0, 0});
    In(replay, 0x88, 2);
    In(replay, 0x88, 2);
    // The refusal means only that the answer is not due yet; the replay still stands at transfer
    // 7.
    EXPECT_EQ(In(replay, 0x81, 64), std::vector<std::uint8_t>{0xEE}) << "not answered yet";
    replay.Discarded(0x81); // the program's time-out
    // The capture has the IN 0x81 read in this place, so a command diverges at transfer 7, and the
    // report can link that to the cancelled read.
    Out(replay, {9, 0x84, 0, 1, 0, 0, 0, 0});
    EXPECT_EQ(replay.Current(), CaptureReplay::State::Diverged);
    const std::string report = replay.Report();
    EXPECT_NE(report.find("the replay diverged at transfer 7 of 7"), std::string::npos) << report;
    EXPECT_NE(report.find("the program cancelled its IN 0x81 transfer after"), std::string::npos) << report;
    EXPECT_NE(report.find("--pace fast"), std::string::npos) << report;

    // A divergence without such a cancel says nothing of it.
    CaptureReplay plain(ReadCapturedSession(Capture()), ReplayPace::Captured);
    Out(plain, {1, 0x83, 0, 10, 0, 0, 0, 0});
    EXPECT_EQ(plain.Report().find("cancelled"), std::string::npos) << plain.Report();
}

TEST(CaptureReplayTest, ASensorThatLeftLeavesAgainAndATransferNeverCompletedIsTheEnd) {
    PcapngContents c = Capture();
    // Twelve records are six whole transfers; the status report, the seventh, is dropped.
    c.records.resize(12); // up to the 0x82 status
    Add(c, 0x81, {}, {}, 64, -ENODEV);
    UsbmonRecord unanswered;
    // No other record has this id, so the submission stays without a completion.
    unanswered.id = 99;
    unanswered.endpoint = 0x06;
    unanswered.data = {10, 0x84, 0, 1, 0, 0, 0, 0};
    c.records.push_back(unanswered); // submitted, never completed: the file was cut here
    const CapturedSession session = ReadCapturedSession(c);
    ASSERT_TRUE(session.usable);
    EXPECT_TRUE(session.cut);
    // The six kept transfers and the failed read make seven; the unanswered command sets the cut
    // flag but is not counted.
    ASSERT_EQ(session.transfers.size(), 7u);
    CaptureReplay replay(session, ReplayPace::Fast);
    Out(replay, {7, 0x84, 0, 1, 0, 0, 0, 0});
    In(replay, 0x88, 1);
    In(replay, 0x88, 2);
    Out(replay, {8, 0x82, 0, 2, 0, 0, 0, 0});
    In(replay, 0x88, 2);
    In(replay, 0x88, 2);
    // The departure must not show before the replay reaches the failed read.
    EXPECT_FALSE(replay.TakeDeparture());
    std::vector<std::uint8_t> report(64);
    std::size_t n = 64;
    int status = 0;
    EXPECT_FALSE(replay.In(0x81, report.data(), n, status));
    // The capture has -ENODEV, but the program is given -ESHUTDOWN for a sensor that leaves.
    EXPECT_EQ(status, -ESHUTDOWN);
    const std::optional<Departure> d = replay.TakeDeparture();
    ASSERT_TRUE(d);
    // The captured completion carried no data, so the sensor leaves after 0 bytes.
    EXPECT_EQ(d->afterBytes, 0u);
    EXPECT_FALSE(replay.TakeDeparture()) << "taken once";
    EXPECT_EQ(replay.Current(), CaptureReplay::State::Complete);
    // These are the very bytes of the unanswered submission, yet they are refused, since the
    // capture has no answer to give.
    EXPECT_FALSE(Out(replay, {10, 0x84, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(replay.Current(), CaptureReplay::State::Ended);
    EXPECT_NE(replay.Report().find("the file was cut after its last complete transfer"), std::string::npos)
        << replay.Report();
}

} // namespace
} // namespace orvane::usbfs::testing
