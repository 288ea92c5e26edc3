#include "config/settings_store.h"

#include "config/folders.h"
#include "config/parameters.h"
#include "platform/known_folders.h"
#include "platform/profile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;

// Moves the settings file found beside the program into the data folder. A rename
// cannot cross file systems, so then the file is copied under a temporary name,
// renamed into place and the original removed. Failures are ignored.
void MoveSettingsFile(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (!ec || ec != std::errc::cross_device_link) return;
    const fs::path temp = fs::path(to).concat(".moving");
    if (!fs::copy_file(from, temp, fs::copy_options::overwrite_existing, ec)) return;
    fs::rename(temp, to, ec);
    if (ec) {
        fs::remove(temp, ec);
        return;
    }
    fs::remove(from, ec);
}

void CreateNewSettingsFile(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return; // already there (another instance made it) or not creatable
    const ssize_t n = ::write(fd, kNewSettingsFile.data(), kNewSettingsFile.size());
    (void)n;
    ::close(fd);
}

} // namespace

std::string GetIniPath() {
    CMAParameters& record = Parameters();
    if (!record.IniPath.empty()) return record.IniPath;
    const fs::path program = known_folders::ProgramPath();
    const std::string fileName = fs::path(program.filename()).replace_extension(".INI").string();
    const std::string path = GetDataFolder() + fileName;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) {
        const fs::path beside = program.parent_path() / fileName;
        if (fs::exists(fs::symlink_status(beside, ec)) && fs::path(path) != beside)
            MoveSettingsFile(beside, path);
        if (!fs::exists(fs::symlink_status(path, ec))) CreateNewSettingsFile(path);
    }
    record.IniPath = path;
    return path;
}

std::int32_t ParseIniInt(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    std::uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
    }
    if (negative) value = 0u - value;
    return static_cast<std::int32_t>(value);
}

std::int32_t ReadIniInt(std::string_view section, std::string_view key, std::int32_t defaultValue) {
    const auto text = profile::ReadString(GetIniPath(), section, key);
    if (!text) return defaultValue;
    return ParseIniInt(*text);
}

void WriteIniInt(std::string_view section, std::string_view key, std::int32_t value) {
    (void)profile::WriteString(GetIniPath(), section, key, std::to_string(value));
}

std::string ReadIniString(std::string_view section, std::string_view key, std::string_view defaultValue) {
    auto text = profile::ReadString(GetIniPath(), section, key);
    if (!text) return std::string(defaultValue);
    return std::move(*text);
}

// Every write goes to disk at once (the file is replaced and synced), so the flush
// that other processes rely on after a change of CommandLine needs no extra call.
void WriteIniString(std::string_view section, std::string_view key, std::optional<std::string_view> text) {
    if (text) {
        (void)profile::WriteString(GetIniPath(), section, key, *text);
    } else {
        (void)profile::DeleteKey(GetIniPath(), section, key);
    }
}

void WriteIniInts(std::string_view section, const std::vector<std::pair<std::string, std::int32_t>>& keys) {
    profile::KeyValues values;
    values.reserve(keys.size());
    for (const auto& [key, value] : keys) values.emplace_back(key, std::to_string(value));
    (void)profile::WriteKeys(GetIniPath(), section, values);
}

} // namespace orvane
