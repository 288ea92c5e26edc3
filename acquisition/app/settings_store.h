#pragma once
// The per-user settings file Orvane.INI: its place and the raw key access.
// Every call goes to the file; nothing is cached but the file's path.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// Path of the settings file; the first call finds or creates it and caches the path
// in the parameter record.
std::string GetIniPath();

std::int32_t ReadIniInt(std::string_view section, std::string_view key, std::int32_t defaultValue);
void WriteIniInt(std::string_view section, std::string_view key, std::int32_t value);
std::string ReadIniString(std::string_view section, std::string_view key, std::string_view defaultValue);
// No text (std::nullopt) deletes the key.
void WriteIniString(std::string_view section, std::string_view key, std::optional<std::string_view> text);

} // namespace orvane
