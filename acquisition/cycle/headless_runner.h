#pragma once
// The acquisition program without a window: the same acquisition cycle, stepped by a
// plain loop that sleeps for the period each state chooses. It ends after a given
// number of acquisitions, or on SIGINT/SIGTERM, with the orderly leave (disarm, close).
// Messages go to stderr and the application log.
//
// The switches that choose this run ("/headless[:N]", "/simulator") are read with the
// rest of the command line (program/run_switches.h).
#include "cycle/acq_cycle_ports.h"
#include "cycle/display_state.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace orvane {

class AcqCycle;
class SensorLink;

// The oscilloscope client's socket for a "/oscillo" value (its decimal number); none
// for an empty value or 0.
std::optional<std::filesystem::path> OscilloscopeSocketOf(std::string_view oscilloscopeValue);

using ReadImageFn = std::function<int(AcqFlags flags, std::optional<ScreenPoint> preview,
                                      std::int32_t* energy, int slot, RawImage& out)>;
// Hands one image to the result stage; `display` holds the size letter and status bytes.
using FinishFn = std::function<void(RawImage& image, int slot, const DisplayState& display)>;

struct HeadlessOptions {
    int acquisitions = 0;       // end after this many hand-offs; 0 = until SIGINT/SIGTERM
    SensorLink* link = nullptr; // the sensor link of the run (not owned); required
    // Called between the steps with the tick count: the link's bus does its timed work
    // here (the simulator's replugs); may be empty.
    std::function<void(std::uint32_t nowMs)> serviceBus;
    std::string oscilloscope;                     // the "/oscillo" value; empty = none
    ReadImageFn readImage;                        // the image read of the engine
    FinishFn finish;                              // the result stage
    std::filesystem::path programFolder;          // demo files; empty = the program's folder
    std::uint32_t demoExposureDelayMs = 1000;     // demo mode: the exposure after this long armed
    std::function<void(std::uint32_t)> demoSleep; // demo mode's waits; empty = real sleeps
    bool installSignals = true;                   // SIGINT/SIGTERM leave
    std::ostream* err = nullptr;                  // messages; null = std::cerr
    // Called after every step (measurements, tests).
    std::function<void(const AcqCycle& cycle, const DisplayState& display)> afterStep;
};

// Runs the cycle to its end. Returns 0 after the orderly leave, 1 when it cannot run
// (no image read, result stage or sensor link given, or the cycle stalled).
int RunHeadless(const HeadlessOptions& options);

// Asks a running RunHeadless to leave (as SIGTERM does); safe from a signal handler.
void RequestHeadlessLeave();

} // namespace orvane
