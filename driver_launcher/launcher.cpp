/*
 * Finds the driver installer beside the running program, starts it as a child process, waits for
 * it and turns the result into an exit code. RunLauncher leads: the program's folder and the
 * machine's word size give three candidate paths, the first one found is run, and a missing or
 * failed installer is reported through ShowError. The installer and the message box both go
 * through SpawnAndWait, so the launcher blocks until the one it started has ended.
 */
#include "driver_launcher/launcher.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvane::driver_launcher {
namespace {

// Starts argv[0] (a path) with the given arguments and waits for its end.
InstallerRun SpawnAndWait(std::vector<std::string> args) {
    // posix_spawn wants writable char pointers, which is why args is a copy: the pointers refer to
    // its strings, so args must not change before the child is started. It must hold at least the
    // program. No shell is involved, so spaces and quotes in an argument arrive unchanged.
    std::vector<char*> argv;
    for (std::string& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    InstallerRun run;
    pid_t pid = 0;
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (const int error = posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ); error != 0) {
        run.startError = error;
        return run;
    }
    run.started = true;
    int status = 0;
    pid_t waited;
    // A signal handled by the launcher can interrupt the wait; without the retry the child's
    // status would be lost.
    while ((waited = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (waited == pid && WIFEXITED(status)) {
        run.exited = true;
        run.exitCode = WEXITSTATUS(status);
    } else if (waited == pid && WIFSIGNALED(status)) {
        run.signal = WTERMSIG(status);
    }
    return run;
}

bool IsExecutableFile(const std::filesystem::path& p) {
    struct stat st {};
    // A folder can pass the X_OK test too, so the regular-file test is needed.
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// The tool's path in one of PATH's absolute folders (relative entries are never used).
std::optional<std::filesystem::path> FindInPath(const std::string& tool) {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::string_view rest(path);
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        // "/usr/bin::bin:/opt/tools" leaves /usr/bin and /opt/tools: the empty entry, which stands
        // for the current folder, and "bin" are skipped.
        if (dir.empty() || dir.front() != '/') continue;
        const std::filesystem::path candidate = std::filesystem::path(dir) / tool;
        if (IsExecutableFile(candidate)) return candidate;
    }
    return std::nullopt;
}

bool Set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

} // namespace

bool IsMachine64Bit(std::string_view machine) {
    static constexpr std::string_view k64[] = {
        "x86_64",  "amd64",  "aarch64",  "aarch64_be",  "arm64",   "ppc64", "ppc64le", "s390x",
        "riscv64", "mips64", "mips64el", "loongarch64", "sparc64", "alpha", "ia64",    "parisc64",
    };
    for (std::string_view m : k64)
        if (machine == m) return true;
    return false;
}

bool SystemIs64Bit() {
    struct utsname u {};
    // When uname fails, the 32-bit names are looked for.
    if (::uname(&u) != 0) return false;
    return IsMachine64Bit(u.machine);
}

std::array<std::filesystem::path, 3> InstallerCandidates(const std::filesystem::path& folder, bool is64Bit) {
    const char* own = is64Bit ? "dpInst64.exe" : "dpInst32.exe";
    const char* sub = is64Bit ? "x64" : "x86";
    return {folder / own, folder / sub / "dpInst.exe", folder / sub / own};
}

std::optional<std::filesystem::path> FindInstaller(const std::array<std::filesystem::path, 3>& candidates) {
    for (const std::filesystem::path& p : candidates) {
        struct stat st {};
        // Execute permission is not tested here, so an installer without it is found and then
        // reported as one that could not be started, not as missing.
        if (::stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return p;
    }
    return std::nullopt;
}

std::filesystem::path OwnFolder() {
    std::error_code ec;
    // The link names the running binary, whatever the current folder or argv[0] is.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return self.parent_path();
}

InstallerRun StartAndWait(const std::filesystem::path& program) {
    return SpawnAndWait({program.string()});
}

std::string InstallerFailureText(const InstallerRun& run) {
    if (!run.started)
        return std::string("The installer could not be started: ") + std::strerror(run.startError);
    if (run.exited)
        return "The installer could not install (exit code " + std::to_string(run.exitCode) + ").";
    return "The installer was ended by signal " + std::to_string(run.signal) + " before it installed.";
}

std::vector<std::string> MessageBoxCommand(const std::string& title, const std::string& text) {
    if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY")) return {};
    // --no-markup makes zenity show characters such as < and & in the text as they are.
    if (auto zenity = FindInPath("zenity"))
        return {zenity->string(), "--error", "--no-markup", "--title=" + title, "--text=" + text};
    if (auto kdialog = FindInPath("kdialog")) return {kdialog->string(), "--title", title, "--error", text};
    if (auto xmessage = FindInPath("xmessage"))
        return {xmessage->string(), "-center", "-title", title, "-buttons", "OK:0", text};
    return {};
}

void ShowError(const std::string& title, const std::string& text) {
    // The line goes to stderr first, since there may be no box, and a box holds the launcher until
    // it is closed.
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    std::fflush(stderr);
    const std::vector<std::string> box = MessageBoxCommand(title, text);
    if (!box.empty()) SpawnAndWait(box);
}

int RunLauncher() {
    const auto candidates = InstallerCandidates(OwnFolder(), SystemIs64Bit());
    const std::optional<std::filesystem::path> installer = FindInstaller(candidates);
    if (!installer) {
        ShowError(candidates.back().string(), kFileNotFoundText);
        return kExitNotFound;
    }
    // The installer tells its user what went wrong itself; the launcher's exit code and
    // one line (a box on a desktop) say that nothing was installed.
    const InstallerRun run = StartAndWait(*installer);
    if (!run.Installed()) {
        ShowError(installer->string(), InstallerFailureText(run));
        return kExitInstallFailed;
    }
    return kExitStarted;
}

} // namespace orvane::driver_launcher
