/*
 * Serves one acquisition program at a time over a local socket. Accept checks the user of each new
 * connection and makes it the current peer; Read then feeds its bytes to the frame reader, passes
 * whole messages to the session and writes each answer back. A connection that ends by itself goes
 * through Dropped, which tells the session, whereas Close and a replacement detach the signals
 * first and bypass it.
 */
#include "scope_link.h"

#include <QLocalSocket>

#include <sys/socket.h>
#include <unistd.h>

namespace orvane::scope {

namespace {

// The peer of a connected local socket runs as this user.
bool PeerIsSameUser(const QLocalSocket& socket) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    const int fd = static_cast<int>(socket.socketDescriptor());
    // The kernel supplies these credentials, not the peer. A closed socket or a failed query
    // counts as another user.
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    return credentials.uid == ::getuid();
}

} // namespace

ScopeLink::ScopeLink(ScopeSession& session, QObject* parent) : QObject(parent), session_(session) {
    // Takes effect only if set before listen().
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    server_.setMaxPendingConnections(1);
    connect(&server_, &QLocalServer::newConnection, this, &ScopeLink::Accept);
}

ScopeLink::~ScopeLink() {
    Close();
}

bool ScopeLink::Listen(const std::filesystem::path& socket) {
    const QString path = QString::fromStdString(socket.string());
    QLocalServer::removeServer(path);
    if (!server_.listen(path)) {
        error_ = server_.errorString();
        return false;
    }
    return true;
}

void ScopeLink::Close() {
    if (peer_) {
        // abort() emits disconnected at once. Still attached, Dropped would clear peer_ in the
        // middle of these lines and the next call would go through a null pointer.
        peer_->disconnect(this);
        peer_->abort();
        peer_->deleteLater();
        peer_ = nullptr;
    }
    server_.close();
}

void ScopeLink::Accept() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        if (!PeerIsSameUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // A program that connects again replaces its earlier connection.
        if (peer_) {
            peer_->disconnect(this);
            peer_->abort();
            peer_->deleteLater();
        }
        peer_ = socket;
        // Half a frame left from the earlier connection must not be joined to the first bytes of
        // this one.
        reader_ = FrameReader();
        connect(socket, &QLocalSocket::readyRead, this, &ScopeLink::Read);
        connect(socket, &QLocalSocket::disconnected, this, &ScopeLink::Dropped);
        session_.Connected();
        emit Changed();
        // Bytes may have come with the connection.
        if (socket->bytesAvailable() > 0) Read();
    }
}

void ScopeLink::Read() {
    if (!peer_) return;
    const QByteArray bytes = peer_->readAll();
    reader_.Feed(
        {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())});
    bool any = false;
    // One read may bring part of a message or several; a partial one stays in the reader until
    // more bytes arrive.
    while (auto message = reader_.Next()) {
        const auto answer = AnswerBytes(session_.Receive(*message));
        peer_->write(reinterpret_cast<const char*>(answer.data()), qint64(answer.size()));
        any = true;
    }
    if (any) peer_->flush();
    if (reader_.Broken()) {
        // The signals are still attached here, so Dropped runs inside abort(), informs the session
        // and emits Changed; hence the plain return.
        peer_->abort();
        return;
    }
    if (any) emit Changed();
}

void ScopeLink::Dropped() {
    if (peer_) {
        peer_->deleteLater();
        peer_ = nullptr;
    }
    session_.LinkClosed();
    emit Changed();
}

} // namespace orvane::scope
