// Fuzzes the single-instance channel from both ends over real sockets. The running
// instance's end reads what a hostile or broken peer sends: a message is handled only
// when its first line is the text of one, and the peer then gets the handler's answer;
// anything else is dropped without a handler call. A later start reads what a hostile
// or broken listener answers: a request gives a reply only when the first line is the
// text of one. The texts themselves read back as what they are.
#include "fuzz_support.h"
#include "program/instance_channel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <atomic>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace orvane;
using namespace orvane::fuzz;

namespace {

constexpr std::size_t kMaxLine = 64;

std::string ChannelPath() {
    return (PrivateFolder() / "channel").string();
}
std::string ListenerPath() {
    return (PrivateFolder() / "listener").string();
}

sockaddr_un Address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

void SetReceiveTimeout(int fd, int seconds) {
    timeval t{seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
}

void WriteAll(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        bytes = bytes.subspan(std::size_t(n));
    }
}

std::string ReadToEnd(int fd) {
    std::string got;
    char buffer[256];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return got;
        got.append(buffer, std::size_t(n));
    }
}

// The first line of `bytes` when it ends within what the channel takes.
std::optional<std::string_view> FirstLine(std::string_view bytes) {
    const std::size_t end = bytes.find('\n');
    if (end == std::string_view::npos || end > kMaxLine) return std::nullopt;
    return bytes.substr(0, end);
}

// The peer: writes the bytes, keeps its end open for the answer when they hold a line
// (else it closes its writing side, as a peer that gives up does) and reads until the
// channel closes the connection.
void PeerSends(InstanceChannel& channel, std::string_view bytes, InstanceReply reply) {
    int handled = 0;
    channel.SetHandler([&](InstanceMessage) {
        ++handled;
        return reply;
    });
    std::atomic<bool> done{false};
    std::string answer;
    std::thread peer([&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = Address(ChannelPath());
        Check(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0);
        SetReceiveTimeout(fd, 10);
        WriteAll(fd, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        if (!FirstLine(bytes)) ::shutdown(fd, SHUT_WR);
        answer = ReadToEnd(fd);
        ::close(fd);
        done = true;
    });
    const QDeadlineTimer deadline(15000);
    while (!done && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    peer.join();
    Check(done);
    // What is left for the event loop (deleting the connection) goes too.
    QCoreApplication::processEvents();

    const auto line = FirstLine(bytes);
    const std::optional<InstanceMessage> message = line ? ParseInstanceMessage(*line) : std::nullopt;
    Check(handled == (message ? 1 : 0));
    Check(answer == (message ? std::string(InstanceReplyText(reply)) + "\n" : std::string()));
}

// The listener: takes the request line, answers with the bytes and closes.
void ListenerAnswers(std::string_view bytes, InstanceMessage message) {
    static const int listener = [] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = Address(ListenerPath());
        Check(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0);
        Check(::listen(fd, 4) == 0);
        return fd;
    }();
    std::string request;
    std::thread server([&] {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        Check(fd >= 0);
        SetReceiveTimeout(fd, 10);
        char c = 0;
        while (::recv(fd, &c, 1, 0) == 1 && c != '\n') request += c;
        WriteAll(fd, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ::close(fd);
    });
    std::optional<InstanceReply> reply;
    if (auto running = RunningInstance::Find(ListenerPath(), 5000)) reply = running->Request(message, 5000);
    server.join();
    Check(request == InstanceMessageText(message));
    if (reply) {
        const std::string text = std::string(InstanceReplyText(*reply));
        Check(bytes.substr(0, text.size()) == text);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static InstanceChannel channel(ChannelPath());
    static const bool listening = channel.Listen();
    Check(listening);

    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    for (InstanceMessage m : {InstanceMessage::Reload, InstanceMessage::WindowReload, InstanceMessage::Close})
        Check(ParseInstanceMessage(std::string(InstanceMessageText(m)) + "\r\n") == m);
    for (InstanceReply r : {InstanceReply::Taken, InstanceReply::NoWindow, InstanceReply::Closing})
        Check(ParseInstanceReply(std::string(InstanceReplyText(r)) + "\n") == r);
    if (const auto m = ParseInstanceMessage(bytes))
        Check(bytes.substr(0, InstanceMessageText(*m).size()) == InstanceMessageText(*m));

    static constexpr InstanceReply kReplies[] = {InstanceReply::Taken, InstanceReply::NoWindow,
                                                 InstanceReply::Closing};
    static constexpr InstanceMessage kMessages[] = {InstanceMessage::Reload, InstanceMessage::WindowReload,
                                                    InstanceMessage::Close};
    PeerSends(channel, bytes, kReplies[data[0] % 3]);
    ListenerAnswers(bytes, kMessages[(data[0] / 3) % 3]);
    return 0;
}
