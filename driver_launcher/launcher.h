// The driver launcher: starts the driver package installer that matches the bitness of
// the operating system, waits for its end, and ends.
//
// The installer is looked for beside the launcher under three names, in this order
// (64-bit / 32-bit system):
//   dpInst64.exe        / dpInst32.exe
//   x64/dpInst.exe      / x86/dpInst.exe
//   x64/dpInst64.exe    / x86/dpInst32.exe
// The first that exists is started without arguments and waited for: exit code 0 when it
// installed (ended with 0), 3 when it could not be started or ended otherwise (a signal,
// a non-zero code: a normal user's run, which nothing elevates here, ends so); when none
// exists the "file not found" message names the last path tried (exit code 2).
//
// Plain C++ and POSIX only: this program links nothing of the acquisition programs.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::driver_launcher {

inline constexpr int kExitStarted = 0;       // an installer was found, and it installed
inline constexpr int kExitNotFound = 2;      // none of the three files exists
inline constexpr int kExitInstallFailed = 3; // the installer could not be started or could not install

// The system's text for "file not found".
inline constexpr const char* kFileNotFoundText = "The system cannot find the file specified.";

// True when the machine name reported by uname(2) is that of a 64-bit system. Unknown
// names count as 32-bit.
bool IsMachine64Bit(std::string_view machine);

// Bitness of the running system: the kernel's machine name, so that a 32-bit build of the
// launcher on a 64-bit system still chooses the 64-bit installer. A failed call counts
// as 32-bit.
bool SystemIs64Bit();

// The three installer paths in the order they are tried.
std::array<std::filesystem::path, 3> InstallerCandidates(const std::filesystem::path& folder, bool is64Bit);

// The first candidate that exists as a file (a folder of that name does not count).
std::optional<std::filesystem::path> FindInstaller(const std::array<std::filesystem::path, 3>& candidates);

// The folder of the running program's own file (from /proc/self/exe); empty when it
// cannot be read.
std::filesystem::path OwnFolder();

// How a started installer ended.
struct InstallerRun {
    bool started = false; // false: it could not be started (startError tells why)
    int startError = 0;   // the errno of the failed start
    bool exited = false;  // it ended by exit(), with exitCode (else by a signal)
    int exitCode = 0;
    int signal = 0;
    bool Installed() const { return started && exited && exitCode == 0; }
};

// Starts `program` with no arguments (argv[0] only), the launcher's environment and
// current folder, and waits for its end.
InstallerRun StartAndWait(const std::filesystem::path& program);

// The error text for an installer that did not install: "could not be started: ...",
// "ended with exit code N" or "was ended by signal N".
std::string InstallerFailureText(const InstallerRun& run);

// The message-box program to show an error with where a desktop is available (DISPLAY
// or WAYLAND_DISPLAY set): the argument vector for zenity, kdialog or xmessage found in
// an absolute PATH folder, in that order. Empty when there is no desktop or no such tool.
std::vector<std::string> MessageBoxCommand(const std::string& title, const std::string& text);

// Reports an error: on stderr always, and in a message box where a desktop is
// available (the call returns when the box is closed).
void ShowError(const std::string& title, const std::string& text);

// The whole program; returns its exit code.
int RunLauncher();

} // namespace orvane::driver_launcher
