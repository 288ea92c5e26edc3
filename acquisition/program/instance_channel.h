#pragma once
// The channel between instances of the program: the running instance listens on a
// local socket named after the user, the program title and the settings file it
// reads; a later start connects to it to hand its command line over ("reload",
// "reload window" from a start that would open the control window, "reload headless"
// from a start that would run without one: the text itself travels through the
// settings key [MAW] CommandLine, written before the message is sent) or to close it
// ("close"). The running instance answers every message with one line once it has
// acted on it: "taken" (the command line was read and parsed), "no window" (a run
// without a window refused a window start's command line), "window open" (the control
// window refused a headless start's command line) or "closing".
//
// Instances are told apart by the settings file: two runs of one user with different
// settings folders (another HOME or XDG_DATA_HOME) are two independent instances, each
// with its own channel, and never hand over to each other. The command line travels in
// the settings file, so only an instance that reads the same file may take it.
//
// The socket lives in the user's runtime folder ($XDG_RUNTIME_DIR) when there is
// one, else in the temporary folder; it is created for the user only (mode 0700),
// and a socket file that belongs to another user is never connected to nor replaced.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QLocalServer;
class QLocalSocket;

namespace orvane {

enum class InstanceMessage { Reload, WindowReload, HeadlessReload, Close };
enum class InstanceReply { Taken, NoWindow, WindowOpen, Closing };

// The wire text of a message ("reload", "reload window", "reload headless", "close",
// one line each) and back.
std::string_view InstanceMessageText(InstanceMessage message);
std::optional<InstanceMessage> ParseInstanceMessage(std::string_view line);
// The wire text of a reply ("taken", "no window", "window open", "closing") and back.
std::string_view InstanceReplyText(InstanceReply reply);
std::optional<InstanceReply> ParseInstanceReply(std::string_view line);

// How long a later start waits for the running instance's answer: longer than the
// longest the running instance can be busy (an image read, whose transfer times out
// after 20 s).
inline constexpr int kInstanceReplyWaitMs = 30000;

// The socket path for `title` (the program title, language text 1000), the current
// user and `settingsFile` (the settings file the instance reads, made absolute and
// canonical as far as it exists): <folder>/orvane-<user>-<title>-<hash of the file>,
// the title kept when it is short and made of letters, digits, '.', '_' and '-' only,
// else replaced by a hash of it.
std::string InstanceChannelPath(std::string_view title, std::string_view settingsFile);

// A connection to the running instance.
class RunningInstance {
public:
    // Connects to the instance listening at `path`; none when there is none (no
    // socket, a stale socket, or one that belongs to another user).
    static std::unique_ptr<RunningInstance> Find(const std::string& path, int timeoutMs = 2000);
    ~RunningInstance();

    // Sends one message and waits for the running instance's answer; none when the
    // message could not be sent or no answer came within `timeoutMs` (the connection
    // is then closed, and the running instance no longer acts on the message when it
    // sees that).
    std::optional<InstanceReply> Request(InstanceMessage message, int timeoutMs = kInstanceReplyWaitMs);
    // After a request without an answer: whether the running instance closed the
    // connection (it was ending) rather than leaving it unanswered until the time-out.
    bool Ended() const { return ended_; }

private:
    explicit RunningInstance(std::unique_ptr<QLocalSocket> socket);
    std::unique_ptr<QLocalSocket> socket_;
    bool ended_ = false;
};

// The running instance's end: listens while it exists and reports every message
// received to the handler (on the thread that runs the Qt event loop), whose reply is
// sent back; a message whose sender has gone before it is handled is dropped.
class InstanceChannel {
public:
    using Handler = std::function<InstanceReply(InstanceMessage)>;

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
