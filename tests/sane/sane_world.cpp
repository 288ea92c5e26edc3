/*
 * Builds the surroundings in which a SANE front-end is run as a separate process, then turns what
 * it leaves behind into values a test can compare. A world is first filled with configuration
 * files and settings, its environment goes to a spawned child, and the child's output travels
 * through files in the world's root folder. Waiting is done by polling against a steady-clock
 * deadline, and the stored exit code marks a child as already reaped. The parsers at the end work
 * on complete byte strings and report malformed or absent data through empty optionals.
 */
#include "sane/sane_world.h"

#include "support/file_bytes.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace orvane::sane_test {

namespace {

// An unset variable and an empty one both come back as an empty string.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

} // namespace

std::string SimulatorConf() {
    return "# the simulated sensors of the settings\nsimulator\nprogram-folder " +
           std::string(ORVANE_BIN_DIR) + "\n";
}

SaneWorld::SaneWorld(const std::string& orvaneConf) {
    // Creates both sane.d and dll.d, which must exist before the writes and the copy below.
    fs::create_directories(ConfigDir() / "dll.d");
    orvane::testing::WriteFileBytes(ConfigDir() / "dll.conf", "# only the backends of dll.d\n");
    fs::copy_file(fs::path(ORVANE_SANE_SOURCE_DIR) / "dll.d" / "orvane", ConfigDir() / "dll.d" / "orvane");
    orvane::testing::WriteFileBytes(ConfigDir() / "orvane.conf", orvaneConf);
}

void SaneWorld::Settings(const Keys& simulator, const Keys& sensor) const {
    Keys s = {{"ImagesPath", world_.Images().string()}};
    s.insert(s.end(), sensor.begin(), sensor.end());
    world_.WriteSettings({{"SENSOR", s}, {"SIMULATOR", simulator}});
}

EnvChanges SaneWorld::Environment(const EnvChanges& extra) const {
    EnvChanges env = orvane::testing::WorldEnvironment(Root());
    env["SANE_CONFIG_DIR"] = ConfigDir().string();
    env["LD_LIBRARY_PATH"] = ORVANE_SANE_BACKEND_DIR;
    env["SANE_DEBUG_ORVANE"] = std::nullopt;
    env["ORVANE_SANE_SIMULATOR"] = std::nullopt;
    // A sanitizer build of the backend needs its runtime loaded first into the
    // uninstrumented front-end; leaks are the in-process tests' business.
    if (*ORVANE_SANE_PRELOAD) {
        env["LD_PRELOAD"] = ORVANE_SANE_PRELOAD;
        const std::string asan = Env("ASAN_OPTIONS");
        // Inherited options stay in front and ours follow, so ours win on a conflict: "a=1"
        // becomes "a=1:detect_leaks=0:verify_asan_link_order=0".
        env["ASAN_OPTIONS"] = (asan.empty() ? "" : asan + ":") + "detect_leaks=0:verify_asan_link_order=0";
    }
    // Applied last, so a test can override any value set above, such as turning on
    // SANE_DEBUG_ORVANE.
    for (const auto& [k, v] : extra) env[k] = v;
    return env;
}

Child::Child(const fs::path& folder, const fs::path& program, const std::vector<std::string>& args,
             const EnvChanges& env) {
    // Process id plus counter keeps the output files of several children in one folder apart.
    static int counter = 0;
    const std::string id = std::to_string(::getpid()) + "-" + std::to_string(counter++);
    out_ = folder / ("child-out-" + id);
    err_ = folder / ("child-err-" + id);
    // The pointer arrays refer to the characters of these string vectors, so the strings must stay
    // alive and unchanged until posix_spawn returns.
    std::vector<std::string> envStrings = orvane::testing::ChildEnvironment(env);
    std::vector<char*> envp = orvane::testing::PointerVector(envStrings);
    std::vector<std::string> argStrings = orvane::testing::ArgumentStrings(program, args);
    std::vector<char*> argv = orvane::testing::PointerVector(argStrings);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string cwd = folder.string();
    // File actions run in the order they were added: the output files are opened before the
    // directory changes, so a relative `folder` still resolves against the parent's directory.
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    // posix_spawn returns an error number instead of setting errno. A pid of -1 makes Started()
    // false and turns waiting, signalling and destruction into no-ops.
    if (posix_spawn(&pid_, argStrings[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

Child::~Child() {
    // Once an exit code is stored the pid has been reaped and the system may reuse it, so it must
    // not be signalled. Otherwise the kill is followed by a blocking wait, which leaves no zombie.
    if (pid_ > 0 && !exitCode_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

std::optional<int> Child::WaitForExit(int deadlineMs) {
    // A child can be reaped only once, so later calls return the stored code. A child that never
    // started gives none at once.
    if (exitCode_ || pid_ <= 0) return exitCode_;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
    for (;;) {
        int status = 0;
        // Polled before the deadline is checked, so even a deadline of 0 notices a child that has
        // already ended.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // A child ended by SIGKILL (9) gives 137.
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exitCode_;
        }
        // The child is left running: the caller may wait again or signal it, and the destructor
        // kills it otherwise.
        if (std::chrono::steady_clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool Child::WaitForStderr(const std::string& text, int deadlineMs) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
    while (std::chrono::steady_clock::now() < end) {
        // The whole file is read again each round, so text written in several pieces is still
        // found.
        if (Stderr().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void Child::Signal(int signal) const {
    if (pid_ > 0 && !exitCode_) ::kill(pid_, signal);
}

std::string Child::Stdout() const {
    return orvane::testing::ReadFileBytes(out_);
}

std::string Child::Stderr() const {
    return orvane::testing::ReadFileBytes(err_);
}

ScanRun RunScanimage(const SaneWorld& world, const std::vector<std::string>& args, const EnvChanges& extra,
                     int deadlineMs) {
    Child child(world.Root(), ORVANE_SCANIMAGE, args, world.Environment(extra));
    ScanRun run;
    run.exitCode = child.WaitForExit(deadlineMs);
    // Read after the wait, so the output is complete when there is an exit code and partial after
    // a timeout. A scan still running is killed when `child` goes out of scope.
    run.out = child.Stdout();
    run.err = child.Stderr();
    return run;
}

std::optional<GreyImage> ReadPgm(const std::string& bytes, std::string& problem) {
    // "P5", then width, height and the largest value, separated by white space (comment
    // lines start with '#'), one white-space byte, the samples.
    std::size_t at = 0;
    // Moves the shared position `at` past any mix of white space and comments. A comment stops at
    // its newline, which the next round takes as white space.
    auto skip = [&] {
        for (;;) {
            while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
            if (at < bytes.size() && bytes[at] == '#') {
                while (at < bytes.size() && bytes[at] != '\n') ++at;
                continue;
            }
            return;
        }
    };
    // Fails when no digit follows the skipped part, which also covers the end of the data.
    auto number = [&](int& value) {
        skip();
        const std::size_t start = at;
        value = 0;
        while (at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at])))
            value = value * 10 + (bytes[at++] - '0');
        return at > start;
    };
    if (bytes.compare(0, 2, "P5") != 0) {
        problem = "not a P5 image: " + bytes.substr(0, 40);
        return std::nullopt;
    }
    at = 2;
    GreyImage image;
    // The short-circuit reads the fields in file order. The last test demands a byte after the
    // largest value, the separator skipped below.
    if (!number(image.width) || !number(image.height) || !number(image.maxValue) || at >= bytes.size()) {
        problem = "bad header";
        return std::nullopt;
    }
    // Exactly one byte, not skip(): the first sample may itself have the value of a space or a
    // '#'.
    ++at;
    const std::size_t count = std::size_t(image.width) * std::size_t(image.height);
    const std::size_t size = image.maxValue > 255 ? 2 : 1;
    // The length must match exactly, so both truncated and trailing data are refused. An image of
    // 1300 x 1692 with largest value 65535 has 2199600 samples and needs 4399200 bytes.
    if (bytes.size() - at != count * size) {
        problem = "sample bytes " + std::to_string(bytes.size() - at) + " for " + std::to_string(count);
        return std::nullopt;
    }
    image.samples.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at + i * size);
        // High byte first: 3F FF gives 16383. The unsigned pointer keeps bytes above 7F from
        // turning negative.
        image.samples[i] = size == 2 ? std::uint16_t(p[0] << 8 | p[1]) : p[0];
    }
    return image;
}

std::vector<std::uint16_t> ReadSamples(const fs::path& file) {
    const std::string bytes = orvane::testing::ReadFileBytes(file);
    // Integer division drops an odd last byte: 5 bytes give 2 samples.
    std::vector<std::uint16_t> samples(bytes.size() / 2);
    // Copies the bytes in the host's own order, so the little-endian file reads correctly on a
    // little-endian host.
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

std::optional<TracedCommand> LastCommand(const std::string& trace, int slot, int code) {
    char head[64];
    // Slot 2 with code 3 searches for "KAVRO_II_Params T2 (03)"; the code is two upper-case hex
    // digits.
    std::snprintf(head, sizeof head, "KAVRO_II_Params T%d (%02X)", slot, code);
    const std::size_t at = trace.rfind(head);
    if (at == std::string::npos) return std::nullopt;
    // " ( OutBuffer : ss cc vv vv pp pp pp pp ) + Status +-> xxxx +-> Command OK"
    const std::size_t out = trace.find("OutBuffer :", at);
    if (out == std::string::npos) return std::nullopt;
    TracedCommand c;
    c.at = at;
    // Each byte takes three characters, a space and two digits. Skipping ss cc vv vv is 12
    // characters and the next space makes 13; the four parameter bytes with their spaces are the
    // 11 taken.
    c.parameter = trace.substr(out + std::strlen("OutBuffer :") + 13, 11);
    const std::size_t line = trace.find('\n', out);
    // The search ends at the line's end, so the "Command OK" of a later line is not credited to
    // this command. A last line without a newline is searched to the end of the trace.
    c.ok = trace.substr(out, line == std::string::npos ? std::string::npos : line - out).find("Command OK") !=
           std::string::npos;
    return c;
}

} // namespace orvane::sane_test
