#include "backend_config.h"

#include "debug_log.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace orvane::sane {
namespace fs = std::filesystem;

namespace {

#ifndef ORVANE_SANE_SYSTEM_CONFIG_DIR
#define ORVANE_SANE_SYSTEM_CONFIG_DIR "/etc/sane.d"
#endif

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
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
    while (at <= text.size()) {
        const std::size_t end = text.find(':', at);
        const std::string dir = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!dir.empty()) dirs.emplace_back(dir);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    if (text.back() == ':') dirs.insert(dirs.end(), defaults.begin(), defaults.end());
    return dirs;
}

void ParseConfig(std::istream& in, BackendConfig& config) {
    std::string line;
    while (std::getline(in, line)) {
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        line = Trim(line);
        if (line.empty()) continue;
        std::istringstream words(line);
        std::string keyword;
        words >> keyword;
        std::string rest;
        std::getline(words, rest);
        rest = Trim(rest);
        if (keyword == "simulator" && rest.empty()) {
            config.simulator = true;
        } else if (keyword == "program-folder" && !rest.empty()) {
            config.programFolder = fs::path(rest);
        } else {
            Debug(1, "%s: line not understood, skipped: %s", kConfigFileName, line.c_str());
        }
    }
}

BackendConfig ReadBackendConfig() {
    BackendConfig config;
    for (const fs::path& dir :
         ConfigSearchPath(std::getenv("SANE_CONFIG_DIR"), ORVANE_SANE_SYSTEM_CONFIG_DIR)) {
        std::ifstream in(dir / kConfigFileName);
        if (!in) continue;
        Debug(2, "configuration %s", (dir / kConfigFileName).c_str());
        ParseConfig(in, config);
        break;
    }
    if (const char* env = std::getenv("ORVANE_SANE_SIMULATOR"); env != nullptr && *env != '\0')
        config.simulator = std::string(env) != "0";
    return config;
}

} // namespace orvane::sane
