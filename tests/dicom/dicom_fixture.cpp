/*
 * Builds what the DICOM tests stand on: a published acquisition on disk, the settings keys, and a
 * real storescp process to send to. PublishAcquisition writes the bitmap, raw file and descriptor
 * that an export starts from, and returns the samples for comparison with the exported pixels. A
 * test takes a port from FreePort, starts a Receiver on it and points the settings at it with
 * SetExportToPacs. WaitFor is the polling loop behind the waits for the listener and for the
 * child's end. Setup failures throw, while timeouts come back as false.
 */
#include "dicom_fixture.h"

#include "output/descriptor.h"
#include "platform/profile.h"
#include "support/file_bytes.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace orvane::dicom::testing {
namespace fs = std::filesystem;

// Column 0 holds 5000 + y, different in each row, so a flipped or shifted picture shows up in a
// comparison. The rest is a checkerboard: at y = 0, x = 1 gives 1000 and x = 2 gives 3000.
std::vector<std::uint16_t> PatternSamples(int width, int height) {
    std::vector<std::uint16_t> samples(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            samples[static_cast<std::size_t>(y * width + x)] =
                x == 0 ? static_cast<std::uint16_t>(5000 + y) : ((x + y) % 2 ? 1000 : 3000);
    return samples;
}

Published PublishAcquisition(const fs::path& folder, const AcquisitionSpec& spec) {
    Published p;
    p.width = spec.width;
    p.height = spec.height;
    p.samples = PatternSamples(spec.width, spec.height);
    const std::string base = spec.patientId.empty() ? "LastBmpKVR2_001" : spec.patientId + "_LastBmpKVR2_001";
    p.bitmap = folder / (base + ".bmp");
    p.raw = folder / (base + ".RAW");
    p.nfo = folder / (base + ".NFO");
    // Placeholder text, not an image: tests that need grey levels must compute them from the
    // samples.
    orvane::testing::WriteFileBytes(p.bitmap, "BM not read");
    orvane::testing::WriteFileBytes(
        p.raw, std::string(reinterpret_cast<const char*>(p.samples.data()), p.samples.size() * 2));

    AcquisitionRecord record;
    record.slot = 1;
    record.serial = spec.serial;
    record.width = spec.width;
    record.height = spec.height;
    record.energy = 4100;
    record.integrationTime = 120;
    // The export test expects these values back: 70 kV, 4 mA and 128 ms, and from the last two an
    // exposure of 4 x 128 = 512 uAs.
    record.dose = InsideRecord{70, 4, 200, 128, 0, 22, 1, 28, 1, 0};
    DescriptorContext context;
    context.patientName = spec.patientName;
    context.patientId = spec.patientId;
    context.doctorName = spec.doctorName;
    context.sizeLetter = '2';
    const std::string text = ComposeDescriptor(record, context, p.bitmap.string(), p.raw.string(), false);
    if (!WriteDescriptorFile(p.nfo, text)) throw std::runtime_error("descriptor not written");
    return p;
}

void SetDicomKey(const fs::path& settings, const std::string& key, const std::string& value) {
    if (!profile::WriteString(settings, "DICOM", key, value))
        throw std::runtime_error("settings not written");
}

// The AE title must stay the one Receiver passes to storescp with --aetitle.
void SetExportToPacs(const fs::path& settings, std::uint16_t port) {
    SetDicomKey(settings, "Export", "1");
    SetDicomKey(settings, "StoreAE", "PACS");
    SetDicomKey(settings, "StoreHost", "127.0.0.1");
    SetDicomKey(settings, "StorePort", std::to_string(port));
}

// Binding to port 0 lets the kernel pick a free port, which getsockname reads back. The socket is
// closed before returning so that the receiver can bind the number itself.
std::uint16_t FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no free port");
    ::close(fd);
    return ntohs(address.sin_port);
}

bool WaitForListener(std::uint16_t port, std::chrono::milliseconds limit) {
    return WaitFor(
        [port] {
            // Each try takes a new socket, since the state of one whose connect failed is
            // unspecified.
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(port);
            const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            ::close(fd);
            return connected;
        },
        limit);
}

Receiver::Receiver(std::uint16_t port, fs::path folder, std::vector<std::string> extra)
    : folder_(std::move(folder)) {
    fs::create_directories(folder_);
    const fs::path program = FindProgram("storescp");
    if (program.empty()) throw std::runtime_error("storescp not found (Debian package dcmtk)");
    std::vector<std::string> args{program.string(), "--bit-preserving",   "--aetitle",
                                  "PACS",           "--output-directory", folder_.string()};
    // Extra options go before the port, which storescp takes as a positional argument.
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(std::to_string(port));
    // argv points into the strings of args, so args must not change from here until the spawn.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // What it says goes to a file beside its folder (a failing test can be read there).
    const std::string logFile = folder_.string() + ".log";
    posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Must follow the opening of descriptor 1, so that stderr joins stdout in the log file.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pid_ <= 0 || !WaitForListener(port, std::chrono::seconds(10))) {
        // The destructor does not run when a constructor throws, so the child has to be ended
        // here.
        Stop();
        throw std::runtime_error("storescp did not start listening");
    }
}

Receiver::~Receiver() {
    Stop();
}

// Asks with SIGTERM, polls up to five seconds, then kills and waits, so no zombie remains.
// Resetting pid_ makes a second call, such as the destructor's, do nothing.
void Receiver::Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    const bool ended =
        WaitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, std::chrono::seconds(5));
    if (!ended) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
}

// A folder that cannot be opened gives an empty list instead of an exception.
std::vector<fs::path> Receiver::Files() const {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder_, ec))
        if (e.is_regular_file()) files.push_back(e.path());
    return files;
}

// The condition is tested before the clock, so it runs at least once even with a zero limit.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Returns what follows the file meta header, which sender and receiver each write their own way.
// The header starts after 128 bytes of preamble, 4 of "DICM" and a 12-byte group length element,
// so a group length of 200 puts the data set at 344. Empty means too short, no "DICM" or a length
// past the end.
std::string DatasetBytes(const fs::path& file) {
    const std::string bytes = orvane::testing::ReadFileBytes(file);
    if (bytes.size() < 144 || bytes.compare(128, 4, "DICM") != 0) return {};
    // (0002,0000) UL, explicit VR: tag 4, "UL" 2, length 2, value 4.
    std::uint32_t groupLength = 0;
    std::memcpy(&groupLength, bytes.data() + 140, 4);
    const std::size_t start = 144 + groupLength;
    return start <= bytes.size() ? bytes.substr(start) : std::string();
}

// The returned function keeps a pointer to this object, which must outlive every use of it.
std::function<void(const std::string&)> LogLines::Sink() {
    return [this](const std::string& line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    };
}

std::vector<std::string> LogLines::Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool LogLines::Contains(const std::string& part) const {
    std::lock_guard lock(mutex_);
    for (const std::string& line : lines_)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

fs::path FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        const std::size_t colon = folders.find(':', start);
        // For the last folder colon is npos, and substr cuts the oversized count at the end of the
        // string.
        const fs::path candidate = fs::path(folders.substr(start, colon - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return {};
}

} // namespace orvane::dicom::testing
