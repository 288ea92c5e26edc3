/*
 * Exchanges framed messages over a local stream socket, with one answer for each message. The
 * sending side connects on demand, writes a whole frame and blocks until the answer arrives; an
 * I/O failure drops the connection, so the next send starts on a new one. The listening side has
 * to accept a peer, then alternate Receive and Answer, because the sender does not return before
 * it is answered. Both sides share the byte-order helpers, the retrying read and write loops and
 * the user check.
 */
#include "cycle/oscilloscope_link.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvane {
namespace {

// Shifts make the byte order independent of the host: 1117 (0x045D) is stored as 5D 04 00 00.
void Put32(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t Get32(const std::uint8_t* at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | at[i];
    return v;
}

bool FillAddress(const std::filesystem::path& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // The length must stay below the field size to leave room for the closing null; a longer path
    // is refused, since a shortened one would name another socket.
    if (text.empty() || text.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

// A signal restarts the wait with the full time-out. Time-out, poll error and a wake-up without
// the wanted event all give false.
bool WaitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    for (;;) {
        const int r = ::poll(&p, 1, timeoutMs);
        if (r < 0 && errno == EINTR) continue;
        return r > 0 && (p.revents & events) != 0;
    }
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return instead of a SIGPIPE, which by default ends the process.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The time-out limits each wait, not the total: 8 bytes arriving in two pieces may take almost
// twice as long. A recv of 0 means the peer closed, which fails the read.
bool ReadAll(int fd, std::uint8_t* data, std::size_t size, int timeoutMs) {
    while (size > 0) {
        if (!WaitFor(fd, POLLIN, timeoutMs)) return false;
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The peer runs as this user.
bool PeerIsSameUser(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    return credentials.uid == ::getuid();
}

} // namespace

std::filesystem::path OscilloscopeSocketPath(std::uint64_t number) {
    std::error_code ec;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime && *runtime && std::filesystem::is_directory(runtime, ec))
        return std::filesystem::path(runtime) / ("orvane-oscillo-" + std::to_string(number));
    std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (ec) temp = "/tmp";
    // The temp folder can be shared between users, so the user id keeps their socket names apart.
    return temp / ("orvane-oscillo-" + std::to_string(::getuid()) + "-" + std::to_string(number));
}

OscilloscopeLink::OscilloscopeLink(std::filesystem::path socketPath, int answerTimeoutMs)
    : path_(std::move(socketPath)), timeoutMs_(answerTimeoutMs) {}

OscilloscopeLink::~OscilloscopeLink() {
    Disconnect();
}

void OscilloscopeLink::Disconnect() {
    if (fd_ >= 0) ::close(fd_);
    // Resetting to -1 keeps a later call from closing a descriptor number that has since been
    // reused.
    fd_ = -1;
}

// fd_ is set only after the peer check, so a connection that is kept has already passed it.
bool OscilloscopeLink::Connect() {
    if (fd_ >= 0) return true;
    sockaddr_un address;
    if (!FillAddress(path_, address)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        !PeerIsSameUser(fd)) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

std::int32_t OscilloscopeLink::Send(std::uint32_t code, std::span<const std::uint8_t> bytes) {
    if (bytes.size() > kOscilloscopeMaxMessageBytes || !Connect()) return -1;
    // The code is at offset 0, the count at 4 and the data from 8, so a 64-byte text makes a
    // 72-byte frame.
    std::vector<std::uint8_t> frame(8 + bytes.size());
    Put32(frame.data(), code);
    Put32(frame.data() + 4, static_cast<std::uint32_t>(bytes.size()));
    if (!bytes.empty()) std::memcpy(frame.data() + 8, bytes.data(), bytes.size());
    std::uint8_t answer[4];
    if (!WriteAll(fd_, frame.data(), frame.size()) || !ReadAll(fd_, answer, sizeof answer, timeoutMs_)) {
        // After a partial write or a missing answer the stream position is unknown; on a kept
        // connection, a late answer would be taken for the next message's.
        Disconnect();
        return -1;
    }
    return static_cast<std::int32_t>(Get32(answer));
}

// Any failure returns with listenFd_ still -1, which Listening reports.
OscilloscopeServer::OscilloscopeServer(std::filesystem::path socketPath) : path_(std::move(socketPath)) {
    sockaddr_un address;
    if (!FillAddress(path_, address)) return;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    std::error_code ec;
    // bind fails when the path already exists.
    std::filesystem::remove(path_, ec);
    // The mask must be in force at bind, which creates the socket file. It is process-wide, so it
    // is restored at once.
    const mode_t old = ::umask(0077);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::umask(old);
    if (!bound || ::listen(fd, 1) != 0) {
        ::close(fd);
        return;
    }
    listenFd_ = fd;
}

OscilloscopeServer::~OscilloscopeServer() {
    if (fd_ >= 0) ::close(fd_);
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
}

// A refused peer is closed and the wait begins again with the full time-out. An accepted one
// replaces the earlier connection.
bool OscilloscopeServer::Accept(int timeoutMs) {
    if (listenFd_ < 0) return false;
    for (;;) {
        if (!WaitFor(listenFd_, POLLIN, timeoutMs)) return false;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (!PeerIsSameUser(fd)) {
            ::close(fd);
            continue;
        }
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
        return true;
    }
}

std::optional<OscilloscopeServer::Message> OscilloscopeServer::Receive(int timeoutMs) {
    if (fd_ < 0) return std::nullopt;
    std::uint8_t head[8];
    if (!ReadAll(fd_, head, sizeof head, timeoutMs)) return std::nullopt;
    Message message;
    message.code = Get32(head);
    const std::uint32_t size = Get32(head + 4);
    // Checked before the resize, so a wrong count cannot ask for a huge buffer.
    if (size > kOscilloscopeMaxMessageBytes) return std::nullopt;
    message.bytes.resize(size);
    if (size > 0 && !ReadAll(fd_, message.bytes.data(), size, timeoutMs)) return std::nullopt;
    return message;
}

bool OscilloscopeServer::Answer(std::int32_t value) {
    if (fd_ < 0) return false;
    std::uint8_t answer[4];
    Put32(answer, static_cast<std::uint32_t>(value));
    return WriteAll(fd_, answer, sizeof answer);
}

} // namespace orvane
