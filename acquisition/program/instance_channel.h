#pragma once
// The channel between instances of the program: the running instance listens on a
// local socket named after the user and the program title; a later start connects
// to it to hand its command line over ("reload": the text itself travels through
// the settings key [MAW] CommandLine, written before the message is sent) or to
// close it ("close").
//
// The socket lives in the user's runtime folder ($XDG_RUNTIME_DIR) when there is
// one, else in the temporary folder; it is created for the user only, and a socket
// file that belongs to another user is never connected to nor replaced.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QLocalServer;
class QLocalSocket;

namespace orvane {

enum class InstanceMessage { Reload, Close };

// The wire text of a message ("reload", "close", one line each) and back.
std::string_view InstanceMessageText(InstanceMessage message);
std::optional<InstanceMessage> ParseInstanceMessage(std::string_view line);

// The socket path for `title` (the program title, language text 1000) and the
// current user: <folder>/orvane-<user>-<title>, the title kept when it is short and
// made of letters, digits, '.', '_' and '-' only, else replaced by a hash of it.
std::string InstanceChannelPath(std::string_view title);

// A connection to the running instance.
class RunningInstance {
public:
    // Connects to the instance listening at `path`; none when there is none (no
    // socket, a stale socket, or one that belongs to another user).
    static std::unique_ptr<RunningInstance> Find(const std::string& path, int timeoutMs = 2000);
    ~RunningInstance();

    // Sends one message and waits until it has left; false when it could not be sent.
    bool Send(InstanceMessage message, int timeoutMs = 2000);

private:
    explicit RunningInstance(std::unique_ptr<QLocalSocket> socket);
    std::unique_ptr<QLocalSocket> socket_;
};

// The running instance's end: listens while it exists and reports every message
// received to the handler (on the thread that runs the Qt event loop).
class InstanceChannel {
public:
    using Handler = std::function<void(InstanceMessage)>;

    explicit InstanceChannel(std::string path);
    ~InstanceChannel();
    InstanceChannel(const InstanceChannel&) = delete;
    InstanceChannel& operator=(const InstanceChannel&) = delete;

    // Starts listening, replacing a stale socket of the same user. False when the
    // socket cannot be created (for instance another user holds the name); the
    // error text then tells why.
    bool Listen();
    bool IsListening() const;
    const std::string& Path() const { return path_; }
    const std::string& Error() const { return error_; }

    void SetHandler(Handler handler);

private:
    void Accept();

    std::string path_;
    std::string error_;
    Handler handler_;
    std::unique_ptr<QLocalServer> server_;
};

} // namespace orvane
