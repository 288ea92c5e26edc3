#pragma once
// The user's well-known folders and the running program's own path.
#include <filesystem>
#include <optional>

namespace orvane::known_folders {

// Local application data: $XDG_DATA_HOME, else $HOME/.local/share. None when neither can be told.
std::optional<std::filesystem::path> LocalAppData();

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
