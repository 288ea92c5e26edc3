// The viewer's session: messages cut from the link's bytes in any pieces, the sensor
// text, the state each message leads to and the answer it gets (-1 after Stop).
#include "scope_session.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvane::scope {
namespace {

// A message's bytes as the acquisition program sends them: code and size (32 bits,
// little-endian each), then the bytes.
std::vector<std::uint8_t> FrameBytes(std::uint32_t code, std::span<const std::uint8_t> bytes) {
    // The size counts only the bytes after the 8-byte head. A block of 320 bytes (0x140) is
    // announced as 40 01 00 00.
    std::vector<std::uint8_t> frame(8 + bytes.size());
    for (int i = 0; i < 4; ++i) {
        frame[std::size_t(i)] = static_cast<std::uint8_t>(code >> (8 * i));
        frame[std::size_t(4 + i)] = static_cast<std::uint8_t>(bytes.size() >> (8 * i));
    }
    std::copy(bytes.begin(), bytes.end(), frame.begin() + 8);
    return frame;
}

// Each character gives its low byte, then its high byte, and the rest stays zero. Text too long
// for the size is cut at a whole character; with 64 bytes, 32 characters fill it and leave no
// closing zero.
std::vector<std::uint8_t> Utf16(const std::u16string& text, std::size_t size = 64) {
    std::vector<std::uint8_t> bytes(size, 0);
    for (std::size_t i = 0; i < text.size() && 2 * i + 1 < size; ++i) {
        bytes[2 * i] = static_cast<std::uint8_t>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
    }
    return bytes;
}

TEST(ScopeSession, MessagesAreCutFromPiecesOfAnySize) {
    std::vector<std::uint8_t> stream;
    const std::vector<std::uint8_t> block(320, 9);
    for (const auto& frame : {FrameBytes(message::SensorText, Utf16(u"KAVRO T1")),
                              FrameBytes(message::Samples, block), FrameBytes(message::Leaving, {})})
        stream.insert(stream.end(), frame.begin(), frame.end());
    // The stream has 72 + 328 + 8 = 408 bytes. Pieces of 1 and 7 split the heads, 333 cuts inside
    // the sample block, and the whole stream brings three messages at once.
    for (std::size_t piece : {std::size_t(1), std::size_t(7), std::size_t(333), stream.size()}) {
        SCOPED_TRACE(piece);
        FrameReader reader;
        std::vector<ScopeMessage> got;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            // One piece can complete several messages, so the reader is emptied after every feed.
            // The last piece may be shorter: 75 bytes after one of 333.
            reader.Feed(std::span(stream).subspan(at, std::min(piece, stream.size() - at)));
            while (auto m = reader.Next()) got.push_back(*m);
        }
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[0].code, message::SensorText);
        EXPECT_EQ(SensorText(got[0].bytes), QStringLiteral("KAVRO T1"));
        EXPECT_EQ(got[1].bytes, block);
        EXPECT_EQ(got[2].code, message::Leaving);
        EXPECT_TRUE(got[2].bytes.empty());
        EXPECT_FALSE(reader.Broken());
    }
}

TEST(ScopeSession, AnOversizedMessageBreaksTheLink) {
    FrameReader reader;
    // The head alone is fed. The reader must give up on the announced size, without waiting for
    // bytes that may never come.
    const std::uint8_t head[] = {2, 0, 0, 0, 0x01, 0x10, 0, 0}; // 4097 bytes announced
    reader.Feed(head);
    EXPECT_FALSE(reader.Next());
    EXPECT_TRUE(reader.Broken());
}

TEST(ScopeSession, SensorTextEndsAtItsFirstZeroCharacter) {
    // The text stops at the first zero character, so the zeros that fill up the 64 bytes do not
    // become part of it.
    EXPECT_EQ(SensorText(Utf16(u"T2 SN 200123")), QStringLiteral("T2 SN 200123"));
    EXPECT_EQ(SensorText(Utf16(u"")), QString());
    // These letters have a zero high byte, so a single zero byte must not end the text; it takes
    // both bytes of a character.
    EXPECT_EQ(SensorText(Utf16(u"\u00e9t\u00e9")), QStringLiteral("\u00e9t\u00e9"));
    EXPECT_EQ(AnswerBytes(-1), (std::array<std::uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(ScopeSession, EveryMessageIsAnsweredAndStopAnswersMinusOne) {
    ScopeSession session;
    EXPECT_EQ(session.State(), StreamState::Waiting);
    session.Connected();
    const std::vector<std::uint8_t> block(320, 40);
    // The rows run in order on one session, so each expected state builds on the rows before it.
    // Moving or removing a row changes what the later ones should give.
    const struct {
        const char* name;
        bool stopBefore;
        std::uint32_t code;
        std::vector<std::uint8_t> bytes;
        std::int32_t answer;
        StreamState state;
    } steps[] = {
        {"no sensor yet", false, message::SensorText, Utf16(u""), 0, StreamState::Identifying},
        {"identified", false, message::SensorText, Utf16(u"KAVRO T1 100042"), 0, StreamState::Identifying},
        {"samples", false, message::Samples, block, 0, StreamState::Streaming},
        {"unknown code", false, 77, {}, 0, StreamState::Streaming},
        {"samples after Stop", true, message::Samples, block, -1, StreamState::Stopping},
        {"again after Stop", false, message::SensorText, Utf16(u"KAVRO T1 100042"), -1,
         StreamState::Stopping},
        {"leaving", false, message::Leaving, {}, 0, StreamState::ProgramLeft},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        // Requested once only. The row after it expects -1 again, which shows that the request
        // lasts beyond one answer, while Leaving is still answered with 0.
        if (s.stopBefore) session.RequestStop();
        EXPECT_EQ(session.Receive({s.code, s.bytes}), s.answer);
        EXPECT_EQ(session.State(), s.state);
    }
    EXPECT_EQ(session.Identity(), QStringLiteral("KAVRO T1 100042"));
    // Two blocks of 320 samples. The one answered with -1 after the stop is kept too, and the
    // message with the unknown code adds nothing.
    EXPECT_EQ(session.Trace().Total(), 640u);
    EXPECT_EQ(session.Blocks(), 2u);
    session.LinkClosed();
    EXPECT_EQ(session.State(), StreamState::ProgramLeft); // it said so before the link went
    EXPECT_FALSE(session.Live());

    ScopeSession lost;
    lost.Connected();
    EXPECT_EQ(lost.Receive({message::Lost, {}}), 0);
    EXPECT_EQ(lost.State(), StreamState::SensorLost);
    lost.LinkClosed();
    // A closed link replaces SensorLost, whereas ProgramLeft above outlasts it.
    EXPECT_EQ(lost.State(), StreamState::LinkClosed);
}

} // namespace
} // namespace orvane::scope
