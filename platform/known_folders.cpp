/*
 * Finds the user's folders and the program's own path from the environment. Folder lookups try an
 * XDG variable first and then a default below HOME, giving none when neither holds an absolute
 * path; the documents folder also consults user-dirs.dirs in between. Results are not cached, and
 * no folder is created or checked for existence. The only shared state is the program path
 * override, which is guarded by a mutex.
 */
#include "platform/known_folders.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>

namespace orvane::known_folders {
namespace {

namespace fs = std::filesystem;

// Held for each read and write of g_programOverride; an empty override means that none is set.
std::mutex g_overrideMutex;
fs::path g_programOverride;

// An environment variable that holds an absolute path; relative values are ignored
// as the XDG base directory rules require.
std::optional<fs::path> AbsoluteFromEnv(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0' || *value != '/') return std::nullopt;
    return fs::path(value);
}

std::optional<fs::path> Home() {
    return AbsoluteFromEnv("HOME");
}

// XDG_DOCUMENTS_DIR from the user's user-dirs.dirs ("$HOME/..." or an absolute path).
std::optional<fs::path> DocumentsFromUserDirs(const fs::path& home) {
    const fs::path config = AbsoluteFromEnv("XDG_CONFIG_HOME").value_or(home / ".config");
    // If the file cannot be opened, the first getline fails and the function returns none, so the
    // caller uses its default.
    std::ifstream in(config / "user-dirs.dirs");
    std::string line;
    constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=";
    while (std::getline(in, line)) {
        std::string_view v(line);
        while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
        // substr shortens the count at the end of the line, so lines shorter than the key are
        // simply skipped, as are comments.
        if (v.substr(0, kKey.size()) != kKey) continue;
        v.remove_prefix(kKey.size());
        // The first line with the key decides: a malformed value ends the search rather than
        // trying later lines.
        if (v.size() < 2 || v.front() != '"') return std::nullopt;
        v.remove_prefix(1);
        const std::size_t close = v.find('"');
        if (close == std::string_view::npos) return std::nullopt;
        v = v.substr(0, close);
        constexpr std::string_view kHome = "$HOME";
        if (v.substr(0, kHome.size()) == kHome) {
            // The leading slashes have to go, because joining a path with an absolute one discards
            // the left side. With home /home/u, "$HOME/Docs" leaves "/Docs", then "Docs", and
            // gives /home/u/Docs.
            std::string_view rest = v.substr(kHome.size());
            while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
            // "$HOME/" alone means the documents folder is disabled; use the default.
            if (rest.empty()) return std::nullopt;
            return home / fs::path(std::string(rest));
        }
        if (!v.empty() && v.front() == '/') return fs::path(std::string(v));
        // Other relative values are refused, since there is no folder they could reliably start
        // from.
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

std::optional<fs::path> LocalAppData() {
    if (auto data = AbsoluteFromEnv("XDG_DATA_HOME")) return data;
    if (auto home = Home()) return *home / ".local" / "share";
    return std::nullopt;
}

std::optional<fs::path> ConfigHome() {
    if (auto config = AbsoluteFromEnv("XDG_CONFIG_HOME")) return config;
    if (auto home = Home()) return *home / ".config";
    return std::nullopt;
}

std::optional<fs::path> StateHome() {
    if (auto state = AbsoluteFromEnv("XDG_STATE_HOME")) return state;
    if (auto home = Home()) return *home / ".local" / "state";
    return std::nullopt;
}

std::optional<fs::path> CacheHome() {
    if (auto cache = AbsoluteFromEnv("XDG_CACHE_HOME")) return cache;
    if (auto home = Home()) return *home / ".cache";
    return std::nullopt;
}

std::optional<fs::path> AppStateFolder() {
    if (auto state = StateHome()) return *state / kAppFolderName;
    return std::nullopt;
}

std::optional<fs::path> AppCacheFolder() {
    if (auto cache = CacheHome()) return *cache / kAppFolderName;
    return std::nullopt;
}

std::optional<fs::path> CommonDocuments() {
    if (auto docs = AbsoluteFromEnv("XDG_DOCUMENTS_DIR")) return docs;
    // Needed for both remaining steps: it locates the default configuration folder and is the base
    // of the final fallback.
    const auto home = Home();
    if (!home) return std::nullopt;
    if (auto docs = DocumentsFromUserDirs(*home)) return docs;
    return *home / "Documents";
}

fs::path ProgramPath() {
    {
        std::lock_guard lock(g_overrideMutex);
        // Returns a copy made while the lock is still held, so a concurrent override cannot change
        // it midway.
        if (!g_programOverride.empty()) return g_programOverride;
    }
    std::error_code ec;
    // On Linux this link points to the running executable, whatever the working folder or argv[0]
    // says.
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return self;
}

fs::path ProgramFolder() {
    // An empty program path gives an empty folder, so callers need to test for that.
    return ProgramPath().parent_path();
}

void OverrideProgramPath(const fs::path& path) {
    std::lock_guard lock(g_overrideMutex);
    // Passing an empty path removes the override, and ProgramPath reads the link again.
    g_programOverride = path;
}

} // namespace orvane::known_folders
