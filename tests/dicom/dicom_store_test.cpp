// C-STORE of the queued files to DCMTK's own receiver (storescp) on 127.0.0.1.
#include "dicom/dicom_export.h"
#include "dicom/dicom_settings.h"
#include "dicom/store_queue.h"
#include "dicom/store_sender.h"
#include "dicom_fixture.h"
#include "support/file_bytes.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace orvane::dicom {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace orvane::dicom::testing;

// Gives each test its own temporary folder, settings file, queue and port, with export on. No
// receiver is started here: a test runs without one until it creates its own Receiver on `port`,
// and that is how the tests get a PACS that is down.
class DicomStore : public ::testing::Test {
protected:
    void SetUp() override {
        images = dir.path() / "images";
        received = dir.path() / "received";
        fs::create_directories(images);
        settings = dir.path() / "Orvane" / "Orvane.INI";
        fs::create_directories(settings.parent_path());
        pending = PendingFolder(settings);
        port = FreePort();
        SetExportToPacs(settings, port);
        SetDicomKey(settings, "CallingAE", "CHAIR1");
    }

    // One published acquisition exported and queued.
    ExportResult ExportOne() {
        // The checks below are EXPECT, not ASSERT, because a gtest ASSERT returns without a value
        // and this function must return its result.
        const ExportResult r = ExportDicomForDescriptor(PublishAcquisition(images).nfo, settings, false, {});
        EXPECT_EQ(r.status, ExportResult::Status::Written) << r.message;
        EXPECT_TRUE(r.queued) << r.message;
        return r;
    }

    // Retries quickly, so that the tests take little time.
    SenderOptions Options() {
        SenderOptions o;
        o.settingsFile = settings;
        o.log = log.Sink();
        o.poll = 50ms;
        o.firstRetry = 100ms;
        o.maxRetry = 200ms;
        o.timeouts = StoreTimeouts{2, 5, 5};
        return o;
    }

    orvane::testing::TempDir dir;
    fs::path images;
    fs::path received;
    fs::path settings;
    fs::path pending;
    std::uint16_t port = 0;
    LogLines log;
};

TEST_F(DicomStore, ReceivedFileEqualsTheWrittenOne) {
    const ExportResult r = ExportOne();
    ASSERT_EQ(PendingEntries(pending).size(), 1u);
    Receiver receiver(port, received);

    StoreSender sender(Options());
    const PassReport report = sender.RunPass(false);
    // The last log line explains a failure; back() on an empty vector is undefined, hence the
    // check before it.
    EXPECT_EQ(report.sent, 1) << (log.Lines().empty() ? "" : log.Lines().back());
    EXPECT_TRUE(PendingEntries(pending).empty());
    // The receiver is a separate process, so its file is waited for rather than expected as soon
    // as the pass returns.
    ASSERT_TRUE(WaitFor([&] { return receiver.Files().size() == 1; }, 5s));
    const std::string sent = DatasetBytes(r.file);
    ASSERT_FALSE(sent.empty());
    // Only the data sets are compared, since the receiver writes its own preamble and meta group.
    // EXPECT_TRUE on == keeps a failure from printing the binary contents.
    EXPECT_TRUE(DatasetBytes(receiver.Files()[0]) == sent) << "the received data set differs";
    EXPECT_TRUE(log.Contains("sent ")) << log.Lines().size();
    // The published file stays.
    EXPECT_TRUE(fs::exists(r.file));
}

TEST_F(DicomStore, QueuedWhileTheReceiverIsDownThenArrivesOnce) {
    ExportOne();
    StoreSender sender(Options());
    sender.Start();
    // Nothing listens: tried, failed, kept.
    ASSERT_TRUE(WaitFor([&] { return log.Contains("stay queued"); }, 5s));
    EXPECT_EQ(PendingEntries(pending).size(), 1u);

    Receiver receiver(port, received);
    // No second call is needed: the started sender retries by itself, at most 200 ms apart under
    // Options().
    ASSERT_TRUE(WaitFor([&] { return PendingEntries(pending).empty(); }, 10s)) << log.Lines().back();
    // Several more passes come and go: it is not sent again.
    std::this_thread::sleep_for(400ms);
    EXPECT_TRUE(sender.Drain(2s));
    EXPECT_EQ(receiver.Files().size(), 1u);
}

TEST_F(DicomStore, RefusedAssociationIsLoggedAndKeptQueued) {
    const ExportResult r = ExportOne();
    const fs::path entry = PendingEntries(pending).at(0);
    // With this option storescp answers but rejects each association, so the test covers a refusal
    // rather than a failed connection.
    Receiver receiver(port, received, {"--refuse"});
    StoreSender sender(Options());
    const PassReport report = sender.RunPass(true);
    EXPECT_TRUE(report.associationFailed);
    EXPECT_EQ(report.sent, 0);
    EXPECT_TRUE(log.Contains("PACS@127.0.0.1:" + std::to_string(port) + " refused the association"))
        << (log.Lines().empty() ? "" : log.Lines().back());
    // The same path is still pending: a refusal neither renames the entry nor moves it to failed/.
    EXPECT_EQ(PendingEntries(pending), std::vector<fs::path>{entry});
    EXPECT_TRUE(receiver.Files().empty());
    // Within its back-off the next pass does not try again.
    EXPECT_EQ(sender.RunPass(false).waiting, 1);
    (void)r;
}

// A listener that takes the connection and never answers: the sender is mid-association.
class SilentListener {
public:
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The port is left 0 so that the kernel picks a free one, which getsockname then reads
        // back. As listen has succeeded by then, a client can connect before accept is called.
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd_, 1) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no listener");
        port_ = ntohs(address.sin_port);
    }
    ~SilentListener() {
        if (client_ >= 0) ::close(client_);
        ::close(fd_);
    }
    std::uint16_t Port() const { return port_; }
    // True when a client connected and sent its first bytes within `limit`.
    bool AwaitRequest(std::chrono::milliseconds limit) {
        // The limit applies to each of the two waits, so a call may take up to twice as long: 20 s
        // for 10 s.
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(limit.count())) != 1) return false;
        // The connection stays open until the destructor, so the client meets silence and not a
        // closed peer.
        client_ = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        pollfd c{client_, POLLIN, 0};
        char byte = 0;
        // A closed connection also polls as readable, but recv then returns 0; only a real byte
        // gives 1. MSG_PEEK leaves that byte unread.
        return client_ >= 0 && ::poll(&c, 1, static_cast<int>(limit.count())) == 1 &&
               ::recv(client_, &byte, 1, MSG_PEEK) == 1;
    }

private:
    int fd_ = -1;
    int client_ = -1;
    std::uint16_t port_ = 0;
};

// The sender runs in a child process so that SIGKILL ends it with no destructor or clean-up, as a
// crash would. What is left on disk must be enough for a new sender.
TEST_F(DicomStore, KilledDuringTheSendKeepsTheEntry) {
    ExportOne();
    const fs::path entry = PendingEntries(pending).at(0);
    const std::string bytes = orvane::testing::ReadFileBytes(entry);
    SilentListener silent;
    // Set before the fork, so that the child's sender finds the silent port in the settings.
    SetDicomKey(settings, "StorePort", std::to_string(silent.Port()));

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it never returns into gtest or runs the fixture's
    // teardown on the folder the parent still uses.
    if (child == 0) {
        SenderOptions o = Options();
        o.log = {};
        // Longer than the 10 s given to each wait in AwaitRequest, so that the sender does not
        // give up before it is killed.
        o.timeouts = StoreTimeouts{20, 20, 20};
        StoreSender(o).RunPass(true);
        ::_exit(0);
    }
    // The result is checked only after the kill and waitpid: an ASSERT here would return and leave
    // the child running.
    const bool midSend = silent.AwaitRequest(10s);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(midSend) << "the sender never asked for an association";
    // Shows that the signal ended the child, and that it had not already finished its pass and
    // left with 0.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    // The entry is there, whole and free; the next start sends it, once.
    EXPECT_EQ(PendingEntries(pending), std::vector<fs::path>{entry});
    EXPECT_TRUE(orvane::testing::ReadFileBytes(entry) == bytes);
    SetDicomKey(settings, "StorePort", std::to_string(port));
    Receiver receiver(port, received);
    StoreSender next(Options());
    // A new sender tries the entry at once: the killed attempt leaves no claim and no back-off
    // behind.
    EXPECT_EQ(next.RunPass(false).sent, 1);
    EXPECT_TRUE(PendingEntries(pending).empty());
    EXPECT_TRUE(WaitFor([&] { return receiver.Files().size() == 1; }, 5s));
}

TEST_F(DicomStore, EntryHeldBySenderIsNotSentByAnother) {
    ExportOne();
    const fs::path entry = PendingEntries(pending).at(0);
    // The receiver is up from the start, so only the claim can explain why nothing is sent in the
    // block below.
    Receiver receiver(port, received);
    {
        std::optional<ClaimedEntry> held = ClaimedEntry::Claim(entry);
        ASSERT_TRUE(held);
        // A claim excludes a second one even within the same process.
        EXPECT_FALSE(ClaimedEntry::Claim(entry));
        StoreSender other(Options());
        const PassReport report = other.RunPass(true);
        EXPECT_EQ(report.sent, 0);
        // An entry held elsewhere counts as waiting, not as failed or set aside.
        EXPECT_EQ(report.waiting, 1);
    }
    // The claim ended with the block above, so the same entry can now be taken and sent.
    StoreSender sender(Options());
    EXPECT_EQ(sender.RunPass(true).sent, 1);
    EXPECT_TRUE(WaitFor([&] { return receiver.Files().size() == 1; }, 5s));
}

} // namespace
} // namespace orvane::dicom
