/*
 * Cuts the link's byte stream into messages and derives from them the session's state and the
 * answer to each message. FrameReader buffers pieces of any size: Feed appends them, and Next
 * hands out one message per call until none is complete. ScopeSession::Receive stores a message's
 * text or samples and picks the answer, which AnswerBytes lays out for the wire. Once set, the
 * stop flag stays set and turns the answers to later identity and sample messages into stop.
 */
#include "scope_session.h"

namespace orvane::scope {

namespace {

std::uint32_t Get32(const std::uint8_t* at) {
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 |
           std::uint32_t(at[3]) << 24;
}

void Put32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace

void FrameReader::Feed(std::span<const std::uint8_t> bytes) {
    if (broken_) return;
    // What was taken already goes before the buffer grows again.
    if (read_ > 0 && read_ * 2 >= pending_.size()) {
        // Erasing only once the taken bytes make up half the buffer keeps the moving cheap: of 100
        // bytes, 40 taken stay, 50 taken go.
        pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(read_));
        read_ = 0;
    }
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
}

std::optional<ScopeMessage> FrameReader::Next() {
    if (broken_ || pending_.size() - read_ < 8) return std::nullopt;
    const std::uint8_t* head = pending_.data() + read_;
    const std::uint32_t size = Get32(head + 4);
    // Checked before the body is awaited, so Next never waits for an oversized one; a count of
    // 4096 still passes.
    if (size > kMaxMessageBytes) {
        broken_ = true;
        return std::nullopt;
    }
    // An incomplete message leaves read_ alone, so the next call reads the same header again.
    if (pending_.size() - read_ < 8 + std::size_t(size)) return std::nullopt;
    ScopeMessage message;
    message.code = Get32(head);
    message.bytes.assign(head + 8, head + 8 + size);
    read_ += 8 + size;
    return message;
}

std::array<std::uint8_t, 4> AnswerBytes(std::int32_t answer) {
    std::array<std::uint8_t, 4> bytes{};
    Put32(bytes.data(), static_cast<std::uint32_t>(answer));
    return bytes;
}

QString SensorText(std::span<const std::uint8_t> bytes) {
    QString text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // The bytes 41 00 give 'A'; the loop bound ignores a single byte left at the end.
        const char16_t c = char16_t(bytes[i] | bytes[i + 1] << 8);
        if (c == 0) break;
        text.append(QChar(c));
    }
    return text;
}

QString StateText(StreamState state) {
    switch (state) {
    case StreamState::Waiting:
        return QStringLiteral("waiting for the acquisition program");
    case StreamState::Connected:
        return QStringLiteral("connected");
    case StreamState::Identifying:
        return QStringLiteral("looking for the sensor");
    case StreamState::Streaming:
        return QStringLiteral("streaming");
    case StreamState::Stopping:
        return QStringLiteral("stopping");
    case StreamState::SensorLost:
        return QStringLiteral("sensor lost");
    case StreamState::ProgramLeft:
        return QStringLiteral("the acquisition program has left");
    case StreamState::LinkClosed:
        return QStringLiteral("link closed");
    }
    return {};
}

void ScopeSession::Connected() {
    state_ = stop_ ? StreamState::Stopping : StreamState::Connected;
}

void ScopeSession::LinkClosed() {
    // The link also closes after a regular leave, which must stay visible.
    if (state_ != StreamState::ProgramLeft) state_ = StreamState::LinkClosed;
}

bool ScopeSession::Live() const {
    switch (state_) {
    case StreamState::Connected:
    case StreamState::Identifying:
    case StreamState::Streaming:
    case StreamState::Stopping:
    case StreamState::SensorLost:
        return true;
    default:
        return false;
    }
}

void ScopeSession::RequestStop() {
    stop_ = true;
    // While still waiting, only the flag is set; Connected() then goes straight to Stopping.
    if (Live()) state_ = StreamState::Stopping;
}

std::int32_t ScopeSession::Receive(const ScopeMessage& m) {
    switch (m.code) {
    case message::SensorText:
        identity_ = SensorText(m.bytes);
        state_ = stop_ ? StreamState::Stopping : StreamState::Identifying;
        return stop_ ? kAnswerStop : kAnswerGoOn;
    case message::Samples:
        trace_.AddBlock(m.bytes);
        ++blocks_;
        state_ = stop_ ? StreamState::Stopping : StreamState::Streaming;
        return stop_ ? kAnswerStop : kAnswerGoOn;
    case message::Lost:
        // Shown even after Stop; a later sample block brings Stopping back.
        state_ = StreamState::SensorLost;
        return kAnswerGoOn;
    case message::Leaving:
        state_ = StreamState::ProgramLeft;
        return kAnswerGoOn;
    default:
        return kAnswerGoOn;
    }
}

} // namespace orvane::scope
