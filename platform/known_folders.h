#pragma once
// The user's well-known folders and the running program's own path.
#include <filesystem>
#include <optional>

namespace orvane::known_folders {

// Local application data: $XDG_DATA_HOME, else $HOME/.local/share. None when neither can be told.
// Nothing of the program lives here any more; an older layout found here is moved over
// at start (config/folders_migration.h).
std::optional<std::filesystem::path> LocalAppData();

// The XDG base folders (a relative value in the variable is ignored); none when
// neither the variable nor HOME can be told:
// settings, $XDG_CONFIG_HOME, else $HOME/.config;
std::optional<std::filesystem::path> ConfigHome();
// what the program keeps between runs that is not settings (logs, the DICOM queue),
// $XDG_STATE_HOME, else $HOME/.local/state;
std::optional<std::filesystem::path> StateHome();
// what can always be made again (the calibration fetched from the sensor),
// $XDG_CACHE_HOME, else $HOME/.cache.
std::optional<std::filesystem::path> CacheHome();

// The program's own folder in each of them.
inline constexpr const char* kAppFolderName = "Orvane";
// StateHome()/Orvane and CacheHome()/Orvane.
std::optional<std::filesystem::path> AppStateFolder();
std::optional<std::filesystem::path> AppCacheFolder();

// The folders of the program's logs in AppStateFolder(), one per kind of log:
inline constexpr const char* kAppLogFolder = "app-log";               // LogDK2.Log
inline constexpr const char* kSensorLogFolder = "sensor-log";         // transfer, dose and supply logs
inline constexpr const char* kProtocolTraceFolder = "protocol-trace"; // KAVRO_II.Log
// The calibration fetched from the sensors, in AppCacheFolder().
inline constexpr const char* kCalibrationFolder = "calibration";

// Shared documents: $XDG_DOCUMENTS_DIR, else XDG_DOCUMENTS_DIR of the user's user-dirs.dirs,
// else $HOME/Documents. None when neither can be told.
std::optional<std::filesystem::path> CommonDocuments();

// Full path of the running program (/proc/self/exe), and its folder.
std::filesystem::path ProgramPath();
std::filesystem::path ProgramFolder();

// Makes ProgramPath() answer `path` instead of the running program (an empty path
// restores the real one). Tests use it to stand in for the installed program.
void OverrideProgramPath(const std::filesystem::path& path);

} // namespace orvane::known_folders
