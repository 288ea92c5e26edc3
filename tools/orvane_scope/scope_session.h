#pragma once
// One oscilloscope session as the viewer sees it: the messages of the acquisition
// program started with "/oscillo <number>" cut from the link's bytes, what they say
// (the sensor's identity text, the photodiode samples, the sensor lost, the program
// leaving) and the answer each one gets. Stop makes the next identity or sample
// message be answered -1: the program then stops the stream, leaves and says so.
//
// Wire format of the link (little-endian): u32 code, u32 byte count, the bytes; the
// answer is an i32.
#include "scope_trace.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orvane::scope {

inline constexpr std::uint32_t kMaxMessageBytes = 4096;

namespace message {
inline constexpr std::uint32_t SensorText = 1; // 64 bytes: 32 UTF-16LE characters
inline constexpr std::uint32_t Samples = 2;    // a block of photodiode samples
inline constexpr std::uint32_t Lost = 42;      // the sensor went away
inline constexpr std::uint32_t Leaving = 66;   // the program leaves
} // namespace message

inline constexpr std::int32_t kAnswerGoOn = 0;
inline constexpr std::int32_t kAnswerStop = -1;

struct ScopeMessage {
    std::uint32_t code = 0;
    std::vector<std::uint8_t> bytes;
};

// Cuts the bytes of the link into messages as they arrive, in pieces of any size.
class FrameReader {
public:
    void Feed(std::span<const std::uint8_t> bytes);
    // The next complete message, none while it is incomplete or after a malformed one.
    std::optional<ScopeMessage> Next();
    // A message announced more than kMaxMessageBytes bytes: the link is unusable.
    bool Broken() const { return broken_; }

private:
    std::vector<std::uint8_t> pending_;
    std::size_t read_ = 0;
    bool broken_ = false;
};

// The four bytes of an answer.
std::array<std::uint8_t, 4> AnswerBytes(std::int32_t answer);

// The sensor text of message 1: UTF-16LE characters up to the first zero one.
QString SensorText(std::span<const std::uint8_t> bytes);

enum class StreamState {
    Waiting,     // listening; the program has not connected yet
    Connected,   // connected, nothing said yet
    Identifying, // the program looks for the sensor and says what it found
    Streaming,   // sample blocks arrive
    Stopping,    // Stop was asked for; the program has not left yet
    SensorLost,  // the program lost the sensor
    ProgramLeft, // the program said it leaves
    LinkClosed,  // the link closed without the program saying it leaves
};

// A short text for the state, as the viewer shows it.
QString StateText(StreamState state);

class ScopeSession {
public:
    explicit ScopeSession(std::size_t history = kDefaultHistory) : trace_(history) {}

    // The program connected / the link closed.
    void Connected();
    void LinkClosed();

    // One message of the program; returns the answer to send back: -1 (stop) to a
    // sensor text or a sample block once Stop was asked for, otherwise 0.
    std::int32_t Receive(const ScopeMessage& message);

    // Stop: the program is asked to stop streaming and leave at its next message.
    void RequestStop();
    bool StopRequested() const { return stop_; }

    StreamState State() const { return state_; }
    const QString& Identity() const { return identity_; }
    const ScopeTrace& Trace() const { return trace_; }
    std::uint64_t Blocks() const { return blocks_; }
    // Whether the program may still send (connected and neither left nor gone).
    bool Live() const;

private:
    ScopeTrace trace_;
    StreamState state_ = StreamState::Waiting;
    QString identity_;
    std::uint64_t blocks_ = 0;
    bool stop_ = false;
};

} // namespace orvane::scope
