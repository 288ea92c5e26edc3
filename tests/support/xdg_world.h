#pragma once
// The program's folders in a test world rooted at one temporary folder: the XDG base
// folders point into it (config/, state/, cache/, and data/ for the older layout), and
// these name where the program keeps each thing there.
#include "support/env_guard.h"
#include "support/process_runner.h"

#include <filesystem>

namespace orvane::testing::xdg {

inline std::filesystem::path ConfigHome(const std::filesystem::path& root) {
    return root / "config";
}
inline std::filesystem::path StateHome(const std::filesystem::path& root) {
    return root / "state";
}
inline std::filesystem::path CacheHome(const std::filesystem::path& root) {
    return root / "cache";
}
// Where the older layout lived (XDG_DATA_HOME).
inline std::filesystem::path DataHome(const std::filesystem::path& root) {
    return root / "data";
}

inline std::filesystem::path SettingsFolder(const std::filesystem::path& root) {
    return ConfigHome(root) / "Orvane";
}
inline std::filesystem::path SettingsFile(const std::filesystem::path& root) {
    return SettingsFolder(root) / "Orvane.INI";
}
inline std::filesystem::path AppLogFolder(const std::filesystem::path& root) {
    return StateHome(root) / "Orvane" / "app-log";
}
inline std::filesystem::path AppLog(const std::filesystem::path& root) {
    return AppLogFolder(root) / "LogDK2.Log";
}
inline std::filesystem::path SensorLogFolder(const std::filesystem::path& root) {
    return StateHome(root) / "Orvane" / "sensor-log";
}
inline std::filesystem::path ProtocolTrace(const std::filesystem::path& root) {
    return StateHome(root) / "Orvane" / "protocol-trace" / "KAVRO_II.Log";
}
inline std::filesystem::path CalibrationFolder(const std::filesystem::path& root) {
    return CacheHome(root) / "Orvane" / "calibration";
}
inline std::filesystem::path DicomQueue(const std::filesystem::path& root) {
    return StateHome(root) / "Orvane" / "dicom" / "pending";
}

// The variables of a child process's world.
inline EnvChanges Environment(const std::filesystem::path& root) {
    return {{"XDG_DATA_HOME", DataHome(root).string()},
            {"XDG_CONFIG_HOME", ConfigHome(root).string()},
            {"XDG_STATE_HOME", StateHome(root).string()},
            {"XDG_CACHE_HOME", CacheHome(root).string()}};
}

// The same for this process, put back when `env` goes.
inline void Point(EnvGuard& env, const std::filesystem::path& root) {
    for (const auto& [name, value] : Environment(root)) env.Set(name.c_str(), value->c_str());
}

} // namespace orvane::testing::xdg
