#pragma once
// A synthetic hand-off for OrvaneRbld tests: an image folder holding a working raw
// file, "LASTACQKII.RAW" and a ".NFOT" descriptor that names the working file.
#include "rebuild_run.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace orvane::test {

namespace fs = std::filesystem;

// Samples with a gradient and a bright block in the bottom-left corner, so that any
// turn or mirror changes them.
std::vector<std::uint16_t> MakeSamples(int width, int height);

std::vector<std::uint8_t> ReadBytes(const fs::path& file);
void WriteBytes(const fs::path& file, const void* data, std::size_t size);

struct Handoff {
    fs::path folder;
    fs::path working;    // LAS1A2B.TMP
    fs::path descriptor; // LAS1A2B.NFOT
    fs::path lastRaw;    // LASTACQKII.RAW
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rawBytes;
    std::string Base() const { return (folder / working.stem()).string(); }
};

// Writes the three files; the descriptor is UTF-16LE with [ACQUISITION] Width,
// Height, File8 (empty) and File16, plus the `extra` keys of [ACQUISITION].
Handoff MakeHandoff(const fs::path& folder, int width, int height, const std::string& name = "LAS1A2B",
                    const std::map<std::string, std::string>& extra = {});

struct RunResult {
    int exitCode = -1; // 128 + signal when killed
    std::string err;   // what the program wrote to stderr
};

// Runs the built OrvaneRbld with `arguments` (after the program path) and extra
// environment variables; when killAfterMs >= 0 it is killed with SIGKILL after that
// many milliseconds (if still running).
RunResult RunRbld(const std::vector<std::string>& arguments,
                  const std::map<std::string, std::string>& env = {}, int killAfterMs = -1);

// The same for a copy of the program at `program`.
RunResult RunRbldAt(const fs::path& program, const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& env = {});

// Runs the test build of OrvaneRbld (tests/rbld_checkpoints), which kills itself
// with SIGKILL when it passes `step`.
RunResult RunRbldKilledAt(RebuildStep step, const std::vector<std::string>& arguments);

fs::path RbldPath();

} // namespace orvane::test
