/*
 * Lets a later start of the program reach the instance already running, through a local socket
 * that carries one short text line each way. Both sides derive the same socket path from the user,
 * the title and the settings file with InstanceChannelPath. The later start calls
 * RunningInstance::Find and then Request, which block up to a time limit. The running instance
 * calls InstanceChannel::Listen, and from then on its event loop accepts connections, collects a
 * line, calls the handler and sends back its reply. A message is acted on only while its sender is
 * still connected, so a start that has given up does not cause a late action.
 */
#include "program/instance_channel.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <cerrno>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvane {

namespace {

// A message line is short; a peer that sends more is cut off.
constexpr qsizetype kMaxLine = 64;
// Counted from the moment the connection is accepted; bytes that arrive in between do not extend
// it.
constexpr int kIdleDropMs = 5000;

// The name becomes part of a file name, so only plain characters and at most 32 of them are
// accepted; otherwise the numeric id is used, such as "uid1000". The effective user is taken, the
// same one the ownership checks below compare with.
std::string UserName() {
    if (const passwd* entry = ::getpwuid(::geteuid()); entry != nullptr && entry->pw_name != nullptr) {
        std::string name = entry->pw_name;
        bool plain = !name.empty();
        for (char c : name)
            plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                              c == '_' || c == '-' || c == '.');
        if (plain && name.size() <= 32) return name;
    }
    return "uid" + std::to_string(::geteuid());
}

// FNV-1a over the bytes of `text`, as 16 hexadecimal digits.
std::string HashText(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        hash ^= c;
        // The product is meant to wrap at 64 bits, which unsigned arithmetic guarantees.
        hash *= 1099511628211ull;
    }
    // Sixteen digits and the terminating zero need 17 bytes. The zero padding gives every hash the
    // same length, which keeps the length of the path predictable.
    char digits[20];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    return digits;
}

// A title that can stand in a file name is kept readable; one with a space or a slash, or longer
// than 32 characters, becomes "h" and 16 digits, so the result has at most 32 characters.
std::string TitlePart(std::string_view title) {
    bool plain = !title.empty() && title.size() <= 32;
    for (char c : title)
        plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '_' || c == '-' || c == '.');
    if (plain && title != "." && title != "..") return std::string(title);
    return "h" + HashText(title);
}

// The settings file as one name for one file: absolute, with links and "." / ".."
// resolved as far as the path exists.
std::string SettingsPart(std::string_view settingsFile) {
    // The error_code forms are used so that a path that cannot be resolved does not throw. On
    // failure the next best form is hashed: the absolute path, or the text as given.
    std::error_code ec;
    std::filesystem::path path = std::filesystem::absolute(std::filesystem::path(settingsFile), ec);
    if (ec) path = std::filesystem::path(settingsFile);
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, ec);
    return HashText((ec ? path : canonical).string());
}

// Whether the peer of `socket` has closed its end (or the connection failed): what it
// sent has been read, so the socket holds nothing more unless the peer is still there.
bool PeerGone(QLocalSocket& socket) {
    if (socket.state() != QLocalSocket::ConnectedState) return true;
    char byte = 0;
    // MSG_PEEK leaves a waiting byte in place and MSG_DONTWAIT keeps the event loop from blocking.
    // A result of 0 means an orderly close; EAGAIN or EWOULDBLOCK means that the peer is there and
    // silent.
    const ssize_t n = ::recv(static_cast<int>(socket.socketDescriptor()), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// One line read from `socket` within `deadline`; none when none came.
std::optional<QByteArray> ReadLine(QLocalSocket& socket, const QDeadlineTimer& deadline, qsizetype maxLine) {
    QByteArray buffer;
    while (true) {
        // Received bytes are searched for a line end before the connection state is looked at. The
        // running instance closes right after its answer, so testing the state first would lose an
        // answer that has already arrived.
        buffer.append(socket.readAll());
        const qsizetype end = buffer.indexOf('\n');
        if (end >= 0) return buffer.left(end);
        if (buffer.size() > maxLine || socket.state() != QLocalSocket::ConnectedState ||
            deadline.hasExpired())
            return std::nullopt;
        // At least 1 ms is passed, because Qt takes -1 as a wait without limit. The loop then
        // tests the deadline itself.
        socket.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
    }
}

// stat follows links, so a link to a folder of this user is accepted. The socket check below uses
// lstat and refuses a link, even one that leads to a socket of this user.
bool IsUsableFolder(const std::string& folder) {
    struct stat info {};
    return !folder.empty() && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid();
}

// True when `path` is a socket of this user; false when absent or anything else.
bool IsOwnSocket(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == ::geteuid();
}

// With lstat a dangling link counts as existing too, so Listen reports it instead of trying to
// bind over it.
bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

} // namespace

// Both sides take the wording from here, the sender to write a message and the receiver to compare
// with. The return after the switch answers for a value outside the enumeration.
std::string_view InstanceMessageText(InstanceMessage message) {
    switch (message) {
    case InstanceMessage::Reload:
        return "reload";
    case InstanceMessage::WindowReload:
        return "reload window";
    case InstanceMessage::HeadlessReload:
        return "reload headless";
    case InstanceMessage::Close:
        return "close";
    }
    return "close";
}

std::optional<InstanceMessage> ParseInstanceMessage(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // The whole line must match, including case, so "reload window" is not mistaken for "reload".
    // A new message must be added to this list as well as to InstanceMessageText, or the receiver
    // drops it as unknown.
    for (InstanceMessage m : {InstanceMessage::Reload, InstanceMessage::WindowReload,
                              InstanceMessage::HeadlessReload, InstanceMessage::Close})
        if (line == InstanceMessageText(m)) return m;
    return std::nullopt;
}

std::string_view InstanceReplyText(InstanceReply reply) {
    switch (reply) {
    case InstanceReply::Taken:
        return "taken";
    case InstanceReply::NoWindow:
        return "no window";
    case InstanceReply::WindowOpen:
        return "window open";
    case InstanceReply::Closing:
        return "closing";
    }
    return "closing";
}

std::optional<InstanceReply> ParseInstanceReply(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // As with the messages, a reply missing from this list is read as no answer at all, and
    // Request then aborts the connection.
    for (InstanceReply r :
         {InstanceReply::Taken, InstanceReply::NoWindow, InstanceReply::WindowOpen, InstanceReply::Closing})
        if (line == InstanceReplyText(r)) return r;
    return std::nullopt;
}

// Two starts meet only when user, title and settings file all agree; with another settings file
// the program gets a channel of its own. User ann and title Orvane give "orvane-ann-Orvane-" and
// 16 digits, 34 characters.
std::string InstanceChannelPath(std::string_view title, std::string_view settingsFile) {
    const std::string name =
        "orvane-" + UserName() + "-" + TitlePart(title) + "-" + SettingsPart(settingsFile);
    // A socket address has a fixed field for the path, and one byte of it is kept for the
    // terminating zero. On Linux that leaves 107 characters. The longest name is 89, so under
    // "/run/user/1000" the path has at most 104 and fits.
    constexpr std::size_t kMaxPath = sizeof(sockaddr_un{}.sun_path) - 1;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && IsUsableFolder(runtime)) {
        std::string path = std::string(runtime) + "/" + name;
        if (path.size() <= kMaxPath) return path;
    }
    return QDir::tempPath().toStdString() + "/" + name;
}

RunningInstance::RunningInstance(std::unique_ptr<QLocalSocket> socket) : socket_(std::move(socket)) {}

RunningInstance::~RunningInstance() {
    if (socket_ && socket_->state() == QLocalSocket::ConnectedState) {
        socket_->disconnectFromServer();
        // Closing may still have bytes to send, so it gets up to half a second; the limit keeps a
        // peer that does not respond from holding up the destructor.
        if (socket_->state() != QLocalSocket::UnconnectedState) socket_->waitForDisconnected(500);
    }
}

std::unique_ptr<RunningInstance> RunningInstance::Find(const std::string& path, int timeoutMs) {
    // Never talk to a socket someone else put there: it could read the command line.
    if (!IsOwnSocket(path)) return nullptr;
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(QString::fromStdString(path));
    // A socket file whose owner has ended refuses the connection. That gives null just like an
    // absent file or a timeout, so callers see one answer for "nobody there".
    if (!socket->waitForConnected(timeoutMs)) return nullptr;
    return std::unique_ptr<RunningInstance>(new RunningInstance(std::move(socket)));
}

std::optional<InstanceReply> RunningInstance::Request(InstanceMessage message, int timeoutMs) {
    if (!socket_ || socket_->state() != QLocalSocket::ConnectedState) return std::nullopt;
    // One deadline covers both writing and reading, so the whole request stays within `timeoutMs`
    // instead of each step getting the full time.
    const QDeadlineTimer deadline(timeoutMs);
    // The line end is what tells the receiver that the message is complete; without it the
    // receiver would wait for more.
    const std::string line = std::string(InstanceMessageText(message)) + "\n";
    std::optional<InstanceReply> reply;
    if (socket_->write(line.data(), static_cast<qint64>(line.size())) == static_cast<qint64>(line.size())) {
        bool written = true;
        while (written && socket_->bytesToWrite() > 0)
            written =
                socket_->waitForBytesWritten(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        if (written) {
            if (const auto answer = ReadLine(*socket_, deadline, kMaxLine))
                reply = ParseInstanceReply(std::string_view(answer->constData(), answer->size()));
        }
    }
    // True when the other side closed the connection before the time was up, which tells an
    // instance that ended from one that was merely slow. It has to be worked out before the abort
    // below, which disconnects the socket in either case.
    ended_ = !reply && socket_->state() != QLocalSocket::ConnectedState && !deadline.hasExpired();
    // Without an answer the connection goes at once: the running instance then drops
    // the message instead of acting on it after this start has given up.
    if (!reply) socket_->abort();
    return reply;
}

InstanceChannel::InstanceChannel(std::string path) : path_(std::move(path)) {}

// Destroying the server also deletes the accepted sockets, which are its children. Answers still
// waiting in the event loop are cancelled with it, because their timers use the server as context.
InstanceChannel::~InstanceChannel() {
    if (server_) {
        server_->close();
        server_.reset();
    }
}

// Can be called again at no cost while listening. On failure `error_` holds the reason and no
// server is kept, so a later call starts afresh.
bool InstanceChannel::Listen() {
    if (IsListening()) return true;
    if (Exists(path_)) {
        if (!IsOwnSocket(path_)) {
            error_ = path_ + " exists and is not a socket of this user";
            return false;
        }
        // A socket file alone does not prove that anyone serves it, so a connection is tried. The
        // probe is closed at once without a message, which the other instance's Accept treats as
        // an incomplete line and drops.
        if (RunningInstance::Find(path_, 500)) {
            error_ = path_ + " is served by another instance";
            return false;
        }
        // A socket left by an instance that ended without closing it.
        QLocalServer::removeServer(QString::fromStdString(path_));
    }
    auto server = std::make_unique<QLocalServer>();
    // Must be set before listen, which creates the socket file with these access rights; only this
    // user may then connect.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(QString::fromStdString(path_))) {
        error_ = path_ + ": " + server->errorString().toStdString();
        return false;
    }
    // The lambda holds `this`, so the channel must stay at its address while it listens. The
    // server is the context object, so the connection ends together with it.
    QObject::connect(server.get(), &QLocalServer::newConnection, server.get(), [this] { Accept(); });
    server_ = std::move(server);
    error_.clear();
    return true;
}

bool InstanceChannel::IsListening() const {
    return server_ && server_->isListening();
}

// The handler is looked up when a message is acted on, not when it arrives. Without one the peer
// is disconnected with no reply.
void InstanceChannel::SetHandler(Handler handler) {
    handler_ = std::move(handler);
}

void InstanceChannel::Accept() {
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // Shared because the lambdas below are copied into separate signal connections, yet must
        // add to and read the same bytes.
        auto buffer = std::make_shared<QByteArray>();
        auto finish = [this, socket, buffer](bool complete) {
            // The line end, the size limit, the disconnect and the idle timer can all lead here
            // for one socket. The mark lets the first one count, so a message is not handled twice
            // and the socket is not released twice.
            if (socket->property("orvaneDone").toBool()) return;
            socket->setProperty("orvaneDone", true);
            const std::optional<InstanceMessage> message =
                complete ? ParseInstanceMessage(std::string_view(buffer->constData(), buffer->size()))
                         : std::nullopt;
            if (!message) {
                socket->disconnectFromServer();
                socket->deleteLater();
                return;
            }
            // Handled from the event loop, so that a handler may end the channel; the
            // answer goes back once the handler has acted.
            QTimer::singleShot(0, server_.get(), [this, m = *message, peer = QPointer<QLocalSocket>(socket)] {
                // The socket may have been deleted between the message's arrival and this turn of
                // the event loop; QPointer then reads as null.
                if (!peer) return;
                // The sender is checked immediately before the handler runs. Request aborts its
                // connection when it gets no answer in time, and this is where such a message is
                // discarded.
                if (!PeerGone(*peer) && handler_) {
                    const std::string answer = std::string(InstanceReplyText(handler_(m))) + "\n";
                    // Tested again because the handler may have destroyed the channel, and the
                    // socket with it. After the handler returns only `answer` and `peer` are used,
                    // no member of the channel.
                    if (peer) {
                        peer->write(answer.data(), static_cast<qint64>(answer.size()));
                        // Hands the answer to the system now instead of at a later turn of the
                        // event loop, which may not come when the handler has asked the program to
                        // close.
                        peer->flush();
                    }
                }
                if (peer) {
                    peer->disconnectFromServer();
                    peer->deleteLater();
                }
            });
        };
        // Runs once for each piece received: "rel" is kept and waits, then "oad" with its line end
        // completes the message. Whatever follows the line end is cut off, since a connection
        // carries one message.
        auto read = [socket, buffer, finish] {
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf('\n');
            if (end >= 0) {
                buffer->truncate(end);
                finish(true);
            } else if (buffer->size() > kMaxLine) {
                finish(false);
            }
        };
        QObject::connect(socket, &QLocalSocket::readyRead, socket, read);
        // A peer that leaves before sending a line end still passes through `finish`, so its
        // socket is released in the same way as the others.
        QObject::connect(socket, &QLocalSocket::disconnected, socket, [socket, buffer, finish] {
            buffer->append(socket->readAll());
            finish(!buffer->isEmpty() && buffer->size() <= kMaxLine);
        });
        // A peer that says nothing is dropped after a while.
        QTimer::singleShot(kIdleDropMs, socket, [finish] { finish(false); });
        // Bytes that arrived before the slot was connected may have raised their signal already,
        // so they are read here; otherwise the message would lie unread until the idle limit.
        if (socket->bytesAvailable() > 0) read();
    }
}

} // namespace orvane
