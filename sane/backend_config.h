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
//
// The file is read only when it is a regular file of at most kMaxConfigBytes bytes: a
// FIFO, a device, a folder or a link to one of them in its place is never opened for
// reading (nor waited on), and neither it nor a larger file is read. Such a file is
// reported at debug level 1 and the backend goes on with the defaults. A line longer
// than kMaxConfigLineBytes is reported and skipped; the other lines apply.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace orvane::sane {

inline constexpr const char* kConfigFileName = "orvane.conf";
// A configuration of a few entries takes a few hundred bytes.
inline constexpr std::size_t kMaxConfigBytes = 64 * 1024;
// Room for the longest path the system takes (PATH_MAX) after the keyword.
inline constexpr std::size_t kMaxConfigLineBytes = 4096 + 64;

struct BackendConfig {
    bool simulator = false;
    std::optional<std::filesystem::path> programFolder; // none: beside the backend
};

// The folders searched for configuration files: those of `saneConfigDir` (the value of
// SANE_CONFIG_DIR, folders separated by ':'; a trailing ':' appends the default ones),
// else the defaults: the current folder, then `systemDir`.
std::vector<std::filesystem::path> ConfigSearchPath(const char* saneConfigDir,
                                                    const std::filesystem::path& systemDir);

// Applies the entries of the text of a configuration file to `config`; unknown and
// overlong lines are reported at debug level 1 and skipped.
void ParseConfig(std::string_view text, BackendConfig& config);

// What became of one configuration file.
enum class ConfigFileState {
    Missing, // not there (or it cannot be opened): the search goes on
    Read,    // its entries were applied
    Refused, // there, but not a regular file of a sane size: not read
};

// Reads `file` into `config` under the rules above.
ConfigFileState ReadConfigFile(const std::filesystem::path& file, BackendConfig& config);

// The first orvane.conf of the search path (none found, or the one found refused: the
// defaults), then the environment.
BackendConfig ReadBackendConfig();

} // namespace orvane::sane
