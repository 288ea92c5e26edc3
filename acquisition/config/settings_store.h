#pragma once
// The per-user settings file Orvane.INI: its place and the raw key access.
// Every call goes to the file; nothing is cached but the file's path.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane {

// Path of the settings file; the first call finds or creates it and caches the path
// in the parameter record.
std::string GetIniPath();

std::int32_t ReadIniInt(std::string_view section, std::string_view key, std::int32_t defaultValue);
void WriteIniInt(std::string_view section, std::string_view key, std::int32_t value);
std::string ReadIniString(std::string_view section, std::string_view key, std::string_view defaultValue);
// No text (std::nullopt) deletes the key.
void WriteIniString(std::string_view section, std::string_view key, std::optional<std::string_view> text);

// Several integer keys of one section, written in the given order in one replacement of the file.
void WriteIniInts(std::string_view section, const std::vector<std::pair<std::string, std::int32_t>>& keys);

// The integer reading rule: an optional sign and the decimal digits at the start of
// the text (wrapping modulo 2^32 like the Windows reader); a text that does not start
// with a number reads as 0.
std::int32_t ParseIniInt(std::string_view text);

// The six bytes of a new settings file: UTF-16LE byte-order mark and one CR LF.
inline constexpr std::string_view kNewSettingsFile{"\xFF\xFE\x0D\x00\x0A\x00", 6};

} // namespace orvane
