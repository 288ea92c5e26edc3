#include "program/instance_channel.h"

#include <QByteArray>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvane {

namespace {

// A message line is short; a peer that sends more is cut off.
constexpr qsizetype kMaxLine = 64;
constexpr int kIdleDropMs = 5000;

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

std::string TitlePart(std::string_view title) {
    bool plain = !title.empty() && title.size() <= 32;
    for (char c : title)
        plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '_' || c == '-' || c == '.');
    if (plain && title != "." && title != "..") return std::string(title);
    // FNV-1a over the bytes of the title.
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : title) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return std::string("h") + text;
}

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

bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

} // namespace

std::string_view InstanceMessageText(InstanceMessage message) {
    return message == InstanceMessage::Reload ? "reload" : "close";
}

std::optional<InstanceMessage> ParseInstanceMessage(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line == "reload") return InstanceMessage::Reload;
    if (line == "close") return InstanceMessage::Close;
    return std::nullopt;
}

std::string InstanceChannelPath(std::string_view title) {
    const std::string name = "orvane-" + UserName() + "-" + TitlePart(title);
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
        if (socket_->state() != QLocalSocket::UnconnectedState) socket_->waitForDisconnected(500);
    }
}

std::unique_ptr<RunningInstance> RunningInstance::Find(const std::string& path, int timeoutMs) {
    // Never talk to a socket someone else put there: it could read the command line.
    if (!IsOwnSocket(path)) return nullptr;
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(QString::fromStdString(path));
    if (!socket->waitForConnected(timeoutMs)) return nullptr;
    return std::unique_ptr<RunningInstance>(new RunningInstance(std::move(socket)));
}

bool RunningInstance::Send(InstanceMessage message, int timeoutMs) {
    if (!socket_ || socket_->state() != QLocalSocket::ConnectedState) return false;
    const std::string line = std::string(InstanceMessageText(message)) + "\n";
    if (socket_->write(line.data(), static_cast<qint64>(line.size())) != static_cast<qint64>(line.size()))
        return false;
    while (socket_->bytesToWrite() > 0) {
        if (!socket_->waitForBytesWritten(timeoutMs)) return false;
    }
    return true;
}

InstanceChannel::InstanceChannel(std::string path) : path_(std::move(path)) {}

InstanceChannel::~InstanceChannel() {
    if (server_) {
        server_->close();
        server_.reset();
    }
}

bool InstanceChannel::Listen() {
    if (IsListening()) return true;
    if (Exists(path_)) {
        if (!IsOwnSocket(path_)) {
            error_ = path_ + " exists and is not a socket of this user";
            return false;
        }
        if (RunningInstance::Find(path_, 500)) {
            error_ = path_ + " is served by another instance";
            return false;
        }
        // A socket left by an instance that ended without closing it.
        QLocalServer::removeServer(QString::fromStdString(path_));
    }
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(QString::fromStdString(path_))) {
        error_ = path_ + ": " + server->errorString().toStdString();
        return false;
    }
    QObject::connect(server.get(), &QLocalServer::newConnection, server.get(), [this] { Accept(); });
    server_ = std::move(server);
    error_.clear();
    return true;
}

bool InstanceChannel::IsListening() const {
    return server_ && server_->isListening();
}

void InstanceChannel::SetHandler(Handler handler) {
    handler_ = std::move(handler);
}

void InstanceChannel::Accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        auto finish = [this, socket, buffer](bool complete) {
            if (socket->property("orvaneDone").toBool()) return;
            socket->setProperty("orvaneDone", true);
            const std::optional<InstanceMessage> message =
                complete ? ParseInstanceMessage(std::string_view(buffer->constData(), buffer->size()))
                         : std::nullopt;
            socket->disconnectFromServer();
            socket->deleteLater();
            // Handled from the event loop, so that a handler may end the channel.
            if (message) {
                QTimer::singleShot(0, server_.get(), [this, m = *message] {
                    if (handler_) handler_(m);
                });
            }
        };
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
        QObject::connect(socket, &QLocalSocket::disconnected, socket, [socket, buffer, finish] {
            buffer->append(socket->readAll());
            finish(!buffer->isEmpty() && buffer->size() <= kMaxLine);
        });
        // A peer that says nothing is dropped after a while.
        QTimer::singleShot(kIdleDropMs, socket, [finish] { finish(false); });
        if (socket->bytesAvailable() > 0) read();
    }
}

} // namespace orvane
