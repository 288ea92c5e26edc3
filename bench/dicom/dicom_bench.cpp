// The C-STORE of 100 queued size-2 files to DCMTK's storescp on 127.0.0.1: our sender
// (one pass, in process) against DCMTK's storescu sending the same files, each run in
// turn, medians of the rounds. storescu is run with TCP_NODELAY=1, the DCMTK setting
// that turns Nagle's algorithm off on its socket; storescp as asked.
//
//   dicom_bench [rounds [storescp's TCP_NODELAY: 0 (default) or 1]]
//   (run it under taskset to hold it to one core)
#include "dicom/dicom_export.h"
#include "dicom/dicom_settings.h"
#include "dicom/store_sender.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Builds one image, copies it to kFiles separate files and, round after round, sends the set twice
// to a single receiver process: once by a sender pass over a queue folder and once by a spawned
// peer. The settings file, the queue folder, the peer's command line and the receiver all have to
// agree on one port, so the port is chosen first. The receiver must accept connections before the
// first round starts. Start and Wait handle both child programs, and Fail ends the benchmark at
// the first error, so the medians come from complete rounds.
extern char** environ;

namespace {
namespace fs = std::filesystem;
using namespace orvane::dicom;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 100;

// Does not return, so callers carry on after a failed check without an error path of their own.
[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "dicom_bench: %s\n", what.c_str());
    std::exit(1);
}

// The address keeps port 0, which asks the kernel for an unused port; getsockname then reads back
// the one it picked. The socket is closed again so that storescp can bind the same number.
std::uint16_t FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The descriptor is tested first, so bind and getsockname are not reached when socket failed.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        Fail("no free port");
    ::close(fd);
    return ntohs(address.sin_port);
}

// Probes with a real TCP connection, closed at once without any DICOM exchange. A refused
// connection, or a socket that could not be made, gives false, and main then tries again.
bool Listening(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// Starts `args` with `nodelay` as TCP_NODELAY in its environment, its output to /dev/null.
pid_t Start(std::vector<std::string> args, const std::string& nodelay) {
    std::vector<std::string> env{"TCP_NODELAY=" + nodelay};
    // An inherited TCP_NODELAY is dropped so that the child sees one value, the one put in above.
    // rfind with position 0 tests the start of the entry and nothing further in.
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("TCP_NODELAY=", 0) != 0) env.emplace_back(*e);
    // These arrays point into the strings of args and env, so both vectors must be complete before
    // the pointers are taken: a later push_back could move the strings.
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Runs after the open on descriptor 1, so standard error follows standard output to /dev/null.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    // posix_spawnp looks the program up in PATH and returns an error number on failure; pid is
    // then forced to -1 for the check below.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pid <= 0) Fail("cannot start " + args[0]);
    return pid;
}

// Gives the child's exit code, or 128 for a child that a signal ended, so a caller that tests for
// 0 takes that as a failure.
int Wait(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Sorts its own copy, so the caller's order stays. With an even count it takes the upper middle
// value: of 4 values, index 2, the third. The list must not be empty, which main ensures with at
// least one round.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A size-2 image (1300 x 1700 samples) as our exporter writes it.
fs::path WriteSizeTwoFile(const fs::path& folder) {
    DicomInput input;
    input.bitmapPath = folder / "image.bmp";
    input.width = 1300;
    input.height = 1700;
    input.samples.resize(std::size_t(input.width) * input.height);
    // Each sample depends on its index alone, so the picture is the same in each run, and the mask
    // keeps it within 0 to 16383. For i = 1, 2654435761 >> 7 is 20737779, whose low 14 bits are
    // 12019.
    for (std::size_t i = 0; i < input.samples.size(); ++i)
        input.samples[i] = static_cast<std::uint16_t>((i * 2654435761u >> 7) & 0x3FFF);
    input.window = {1000, 12000};
    input.patientName = "Bench^Patient";
    input.patientId = "B1";
    input.sizeLetter = '2';
    input.serial = "1234";
    input.acquired = std::chrono::system_clock::now();
    input.uidRoot = "1.2.826.0.1.3680043.10.1";
    const ExportResult result = ExportDicom(input);
    if (result.status != ExportResult::Status::Written) Fail("no DICOM file: " + result.message);
    return result.file;
}

} // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, which max raises to 1 round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    // storescp as DCMTK sets it up by default (Nagle's algorithm on), or with it off.
    const std::string receiverNoDelay = argc > 2 ? argv[2] : "0";
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/orvane-dicom-bench-XXXXXX";
    if (!::mkdtemp(pattern)) Fail("no temporary folder");
    const fs::path root = pattern;
    const fs::path file = WriteSizeTwoFile(root);
    const fs::path settings = root / "Orvane.INI";
    const std::uint16_t port = FreePort();
    {
        FILE* f = std::fopen(settings.c_str(), "w");
        if (!f) Fail("settings not written");
        std::fprintf(f, "[DICOM]\nExport=1\nStoreAE=PACS\nStoreHost=127.0.0.1\nStorePort=%u\n", port);
        std::fclose(f);
    }
    fs::create_directories(root / "received");
    // With --ignore storescp receives the files but does not store them, so its disk writes stay
    // out of both timings.
    const pid_t receiver = Start({"storescp", "--aetitle", "PACS", "--ignore", "--output-directory",
                                  (root / "received").string(), std::to_string(port)},
                                 receiverNoDelay);
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (!Listening(port)) {
        if (Clock::now() > until) Fail("storescp does not listen");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    // One copy per entry: an entry is claimed by a lock on its file, so two links of one
    // file cannot both be claimed in one pass.
    const fs::path copies = root / "copies";
    fs::create_directories(copies);
    std::vector<fs::path> sources;
    for (int i = 0; i < kFiles; ++i) {
        sources.push_back(copies / (std::to_string(i) + ".dcm"));
        fs::copy_file(file, sources.back());
    }
    // The queue folder is derived from the settings path, so the sender below must be given this
    // same path to find the entries.
    const fs::path pending = PendingFolder(settings);
    std::vector<std::string> storescu{"storescu",  "--aetitle",         "ORVANE", "--call", "PACS",
                                      "127.0.0.1", std::to_string(port)};
    for (const fs::path& source : sources) storescu.push_back(source.string());

    std::vector<double> ours, peer;
    for (int round = 0; round < rounds; ++round) {
        fs::create_directories(pending);
        for (int i = 0; i < kFiles; ++i) {
            char name[64];
            // Zero padding makes name order equal number order, and the round keeps names apart
            // between rounds: round 2, file 7 gives "0000000000002-1-007.dcm". The entries are
            // hard links, so removing one leaves the source in place for storescu and the next
            // round.
            std::snprintf(name, sizeof name, "%013d-1-%03d.dcm", round, i);
            fs::create_hard_link(sources[i], pending / name);
        }
        SenderOptions options;
        options.settingsFile = settings;
        StoreSender sender(options);
        // The clock starts after the links and the sender are made, so the pass alone is timed.
        const auto start = Clock::now();
        const PassReport report = sender.RunPass(true);
        ours.push_back(Ms(Clock::now() - start));
        // A pass that stored fewer files would look fast, so a wrong count ends the run.
        if (report.sent != kFiles) Fail("our sender stored " + std::to_string(report.sent));

        const auto peerStart = Clock::now();
        // This time includes starting the storescu process and its exit, which the in-process pass
        // does not have.
        if (Wait(Start(storescu, "1")) != 0) Fail("storescu failed");
        peer.push_back(Ms(Clock::now() - peerStart));
    }
    ::kill(receiver, SIGTERM);
    // Waits for the receiver to end before its folder is removed; its exit code does not matter
    // here.
    Wait(receiver);
    fs::remove_all(root);

    const double a = Median(ours), b = Median(peer);
    std::printf("C-STORE of %d queued size-2 files to storescp (TCP_NODELAY=%s), median of %d rounds\n",
                kFiles, receiverNoDelay.c_str(), rounds);
    std::printf("  ours (StoreSender pass)        %8.1f ms  (%.2f ms per file)\n", a, a / kFiles);
    std::printf("  storescu, TCP_NODELAY=1        %8.1f ms  (%.2f ms per file)\n", b, b / kFiles);
    // Below 1 our sender is faster: 150 ms against 300 ms prints 0.50x.
    std::printf("  ratio                          %8.2fx\n", a / b);
    return 0;
}
