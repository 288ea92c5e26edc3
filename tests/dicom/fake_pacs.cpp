/*
 * Plays the accepting side of a DICOM association on a loopback socket, then goes quiet so that a
 * sender's timeouts can be tried. The constructor has the socket listening before it starts the
 * thread, so a client can connect as soon as it returns. Serve() takes a connection and hands it
 * to Connection(), which reads the request, sends what AcceptFor() builds and holds the socket.
 * The loops wait in steps of 100 ms to notice the stop flag, and the counters are atomic because
 * the test reads them from its own thread.
 */
#include "fake_pacs.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace orvane::dicom::testing {
namespace {

using namespace std::chrono_literals;

// High byte first, as PDU headers and items need, unlike the little endian dataset: 4 becomes 00
// 04.
void Put16(std::string& out, unsigned v) {
    out += static_cast<char>((v >> 8) & 0xFF);
    out += static_cast<char>(v & 0xFF);
}
void Put32(std::string& out, unsigned long v) {
    Put16(out, static_cast<unsigned>((v >> 16) & 0xFFFF));
    Put16(out, static_cast<unsigned>(v & 0xFFFF));
}
// The casts keep bytes above 0x7F from turning negative. The caller makes sure that at + 1 lies
// within the string.
unsigned Get16(const std::string& in, std::size_t at) {
    return (static_cast<unsigned char>(in[at]) << 8) | static_cast<unsigned char>(in[at + 1]);
}

// Reads exactly `size` bytes (false when the peer ends or `stop` is set).
bool ReadExactly(int fd, std::string& out, std::size_t size, const std::atomic<bool>& stop) {
    // `size` is the total wanted in `out`, counting what it already holds: Connection() passes the
    // 6 header bytes and asks for 6 + length.
    while (out.size() < size && !stop) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buffer[4096];
        // Asking for no more than is missing leaves the bytes of the next PDU in the socket.
        const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, size - out.size()), 0);
        if (n <= 0) return false;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out.size() == size;
}

// The A-ASSOCIATE-AC for an A-ASSOCIATE-RQ PDU (header included).
std::string AcceptFor(const std::string& rq) {
    static const std::string kExplicitLittle = "1.2.840.10008.1.2.1";
    std::string body;
    Put16(body, 1);                // protocol version
    body += std::string(2, '\0');  // reserved
    // The titles start after the 6-byte header, 2 bytes of version and 2 reserved, 16 bytes each.
    body += rq.substr(10, 32);     // called and calling AE titles, echoed
    body += std::string(32, '\0'); // reserved
    // The items begin after the header and 68 fixed bytes: 6 + 2 + 2 + 32 + 32 = 74. Each has a
    // 4-byte header of type, reserved byte and length.
    for (std::size_t at = 74; at + 4 <= rq.size();) {
        const unsigned char type = static_cast<unsigned char>(rq[at]);
        const unsigned length = Get16(rq, at + 2);
        if (type == 0x10) body += rq.substr(at, 4 + length); // application context
        if (type == 0x20) {                                  // presentation context
            std::string item;
            // The id is returned so that the client can match the answer to its proposal. The item
            // comes to 4 + 4 + 19 = 27 bytes with the transfer syntax.
            item += static_cast<char>(rq[at + 4]); // its id
            item += '\0';
            item += '\0'; // accepted
            item += '\0';
            item += static_cast<char>(0x40);
            item += '\0';
            Put16(item, static_cast<unsigned>(kExplicitLittle.size()));
            item += kExplicitLittle;
            body += static_cast<char>(0x21);
            body += '\0';
            Put16(body, static_cast<unsigned>(item.size()));
            body += item;
        }
        at += 4 + length;
    }
    // The user information holds one sub-item, the longest PDU this side takes: 16384 bytes.
    std::string user;
    user += static_cast<char>(0x51);
    user += '\0';
    Put16(user, 4);
    Put32(user, 16384);
    body += static_cast<char>(0x50);
    body += '\0';
    Put16(body, static_cast<unsigned>(user.size()));
    body += user;
    std::string pdu;
    pdu += static_cast<char>(0x02);
    pdu += '\0';
    // The length leaves out the 6 header bytes, so it is written once the body is complete.
    Put32(pdu, body.size());
    return pdu + body;
}

} // namespace

FakePacs::FakePacs(Mode mode) : mode_(mode) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A small receive buffer, so that a sender to a trickling reader waits on its writes.
    const int small = 4096;
    ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    // The port stays 0, so the system picks a free one, and getsockname() reads it back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("fake PACS: no socket");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
}

FakePacs::~FakePacs() {
    // The flag must be set before the join, or Serve() would not end. The listener is closed after
    // the join, so the thread does not poll a closed descriptor.
    stop_ = true;
    thread_.join();
    ::close(listener_);
}

void FakePacs::Serve() {
    while (!stop_) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        Connection(fd);
        ::close(fd);
    }
}

void FakePacs::Connection(int fd) {
    std::string header;
    if (!ReadExactly(fd, header, 6, stop_) || header[0] != 0x01) return;
    const std::size_t length = (static_cast<std::size_t>(Get16(header, 2)) << 16) | Get16(header, 4);
    std::string rq = header;
    // The limit keeps a wrong length from making the thread wait for bytes that will not come.
    if (length > 65536 || !ReadExactly(fd, rq, 6 + length, stop_)) return;
    const std::string ac = AcceptFor(rq);
    if (::send(fd, ac.data(), ac.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(ac.size())) return;
    ++associations_;
    // Then nothing is answered; the connection is held until the peer ends it.
    while (!stop_) {
        if (mode_ == Mode::Stall) {
            // POLLIN is not asked for, so unread data does not wake the poll. The data stays in
            // the socket until the sender's writes block; only the peer's closing or an error ends
            // the wait.
            pollfd p{fd, POLLRDHUP, 0};
            if (::poll(&p, 1, 100) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) return;
            continue;
        }
        char buffer[20];
        // Without waiting, a silent peer gives EAGAIN and the loop goes on to check the stop flag;
        // 0 means that the peer has closed.
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return;
        if (n > 0) bytesRead_ += n;
        std::this_thread::sleep_for(100ms); // 20 bytes every 100 ms: 200 bytes per second
    }
}

} // namespace orvane::dicom::testing
