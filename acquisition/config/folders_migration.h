#pragma once
// The move from the older folder layout, where everything lived in the user's local
// data folder (~/.local/share), to the XDG base folders:
//
//   ~/.local/share/<base>/dicom     -> $XDG_STATE_HOME/<base>/dicom (the DICOM queue)
//   ~/.local/share/<base>/...       -> $XDG_CONFIG_HOME/<base>/... (the settings file)
//   ~/.local/share/Logs MAW         -> $XDG_STATE_HOME/Orvane/app-log
//   ~/.local/share/Logs KV          -> $XDG_STATE_HOME/Orvane/sensor-log
//   ~/.local/share/KAVRO_II.Log     -> $XDG_STATE_HOME/Orvane/protocol-trace/KAVRO_II.Log
//   ~/.local/share/FFC K2           -> $XDG_CACHE_HOME/Orvane/calibration
//
// File names inside the folders stay. Each entry is renamed in one step where both
// sides are on one file system, else copied (under a temporary name, then renamed into
// place) and only then removed. An entry whose new place is already taken is left
// where it is and named in the lines; nothing is ever overwritten or lost. Emptied old
// folders are removed, so the move happens once.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

struct FolderLayout {
    std::filesystem::path oldData; // ~/.local/share
    std::filesystem::path config;  // $XDG_CONFIG_HOME
    std::filesystem::path state;   // $XDG_STATE_HOME
    std::filesystem::path cache;   // $XDG_CACHE_HOME
    std::string baseName;          // the program's base name ("Orvane")
};

// The user's folders; none when one of them cannot be told.
std::optional<FolderLayout> UserFolderLayout(const std::string& baseName);

struct LayoutMove {
    std::filesystem::path from;
    std::filesystem::path to;
};
// The moves, in the order they are made.
std::vector<LayoutMove> OldLayoutMoves(const FolderLayout& layout);

// How one entry is moved when the two sides are on different file systems; the default
// copies and removes. Tests use it to take that path on one file system.
enum class MoveMethod { RenameElseCopy, Copy };

// Moves what exists of the older layout; one line per entry moved, left or failed.
std::vector<std::string> MoveOldLayout(const FolderLayout& layout,
                                       MoveMethod method = MoveMethod::RenameElseCopy);

} // namespace orvane
