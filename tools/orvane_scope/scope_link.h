#pragma once
// The viewer's end of the oscilloscope link: listens on the local socket of its number
// (where "/oscillo <number>" connects), accepts the acquisition program when it runs as
// the same user, hands each message to the session and writes the session's answer
// back at once (the program waits for it). Runs on the thread that owns it, from the
// event loop.
#include "scope_session.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QPointer>

#include <filesystem>

namespace orvane::scope {

class ScopeLink final : public QObject {
    Q_OBJECT
public:
    explicit ScopeLink(ScopeSession& session, QObject* parent = nullptr);
    ~ScopeLink() override;

    // Listens on `socket` (a stale socket file there is replaced), for this user only.
    // False when it cannot; ErrorText says why.
    bool Listen(const std::filesystem::path& socket);
    QString ErrorText() const { return error_; }
    bool Listening() const { return server_.isListening(); }
    bool Connected() const { return peer_ != nullptr; }
    // Stops listening and drops the program's connection.
    void Close();

signals:
    // The session changed: the state or identity, or samples arrived.
    void Changed();

private:
    void Accept();
    void Read();
    void Dropped();

    ScopeSession& session_;
    QLocalServer server_;
    QPointer<QLocalSocket> peer_;
    FrameReader reader_;
    QString error_;
};

} // namespace orvane::scope
