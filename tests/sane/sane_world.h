#pragma once
// A world for the SANE backend: the temporary world of the end-to-end runs (HOME and the
// XDG folders inside it, the Orvane settings file) plus a SANE configuration folder that
// loads this backend only: an empty dll.conf, the backend's own dll.d entry, and an
// orvane.conf naming the simulator and the built program folder. The SANE loader finds
// the built library through LD_LIBRARY_PATH.
#include "e2e/e2e_support.h"
#include "support/process_runner.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvane::sane_test {

namespace fs = std::filesystem;
using orvane::testing::EnvChanges;
using Keys = std::vector<std::pair<std::string, std::string>>;

// The orvane.conf of a world that uses the simulated sensors.
std::string SimulatorConf();

class SaneWorld {
public:
    explicit SaneWorld(const std::string& orvaneConf = SimulatorConf());

    e2e::World& Base() { return world_; }
    const fs::path& Root() const { return world_.Root(); }
    fs::path ConfigDir() const { return Root() / "sane.d"; }
    // The protocol trace, written when [SENSOR] LogInfo=1.
    fs::path TraceFile() const { return world_.ProtocolTrace(); }

    // [SENSOR] (images into the world) and [SIMULATOR] of the settings file.
    void Settings(const Keys& simulator, const Keys& sensor = {}) const;

    // The environment a front-end runs in: the world's, SANE_CONFIG_DIR and
    // LD_LIBRARY_PATH (and what a sanitizer build needs to load the backend).
    EnvChanges Environment(const EnvChanges& extra = {}) const;

private:
    e2e::World world_;
};

// A program run in the background with its output in files; killed when the object goes
// and it still runs.
class Child {
public:
    Child(const fs::path& folder, const fs::path& program, const std::vector<std::string>& args,
          const EnvChanges& env);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Started() const { return pid_ > 0; }
    // The exit code (128 + signal when killed), or none when it still ran after `deadlineMs`.
    std::optional<int> WaitForExit(int deadlineMs);
    // Waits up to `deadlineMs` until standard error holds `text`.
    bool WaitForStderr(const std::string& text, int deadlineMs) const;
    void Signal(int signal) const;
    std::string Stdout() const;
    std::string Stderr() const;

private:
    fs::path out_;
    fs::path err_;
    pid_t pid_ = -1;
    std::optional<int> exitCode_;
};

// Runs scanimage with `args` in the world; none when it did not end within `deadlineMs`.
struct ScanRun {
    std::optional<int> exitCode;
    std::string out;
    std::string err;
};
ScanRun RunScanimage(const SaneWorld& world, const std::vector<std::string>& args,
                     const EnvChanges& extra = {}, int deadlineMs = 30000);

// A PNM grey image (P5) as scanimage writes it: 16-bit samples are big-endian.
struct GreyImage {
    int width = 0;
    int height = 0;
    int maxValue = 0;
    std::vector<std::uint16_t> samples; // row after row, top row first
};
std::optional<GreyImage> ReadPgm(const std::string& bytes, std::string& problem);

// The 16-bit samples of a raw file (little-endian, row 0 first).
std::vector<std::uint16_t> ReadSamples(const fs::path& file);

// The last command `code` of `slot` (1 or 2) in a protocol trace: its OutBuffer parameter
// bytes ("00 00 00 01") and whether the sensor answered OK; none when there is none.
struct TracedCommand {
    std::string parameter;
    bool ok = false;
    std::size_t at = 0; // position in the trace
};
std::optional<TracedCommand> LastCommand(const std::string& trace, int slot, int code);

} // namespace orvane::sane_test
