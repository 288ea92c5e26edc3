// Fuzzes both ends of the oscilloscope link over a real socket: the client's reading of the
// program's frames (any bytes give whole messages of at most 4096 bytes, then none), and
// the program's reading of the client's answers (any bytes give the answer they hold, or
// -1 when they are too few).
#include "cycle/oscilloscope_link.h"
#include "fuzz_support.h"

#include <algorithm>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace orvane;
using namespace orvane::fuzz;

namespace {

std::filesystem::path SocketPath() {
    return PrivateFolder() / "oscillo";
}
std::filesystem::path AnswerPath() {
    return PrivateFolder() / "answers";
}

bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes = bytes.subspan(std::size_t(n));
    }
    return true;
}

int ConnectRaw() {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, SocketPath().c_str(), sizeof address.sun_path - 1);
    Check(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0);
    return fd;
}

// The client reads frames the program never sent.
void ClientReads(OscilloscopeServer& server, std::span<const std::uint8_t> bytes) {
    const int fd = ConnectRaw();
    Check(server.Accept(1000));
    Check(WriteAll(fd, bytes));
    ::shutdown(fd, SHUT_WR);
    std::size_t consumed = 0;
    while (auto message = server.Receive(1000)) {
        Check(message->bytes.size() <= kOscilloscopeMaxMessageBytes);
        consumed += 8 + message->bytes.size();
        Check(consumed <= bytes.size());
    }
    ::close(fd);
}

// The program reads answers the client never meant: a client that answers with the
// input bytes (4 to an answer) and then stops writing.
void ProgramReads(std::span<const std::uint8_t> bytes) {
    static const int listener = [] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, AnswerPath().c_str(), sizeof address.sun_path - 1);
        Check(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0);
        Check(::listen(fd, 1) == 0);
        return fd;
    }();
    std::thread client([&] {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        Check(fd >= 0);
        WriteAll(fd, bytes);
        ::shutdown(fd, SHUT_WR);
        std::uint8_t sink[512];
        while (::recv(fd, sink, sizeof sink, 0) > 0) {
        }
        ::close(fd);
    });
    {
        OscilloscopeLink link(AnswerPath(), 1000);
        const std::uint8_t sample[3] = {1, 2, 3};
        const std::size_t answers = std::min<std::size_t>(bytes.size() / 4, 8);
        for (std::size_t i = 0; i < answers; ++i) {
            std::uint32_t expected = 0;
            for (int k = 3; k >= 0; --k) expected = expected << 8 | bytes[i * 4 + std::size_t(k)];
            Check(link.Send(std::uint32_t(i), sample) == static_cast<std::int32_t>(expected));
        }
        if (answers < 8) Check(link.Send(99, sample) == -1);
    }
    client.join();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static OscilloscopeServer server(SocketPath());
    Check(server.Listening());
    ClientReads(server, std::span(data, size));
    ProgramReads(std::span(data, size));
    return 0;
}
