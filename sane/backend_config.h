#pragma once
// The backend's configuration: the file orvane.conf, found the way SANE finds the
// configuration files of its backends, and the environment.
//
// orvane.conf, one entry per line, '#' starts a comment:
//   simulator                  the simulated sensors of the Orvane settings ([SIMULATOR])
//                              instead of the USB bus
//   program-folder <folder>    the Orvane program folder (UnRAR, the settings file name)
// ORVANE_SANE_SIMULATOR=1 (or 0) in the environment turns the simulator on (or off)
// whatever the file says.
#include <filesystem>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace orvane::sane {

inline constexpr const char* kConfigFileName = "orvane.conf";

struct BackendConfig {
    bool simulator = false;
    std::optional<std::filesystem::path> programFolder; // none: beside the backend
};

// The folders searched for configuration files: those of `saneConfigDir` (the value of
// SANE_CONFIG_DIR, folders separated by ':'; a trailing ':' appends the default ones),
// else the defaults: the current folder, then `systemDir`.
std::vector<std::filesystem::path> ConfigSearchPath(const char* saneConfigDir,
                                                    const std::filesystem::path& systemDir);

// Applies the entries of a configuration file to `config`; unknown lines are reported
// at debug level 1 and skipped.
void ParseConfig(std::istream& in, BackendConfig& config);

// The first orvane.conf of the search path (none found: the defaults), then the
// environment.
BackendConfig ReadBackendConfig();

} // namespace orvane::sane
