/*
 * Runs Orthanc as a child process and reads its state over HTTP. The constructor writes the
 * configuration, spawns the program and returns only once both the REST API and the DICOM port
 * answer. Counts(), InstanceNumbers() and StudyUids() go through Get() and Json(), so a failed
 * request becomes -1 counts or an empty list instead of an exception. Stop() ends the child, both
 * from the destructor and when the start fails.
 */
#include "orthanc_fixture.h"

#include "dicom_fixture.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvane::dicom::testing {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// An empty path means that it was found in neither place, and the constructor then throws.
fs::path OrthancProgram() {
    if (fs::path found = FindProgram("Orthanc"); !found.empty()) return found;
    // Debian installs it in /usr/sbin, which is not on every user's PATH.
    return ::access("/usr/sbin/Orthanc", X_OK) == 0 ? fs::path("/usr/sbin/Orthanc") : fs::path();
}

// A missing or unreadable body gives a null document, whose object() and array() are empty, so
// callers need no check of their own.
QJsonDocument Json(const std::optional<std::string>& body) {
    if (!body) return {};
    return QJsonDocument::fromJson(QByteArray::fromStdString(*body));
}

} // namespace

Orthanc::Orthanc(fs::path folder) : folder_(std::move(folder)) {
    const fs::path program = OrthancProgram();
    if (program.empty()) throw std::runtime_error("Orthanc not found (Debian package orthanc)");
    fs::create_directories(folder_ / "storage");
    httpPort_ = FreePort();
    // Nothing holds the first port yet, so the same number could be drawn again; the loop draws
    // until the two differ.
    do dicomPort_ = FreePort();
    while (dicomPort_ == httpPort_);
    QJsonObject config{
        {"Name", "OrvaneTest"},
        {"StorageDirectory", QString::fromStdString((folder_ / "storage").string())},
        {"IndexDirectory", QString::fromStdString((folder_ / "storage").string())},
        {"HttpServerEnabled", true},
        {"HttpPort", httpPort_},
        {"RemoteAccessAllowed", false},
        {"AuthenticationEnabled", false},
        {"DicomServerEnabled", true},
        {"DicomAet", kAeTitle},
        {"DicomPort", dicomPort_},
        {"DicomCheckCalledAet", false},
        {"DicomAlwaysAllowStore", true},
        {"DicomCheckModalityHost", false},
        {"Plugins", QJsonArray{}},
        {"StorageCompression", false},
    };
    const fs::path configFile = folder_ / "orthanc.json";
    // The temporary stream closes at the end of this statement, so the configuration is complete
    // on disk before the program starts.
    std::ofstream(configFile) << QJsonDocument(config).toJson().toStdString();

    std::vector<std::string> args{program.string(), configFile.string()};
    std::vector<char*> argv;
    // The pointers lead into the strings of `args`, which must stay unchanged until the spawn. The
    // list ends with a null pointer.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string logFile = (folder_ / "orthanc.log").string();
    posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // The actions run in the order added: output must already go to the log file when errors are
    // joined to it.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // Counts are -1 until the REST API answers, so 0 instances means both up and empty. A failed
    // spawn skips the waits.
    const bool up = pid_ > 0 && WaitFor([this] { return Counts().instances == 0; }, 60s) &&
                    WaitForListener(dicomPort_, 30s);
    if (!up) {
        // The destructor does not run for a constructor that throws, so the child is ended here.
        const std::string log = Log();
        Stop();
        throw std::runtime_error("Orthanc did not start: " + log);
    }
}

Orthanc::~Orthanc() {
    Stop();
}

void Orthanc::Stop() {
    // This makes a second call harmless and keeps kill() from getting -1, which would signal every
    // process the user may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    // Success means that the child has already been reaped. After 20 s it is killed and waited
    // for, so no zombie is left.
    if (!WaitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, 20s)) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    }
    // Once reaped, the number may go to another process, so it must not be signalled again.
    pid_ = -1;
}

std::optional<std::string> Orthanc::Get(const std::string& path) const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(httpPort_);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        // With HTTP/1.0 and a closed connection the end of the reply marks the end of the body, so
        // no length or chunks need parsing.
        const std::string request =
            "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            pollfd p{fd, POLLIN, 0};
            // The 10 s apply to each wait for more data, not to the whole reply.
            while (::poll(&p, 1, 10000) > 0) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                reply.append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    ::close(fd);
    const std::size_t body = reply.find("\r\n\r\n");
    // "HTTP/1.1" takes 8 characters, so the first " 200 " must stand at position 8; found later,
    // it would be part of other text.
    if (reply.rfind("HTTP/1.", 0) != 0 || reply.find(" 200 ") != 8 || body == std::string::npos)
        return std::nullopt;
    return reply.substr(body + 4);
}

PacsCounts Orthanc::Counts() const {
    const QJsonObject s = Json(Get("/statistics")).object();
    // An empty object gives the default of -1 for each count, so an unreachable server is not
    // taken for an empty one.
    if (s.isEmpty()) return {};
    return {s["CountPatients"].toInt(-1), s["CountStudies"].toInt(-1), s["CountSeries"].toInt(-1),
            s["CountInstances"].toInt(-1)};
}

std::vector<int> Orthanc::InstanceNumbers() const {
    std::vector<int> numbers;
    for (const QJsonValue& instance : Json(Get("/instances?expand")).array())
        numbers.push_back(instance["MainDicomTags"]["InstanceNumber"].toString().toInt());
    // The order in which the server lists instances does not matter to the tests then; duplicates
    // stay, as in 1, 1, 2, 3 for two studies.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// The order is the server's and nothing is merged, so a test can check for itself that the UIDs
// differ.
std::vector<std::string> Orthanc::StudyUids() const {
    std::vector<std::string> uids;
    for (const QJsonValue& study : Json(Get("/studies?expand")).array())
        uids.push_back(study["MainDicomTags"]["StudyInstanceUID"].toString().toStdString());
    return uids;
}

std::string Orthanc::Log() const {
    // May be read while the program still runs, giving what has been written so far; without a
    // file the text is empty.
    std::ifstream in(folder_ / "orthanc.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace orvane::dicom::testing
