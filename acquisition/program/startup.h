#pragma once
// Start-up of the acquisition program, from the command line to the run.
//
// RunStartup, in this order: the move from the older folder layout
// (config/folders_migration.h); the parameter record; the uptime guard; the command line
// (a tool mode ends here); the single-instance check (a running instance is closed
// for "/close" or gets the command line handed over, and this start ends); the
// working images folder (which may end the process with exit code 1); the free
// space of its volume; then the run itself, while this instance serves the instance
// channel. The record is freed at every end.
//
// The Qt application object must exist before RunStartup is called: the instance
// channel needs its event loop.
#include "program/instance_channel.h"
#include "program/run_switches.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace orvane {

struct StartupHooks {
    // The run after start-up (the control window, or the headless acquisition runner);
    // returns the exit code. The instance channel is listening while it runs. When
    // empty, the program says on stderr that no acquisition mode is available and ends.
    std::function<int()> run;
    // A later start handed its command line over and it has been parsed
    // (ReloadCommandLine): the owner repaints.
    std::function<void()> commandLineReloaded;
    // A later start handed its command line over. When set, it reads and parses the
    // text itself (the control window's ReloadCommandLine) instead of start-up, and
    // commandLineReloaded is not called.
    std::function<void()> reloadRequested;
    // A later start asked this instance to close ("/close"). When empty, the Qt event
    // loop is asked to quit.
    std::function<void()> closeRequested;
    // This run has no window (the headless run): a later start that would open the
    // control window is refused instead of having its command line taken, and says so.
    bool refusesWindowStarts = false;
    // This run has the control window: a later start that would run without a window
    // is refused instead of having its command line taken, and says so.
    bool refusesHeadlessStarts = false;
    // Shows a message of this start where the user sees it (a message box where a
    // display exists); it has already gone to stderr and the application log. May be empty.
    std::function<void(const std::string& title, const std::string& text)> showMessage;
};

// Exit codes of a later start that found a running instance (besides 0, the command
// line taken or the close request received):
// the running instance did not answer in time, or could not be reached;
inline constexpr int kHandOffFailedExitCode = 3;
// a run without a window holds the sensor and refused this window start;
inline constexpr int kHeldWithoutWindowExitCode = 4;
// the control window holds the sensor and refused this start without a window.
inline constexpr int kHeldByWindowExitCode = 5;
// Exit code of a run without a window that ended (a signal, "/close") before its
// "/headless:N" acquisitions were all finished or handed on.
inline constexpr int kIncompleteRunExitCode = 6;

// The whole start-up; returns the process exit code.
int RunStartup(std::string_view commandLine, const StartupHooks& hooks);

// --- The steps, for start-up and its tests ---

enum class UptimeVerdict { Fine, Warn, Stop };
// More than 45 days (3,888,000,000 ms) stops, more than 31 days (2,678,400,000 ms)
// warns; both limits are exclusive.
UptimeVerdict JudgeUptime(std::uint32_t uptimeMs);
// Shows text 800 (error) or 801 (information) under title 1000; false when the
// program must end.
bool CheckUptime(std::uint32_t uptimeMs);

// Enough free space when the bytes free for the user are at least the volume's total
// bytes divided by 100 (integer division).
bool EnoughFreeSpace(std::uint64_t freeBytes, std::uint64_t totalBytes);

enum class FreeSpaceVerdict { Enough, TooLittle, Unknown };
// Queries the volume of `folder` (statvfs). Unknown when the query fails; `error`
// then tells why.
FreeSpaceVerdict CheckFreeSpace(const std::string& folder, std::string* error = nullptr);

// The title the single-instance channel is named after: language text 1000.
std::string ProgramTitle();

// What a window start says when a run without a window holds the sensor.
std::string HeldWithoutWindowText();
// What a start without a window says when the control window holds the sensor.
std::string HeldByWindowText();

} // namespace orvane
