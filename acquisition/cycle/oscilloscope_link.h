#pragma once
// The link to the oscilloscope client named by "/oscillo": a local stream socket of the
// user, named by the "/oscillo" number. Each message carries its code and bytes and waits
// for the client's 32-bit answer; -1 asks the program to stop streaming and leave.
//
// Wire format (little-endian): u32 code, u32 byte count, the bytes; answer i32.
// Only a client running as the same user is accepted (the peer's credentials are checked).
#include "cycle/acq_cycle_ports.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace orvane {

inline constexpr std::uint32_t kOscilloscopeMaxMessageBytes = 4096;
inline constexpr int kOscilloscopeAnswerTimeoutMs = 5000;

// The socket of client number `number`: $XDG_RUNTIME_DIR/orvane-oscillo-<number> when the
// runtime folder exists, else <temp>/orvane-oscillo-<uid>-<number>.
std::filesystem::path OscilloscopeSocketPath(std::uint64_t number);

class OscilloscopeLink final : public OscilloscopeSink {
public:
    explicit OscilloscopeLink(std::filesystem::path socketPath,
                              int answerTimeoutMs = kOscilloscopeAnswerTimeoutMs);
    ~OscilloscopeLink() override;
    OscilloscopeLink(const OscilloscopeLink&) = delete;
    OscilloscopeLink& operator=(const OscilloscopeLink&) = delete;

    // Connects on first use. No client, a client of another user, a broken link or no
    // answer within the time-out all answer -1.
    std::int32_t Send(std::uint32_t code, std::span<const std::uint8_t> bytes) override;

private:
    bool Connect();
    void Disconnect();

    std::filesystem::path path_;
    int timeoutMs_;
    int fd_ = -1;
};

// The client side, for the oscilloscope client program and tests.
class OscilloscopeServer {
public:
    struct Message {
        std::uint32_t code = 0;
        std::vector<std::uint8_t> bytes;
    };

    // Listens on `socketPath` (a stale socket file is replaced), owner-only permissions.
    explicit OscilloscopeServer(std::filesystem::path socketPath);
    ~OscilloscopeServer();
    OscilloscopeServer(const OscilloscopeServer&) = delete;
    OscilloscopeServer& operator=(const OscilloscopeServer&) = delete;

    bool Listening() const { return listenFd_ >= 0; }
    // Waits up to `timeoutMs` (-1: without limit) for the program to connect; false on time-out.
    bool Accept(int timeoutMs);
    // Next message, none when the program closed the link, sent a malformed message or
    // nothing came within `timeoutMs`.
    std::optional<Message> Receive(int timeoutMs);
    bool Answer(std::int32_t value);

private:
    std::filesystem::path path_;
    int listenFd_ = -1;
    int fd_ = -1;
};

} // namespace orvane
