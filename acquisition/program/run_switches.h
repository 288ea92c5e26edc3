#pragma once
// The switches that choose how the program runs, read by the word rule of the command
// line (program/command_words.h) before start-up:
//   "/headless" or "/headless:N"  run without a window; end after N acquisitions, N from
//                                 1 to kMaxHeadlessAcquisitions ("/headless" alone: until
//                                 a signal). Any other word beginning with "/headless"
//                                 ("/headless:-5", "/headless:0", twenty digits, "/headlessx")
//                                 refuses the command line.
//   "/simulator"                  use the simulated sensor bus configured by [SIMULATOR]
//   "/image_in", "/close"         runs that end before any window
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

inline constexpr std::string_view kHeadlessSwitch = "/headless";
inline constexpr std::string_view kSimulatorSwitch = "/simulator";
inline constexpr int kMaxHeadlessAcquisitions = 100000;

// The exit code of a command line the program refuses (a count that is no count, an
// argument the text cannot carry).
inline constexpr int kRefusedCommandLineExitCode = 2;

struct RunSwitches {
    bool headless = false;
    int acquisitions = 0; // 0 = until a signal
    bool simulator = false;
    bool imageTool = false;
    bool close = false;
    // Why the command line is refused; none when it is fine.
    std::optional<std::string> refusal;

    // A start that would open the control window.
    bool WindowStart() const { return !headless && !imageTool && !close; }
};

RunSwitches ReadRunSwitches(std::string_view commandLine);

} // namespace orvane
