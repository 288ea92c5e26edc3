// The instance channel: the class itself, and two real instances of the program
// handing a command line over or closing.
#include "platform/profile.h"
#include "program/instance_channel.h"
#include "program/program_runner.h"
#include "program/resident_program.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace orvane {
namespace {

using testing::BackgroundProgram;
using testing::OrvaneProgram;
using testing::ResidentProgram;
using testing::RunInWorld;
using testing::TempDir;

QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "cmdline_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Runs the event loop until `done` or a generous deadline.
template <typename Done> bool ServeUntil(Done done, int deadlineMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < deadlineMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

TEST(InstanceMessages, WireText) {
    EXPECT_EQ(ParseInstanceMessage("reload\n"), InstanceMessage::Reload);
    EXPECT_EQ(ParseInstanceMessage("reload window\n"), InstanceMessage::WindowReload);
    EXPECT_EQ(ParseInstanceMessage("reload headless\n"), InstanceMessage::HeadlessReload);
    EXPECT_EQ(ParseInstanceMessage("reload  window"), std::nullopt);
    for (InstanceReply r :
         {InstanceReply::Taken, InstanceReply::NoWindow, InstanceReply::WindowOpen, InstanceReply::Closing})
        EXPECT_EQ(ParseInstanceReply(std::string(InstanceReplyText(r)) + "\r\n"), r);
    EXPECT_EQ(ParseInstanceReply("taken now"), std::nullopt);
    EXPECT_EQ(ParseInstanceMessage("close\r\n"), InstanceMessage::Close);
    EXPECT_EQ(ParseInstanceMessage("close"), InstanceMessage::Close);
    EXPECT_EQ(ParseInstanceMessage("Close"), std::nullopt);
    EXPECT_EQ(ParseInstanceMessage("reload now"), std::nullopt);
    EXPECT_EQ(ParseInstanceMessage(""), std::nullopt);
    EXPECT_EQ(InstanceMessageText(InstanceMessage::Reload), "reload");
}

TEST(InstanceChannelPath, UserTitleSettingsFileAndShape) {
    TempDir dir;
    ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    const std::string ini = (dir.path() / "a" / "Orvane.INI").string();
    std::filesystem::create_directories(dir.path() / "a");
    testing::WriteFileBytes(ini, "");
    const std::string plain = InstanceChannelPath("Orvane", ini);
    EXPECT_EQ(plain.rfind(dir.path().string() + "/orvane-", 0), 0u) << plain;
    EXPECT_NE(plain.find("-Orvane-"), std::string::npos) << plain;
    // Titles that are no plain file name become a hash; different titles, different paths.
    const std::string odd = InstanceChannelPath("../Orvane Acquisition/é", ini);
    EXPECT_EQ(odd.find("/..", dir.path().string().size()), std::string::npos) << odd;
    EXPECT_NE(odd, InstanceChannelPath("../Orvane Acquisition/e", ini));
    EXPECT_NE(InstanceChannelPath("", ini), plain);
    // Another settings file, another instance; the same file by another name, the same one.
    EXPECT_NE(InstanceChannelPath("Orvane", (dir.path() / "b" / "Orvane.INI").string()), plain);
    std::filesystem::create_directory_symlink(dir.path() / "a", dir.path() / "link");
    EXPECT_EQ(InstanceChannelPath("Orvane", (dir.path() / "link" / "." / "Orvane.INI").string()), plain);
    EXPECT_EQ(InstanceChannelPath("Orvane", (dir.path() / "b" / ".." / "a" / "Orvane.INI").string()), plain);
    ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(InstanceChannel, DeliversMessagesAndIgnoresJunk) {
    App();
    TempDir dir;
    const std::string path = (dir.path() / "chan").string();
    EXPECT_EQ(RunningInstance::Find(path), nullptr); // nobody there

    InstanceChannel channel(path);
    std::vector<InstanceMessage> received;
    channel.SetHandler([&](InstanceMessage m) {
        received.push_back(m);
        return m == InstanceMessage::Close ? InstanceReply::Closing : InstanceReply::NoWindow;
    });
    ASSERT_TRUE(channel.Listen()) << channel.Error();

    // A second listener on the same name is refused while the first serves.
    InstanceChannel second(path);
    EXPECT_FALSE(second.Listen());

    // Junk and an over-long line are dropped without a message.
    for (const QByteArray& junk : {QByteArray("hello\n"), QByteArray(200, 'x'), QByteArray("reloa")}) {
        QLocalSocket raw;
        raw.connectToServer(QString::fromStdString(path));
        ASSERT_TRUE(raw.waitForConnected(5000));
        raw.write(junk);
        raw.waitForBytesWritten(5000);
        raw.disconnectFromServer();
    }
    // Each request gets the handler's answer, once the handler has run. The sender
    // blocks, so the channel is served from a thread of its own here.
    std::vector<std::optional<InstanceReply>> replies;
    std::thread sender([&] {
        for (InstanceMessage m : {InstanceMessage::WindowReload, InstanceMessage::Close}) {
            auto running = RunningInstance::Find(path);
            replies.push_back(running ? running->Request(m, 10000) : std::nullopt);
        }
    });
    EXPECT_TRUE(ServeUntil([&] { return received.size() >= 2; }, 20000));
    ServeUntil([] { return false; }, 200);
    sender.join();
    EXPECT_EQ(replies,
              (std::vector<std::optional<InstanceReply>>{InstanceReply::NoWindow, InstanceReply::Closing}));
    EXPECT_EQ(received,
              (std::vector<InstanceMessage>{InstanceMessage::WindowReload, InstanceMessage::Close}));
}

TEST(InstanceChannel, NoAnswerIsNoSuccessAndAGoneSenderIsNotServed) {
    App();
    TempDir dir;
    const std::string path = (dir.path() / "chan").string();
    InstanceChannel channel(path);
    int handled = 0;
    channel.SetHandler([&](InstanceMessage) {
        ++handled;
        return InstanceReply::Taken;
    });
    ASSERT_TRUE(channel.Listen()) << channel.Error();
    // The channel is not served while the request waits: no answer comes, and the
    // request says so instead of reporting success.
    auto running = RunningInstance::Find(path);
    ASSERT_NE(running, nullptr);
    EXPECT_EQ(running->Request(InstanceMessage::Reload, 300), std::nullopt);
    EXPECT_FALSE(running->Ended());
    running.reset();
    // Served afterwards, the message of the sender that gave up is not acted on.
    ServeUntil([] { return false; }, 500);
    EXPECT_EQ(handled, 0);
    // A peer that answers nothing at all: a plain server that accepts and stays silent.
    QLocalServer silent;
    const std::string silentPath = (dir.path() / "silent").string();
    ASSERT_TRUE(silent.listen(QString::fromStdString(silentPath)));
    auto mute = RunningInstance::Find(silentPath);
    ASSERT_NE(mute, nullptr);
    EXPECT_EQ(mute->Request(InstanceMessage::Close, 300), std::nullopt);
    EXPECT_FALSE(mute->Ended());
    // A peer that closes the connection without answering has ended.
    const std::string endingPath = (dir.path() / "ending").string();
    std::atomic<bool> listening{false};
    std::thread closer([&] {
        QLocalServer server;
        listening = server.listen(QString::fromStdString(endingPath));
        if (!listening) return;
        server.waitForNewConnection(10000);
        if (QLocalSocket* peer = server.nextPendingConnection()) peer->abort();
    });
    for (int waited = 0; !listening && waited < 10000; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto ending = RunningInstance::Find(endingPath);
    ASSERT_NE(ending, nullptr);
    EXPECT_EQ(ending->Request(InstanceMessage::Close, 10000), std::nullopt);
    closer.join();
    EXPECT_TRUE(ending->Ended());
}

TEST(InstanceChannel, ReplacesAStaleSocketAndRefusesOtherFiles) {
    App();
    TempDir dir;
    const std::string path = (dir.path() / "chan").string();
    // A socket left behind by an instance that died: bound, never served.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    EXPECT_EQ(RunningInstance::Find(path, 500), nullptr);
    InstanceChannel channel(path);
    EXPECT_TRUE(channel.Listen()) << channel.Error();

    // A regular file of that name is neither talked to nor replaced.
    const std::string filePath = (dir.path() / "file").string();
    testing::WriteFileBytes(filePath, "data");
    EXPECT_EQ(RunningInstance::Find(filePath, 500), nullptr);
    InstanceChannel onFile(filePath);
    EXPECT_FALSE(onFile.Listen());
    EXPECT_FALSE(onFile.Error().empty());
    EXPECT_EQ(testing::ReadFileBytes(filePath), "data");
}

// Two real instances.
class TwoInstances : public ::testing::Test {
protected:
    std::size_t Count(const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    std::filesystem::path Ini() { return orvane::testing::xdg::SettingsFile(dir_.path()); }
    TempDir dir_;
};

TEST_F(TwoInstances, SecondStartHandsOverOrCloses) {
    BackgroundProgram first(dir_.path(), ResidentProgram(), {"/patient", "First"});
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(first.WaitForStderr("staying resident")) << first.Stderr();

    // A second start hands its command line over and ends once the first has taken it:
    // the first has parsed the text by the time the second ends.
    auto second = RunInWorld(dir_.path(), OrvaneProgram(), {"/patient", "Second Name", "/vet", "/way_left"});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.err, "");
    EXPECT_NE(first.Stderr().find("reloaded: patient=Second Name doctor= id= imaging=0 twain=0 vet=1"),
              std::string::npos)
        << first.Stderr();
    // The running instance deleted the key; both parses wrote the orientation.
    EXPECT_EQ(profile::ReadString(Ini(), "MAW", "CommandLine"), std::nullopt);
    EXPECT_EQ(profile::ReadString(Ini(), "SENSOR", "AcqWay"), "1");

    // An empty command line hands nothing over.
    auto empty = RunInWorld(dir_.path(), OrvaneProgram(), {});
    EXPECT_EQ(empty.exitCode, 0);
    EXPECT_EQ(profile::ReadString(Ini(), "MAW", "CommandLine"), std::nullopt);

    // A tool mode runs in the second start itself and never reaches the first.
    auto tool = RunInWorld(dir_.path(), OrvaneProgram(), {"/image_in", "missing.png", "/doctor", "Tool"});
    EXPECT_EQ(tool.exitCode, 0);

    // A later hand-over adds to what the first one set (flags stay set).
    auto third = RunInWorld(dir_.path(), OrvaneProgram(), {"/doctor", "Later", "/twain"});
    EXPECT_EQ(third.exitCode, 0);
    EXPECT_NE(first.Stderr().find("reloaded: patient=Second Name doctor=Later id= imaging=0 twain=1 vet=1"),
              std::string::npos)
        << first.Stderr();

    auto closer = RunInWorld(dir_.path(), OrvaneProgram(), {"/close"});
    EXPECT_EQ(closer.exitCode, 0);
    EXPECT_EQ(first.WaitForExit(), 0);
    const std::string log = first.Stderr();
    EXPECT_EQ(Count(log, "command line reloaded"), 2u) << log;
    EXPECT_EQ(log.find("doctor=Tool"), std::string::npos) << log;
    EXPECT_NE(log.find("Orvane: closed"), std::string::npos) << log;

    // With the first gone, the next start is the running instance itself.
    // (Without a display its window cannot open, so it says so and ends.)
    auto after =
        RunInWorld(dir_.path(), OrvaneProgram(), {"/patient", "X"}, {{"QT_QPA_PLATFORM", std::nullopt}});
    EXPECT_EQ(after.exitCode, 2);
    EXPECT_NE(after.err.find("Orvane: no display"), std::string::npos) << after.err;
}

// The socket files of the runtime folder.
std::vector<std::filesystem::path> Sockets(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> sockets;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.is_socket()) sockets.push_back(entry.path());
    return sockets;
}

// Two settings homes of one user (another HOME and XDG_DATA_HOME, one runtime folder):
// two instances, each taking only the command lines of its own home.
TEST(TwoSettingsHomes, EachInstanceGetsItsOwnCommandLines) {
    TempDir dir;
    const std::filesystem::path run = dir.path() / "shared-run";
    std::filesystem::create_directories(run);
    ::chmod(run.c_str(), 0700);
    const testing::EnvChanges sharedRun = {{"XDG_RUNTIME_DIR", run.string()}};
    const std::filesystem::path a = dir.path() / "a", b = dir.path() / "b";

    BackgroundProgram first(a, ResidentProgram(), {"/patient", "A1"}, false, sharedRun);
    ASSERT_TRUE(first.WaitForStderr("staying resident")) << first.Stderr();
    // The start in the other home runs as an instance of its own instead of handing over.
    BackgroundProgram second(b, ResidentProgram(), {"/patient", "B1"}, false, sharedRun);
    ASSERT_TRUE(second.WaitForStderr("staying resident without a window: patient=B1")) << second.Stderr();
    EXPECT_EQ(first.Stderr().find("reloaded"), std::string::npos) << first.Stderr();
    // Two sockets, for the user only.
    const auto sockets = Sockets(run);
    EXPECT_EQ(sockets.size(), 2u);
    for (const auto& socket : sockets) {
        struct stat info {};
        ASSERT_EQ(::lstat(socket.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 077, 0u) << socket;
        EXPECT_EQ(info.st_uid, ::geteuid());
    }

    auto toA = RunInWorld(a, OrvaneProgram(), {"/patient", "A2"}, sharedRun);
    EXPECT_EQ(toA.exitCode, 0) << toA.err;
    auto toB = RunInWorld(b, OrvaneProgram(), {"/patient", "B2"}, sharedRun);
    EXPECT_EQ(toB.exitCode, 0) << toB.err;
    EXPECT_NE(first.Stderr().find("reloaded: patient=A2 "), std::string::npos) << first.Stderr();
    EXPECT_NE(second.Stderr().find("reloaded: patient=B2 "), std::string::npos) << second.Stderr();
    EXPECT_EQ(first.Stderr().find("B2"), std::string::npos) << first.Stderr();
    EXPECT_EQ(second.Stderr().find("A2"), std::string::npos) << second.Stderr();

    // "/close" ends the instance of its own home only.
    EXPECT_EQ(RunInWorld(a, OrvaneProgram(), {"/close"}, sharedRun).exitCode, 0);
    EXPECT_EQ(first.WaitForExit(), 0);
    EXPECT_TRUE(second.Running());
    EXPECT_EQ(RunInWorld(b, OrvaneProgram(), {"/close"}, sharedRun).exitCode, 0);
    EXPECT_EQ(second.WaitForExit(), 0);
}

// A run without a window holds the sensor: a window start says so and fails, a later
// headless start's command line is taken, and "/close" ends the run.
TEST_F(TwoInstances, AWindowStartIsRefusedByARunWithoutAWindow) {
    // The simulated sensor is armed and never exposed.
    std::filesystem::create_directories(Ini().parent_path());
    ASSERT_TRUE(profile::WriteString(Ini(), "SIMULATOR", "Sensor1ExposureDelay", "-1"));
    const std::string images = (dir_.path() / "img").string();
    BackgroundProgram headless(dir_.path(), OrvaneProgram(),
                               {"/headless", "/simulator", "/image_path", images});
    ASSERT_TRUE(headless.Started());
    for (int waited = 0; Sockets(dir_.path() / "run").empty() && waited < 20000; waited += 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(Sockets(dir_.path() / "run").size(), 1u) << headless.Stderr();

    auto window = RunInWorld(dir_.path(), OrvaneProgram(), {"/simulator", "/patient", "Window Start"});
    EXPECT_EQ(window.exitCode, 4);
    EXPECT_NE(window.err.find("already running without a window"), std::string::npos) << window.err;
    EXPECT_NE(window.err.find("Orvane /close"), std::string::npos) << window.err;
    // The text it handed over is gone, not waiting for a later reload.
    EXPECT_EQ(profile::ReadString(Ini(), "MAW", "CommandLine"), std::nullopt);
    EXPECT_NE(headless.Stderr().find("a window start was refused"), std::string::npos) << headless.Stderr();
    std::string logs;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path()))
        if (entry.path().filename() == "LogDK2.Log") logs += testing::ReadFileBytes(entry.path());
    EXPECT_NE(logs.find("already running without a window"), std::string::npos) << logs;
    EXPECT_NE(logs.find("a window start was refused"), std::string::npos) << logs;

    // A headless start hands its command line over as before.
    auto next = RunInWorld(dir_.path(), OrvaneProgram(), {"/headless", "/patient", "Next"});
    EXPECT_EQ(next.exitCode, 0) << next.err;

    EXPECT_EQ(RunInWorld(dir_.path(), OrvaneProgram(), {"/close"}).exitCode, 0);
    EXPECT_EQ(headless.WaitForExit(30000), 0) << headless.Stderr();
}

} // namespace
} // namespace orvane
