/*
 * Turns the command line into the run mode, with a strict reading of the acquisition count; a bad
 * count becomes a refusal text in the result, not an error thrown.
 */
#include "program/run_switches.h"

#include "program/command_words.h"

namespace orvane {

namespace {

// The count of "/headless:N", none when the text after the switch is not ":N" with N a
// plain decimal number from 1 to kMaxHeadlessAcquisitions.
std::optional<int> HeadlessCount(std::string_view glued) {
    if (glued.size() < 2 || glued[0] != ':') return std::nullopt;
    long long count = 0;
    for (char c : glued.substr(1)) {
        if (c < '0' || c > '9') return std::nullopt;
        count = count * 10 + (c - '0');
        // Checked after each digit, so count is at most 100000 before the next multiplication and
        // twenty digits cannot overflow it. Leading zeros pass: ":007" gives 7.
        if (count > kMaxHeadlessAcquisitions) return std::nullopt;
    }
    if (count < 1) return std::nullopt;
    return static_cast<int>(count);
}

} // namespace

RunSwitches ReadRunSwitches(std::string_view commandLine) {
    const CommandWords words(commandLine);
    RunSwitches run;
    if (const FoundSwitch* headless = words.First(kHeadlessSwitch)) {
        run.headless = true;
        if (headless->value) {
            if (const auto count = HeadlessCount(*headless->value)) {
                run.acquisitions = *count;
            } else {
                // headless stays true and acquisitions stays 0 here, which alone would read as a
                // run until a signal, so callers must look at refusal first.
                run.refusal = "\"" + std::string(kHeadlessSwitch) + *headless->value +
                              "\" is no number of acquisitions: give \"/headless:N\" with N from 1 to " +
                              std::to_string(kMaxHeadlessAcquisitions) +
                              ", or \"/headless\" alone to acquire until Ctrl+C or \"Orvane /close\"";
            }
        }
    }
    run.simulator = words.Has(kSimulatorSwitch);
    run.imageTool = words.Has("/image_in");
    run.close = words.Has("/close");
    return run;
}

} // namespace orvane
