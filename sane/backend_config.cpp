/*
 * Turns the first configuration file found, then one environment variable, into the settings the
 * backend starts with. ReadBackendConfig tries the folders from ConfigSearchPath in order;
 * ReadConfigFile decides whether a candidate may be read and passes its text to ParseConfig. The
 * parsed entries and the variable write into one BackendConfig, so a later entry overrides an
 * earlier one and whatever is not set keeps its default.
 */
#include "backend_config.h"

#include "debug_log.h"

#include "platform/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <string>

namespace orvane::sane {
namespace fs = std::filesystem;

namespace {

#ifndef ORVANE_SANE_SYSTEM_CONFIG_DIR
#define ORVANE_SANE_SYSTEM_CONFIG_DIR "/etc/sane.d"
#endif

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    // Not npos here: the search above has found at least one character that is not blank.
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

} // namespace

std::vector<fs::path> ConfigSearchPath(const char* saneConfigDir, const fs::path& systemDir) {
    const std::vector<fs::path> defaults = {".", systemDir};
    if (saneConfigDir == nullptr || *saneConfigDir == '\0') return defaults;
    std::vector<fs::path> dirs;
    const std::string text(saneConfigDir);
    std::size_t at = 0;
    // With "/a::/b:" the loop yields /a and /b and skips the empty parts; at may equal the size
    // after a trailing colon, where substr still gives an empty string.
    while (at <= text.size()) {
        const std::size_t end = text.find(':', at);
        const std::string dir = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!dir.empty()) dirs.emplace_back(dir);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    // The text is not empty after the check at the top, so back() is valid. A lone ":" yields just
    // the defaults.
    if (text.back() == ':') dirs.insert(dirs.end(), defaults.begin(), defaults.end());
    return dirs;
}

void ParseConfig(std::string_view text, BackendConfig& config) {
    std::size_t number = 0;
    for (std::size_t at = 0; at < text.size();) {
        // Without a final newline, find gives npos and min clamps it to the end of the text; at
        // then passes the size and the loop stops.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view whole = text.substr(at, end - at);
        at = end + 1;
        ++number;
        if (whole.size() > kMaxConfigLineBytes) {
            Debug(1, "%s: line %zu is longer than %zu bytes, skipped", kConfigFileName, number,
                  kMaxConfigLineBytes);
            continue;
        }
        std::string line(whole);
        // A '#' cuts the line wherever it stands, so a folder name holding one cannot be given.
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        line = Trim(line);
        if (line.empty()) continue;
        std::istringstream words(line);
        std::string keyword;
        words >> keyword;
        std::string rest;
        // Takes the whole remainder rather than the next word, so a folder name with spaces inside
        // stays in one piece.
        std::getline(words, rest);
        rest = Trim(rest);
        // Tested after the comment is cut off, so a NUL inside a comment does not cost the entry
        // before it.
        if (line.find('\0') != std::string::npos) {
            Debug(1, "%s: line %zu holds a NUL byte, skipped", kConfigFileName, number);
        } else if (keyword == "simulator" && rest.empty()) {
            config.simulator = true;
        } else if (keyword == "program-folder" && !rest.empty()) {
            config.programFolder = fs::path(rest);
        } else {
            Debug(1, "%s: line %zu not understood, skipped: %s", kConfigFileName, number, line.c_str());
        }
    }
}

ConfigFileState ReadConfigFile(const fs::path& file, BackendConfig& config) {
    const RegularFileBytes read = ReadRegularFile(file, kMaxConfigBytes);
    if (read.refusal == FileRefusal::CannotOpen) {
        // A file that is simply absent is normal during the search and is not reported.
        if (read.error != ENOENT)
            Debug(2, "configuration %s not opened: %s", file.c_str(),
                  RefusalText(read.refusal, read.error).c_str());
        return ConfigFileState::Missing;
    }
    if (!read.bytes) {
        Debug(1, "configuration %s not read (%s): the defaults apply", file.c_str(),
              RefusalText(read.refusal, read.error, kMaxConfigBytes).c_str());
        return ConfigFileState::Refused;
    }
    Debug(2, "configuration %s", file.c_str());
    ParseConfig(*read.bytes, config);
    return ConfigFileState::Read;
}

BackendConfig ReadBackendConfig() {
    BackendConfig config;
    for (const fs::path& dir :
         ConfigSearchPath(std::getenv("SANE_CONFIG_DIR"), ORVANE_SANE_SYSTEM_CONFIG_DIR)) {
        // A refused file ends the search as well, so one in a later folder does not quietly take
        // its place.
        if (ReadConfigFile(dir / kConfigFileName, config) != ConfigFileState::Missing) break;
    }
    // An empty variable counts as unset and leaves the file's choice alone.
    if (const char* env = std::getenv("ORVANE_SANE_SIMULATOR"); env != nullptr && *env != '\0')
        config.simulator = std::string(env) != "0";
    return config;
}

} // namespace orvane::sane
