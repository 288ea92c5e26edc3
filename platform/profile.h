#pragma once
// INI profile files with the Windows reading rules.
//
// Section and key names compare without regard to case; values are trimmed and
// one pair of surrounding quotes is removed. Files are read as UTF-16LE or UTF-16BE
// (with or without BOM) or UTF-8 (with or without BOM); a file created here is
// UTF-16LE with BOM and CR LF line ends. A file in none of them (see ProfileText) is
// reported once, reads as absent and is never written into. A write keeps the file's
// encoding (and its BOM, or the lack of one) and every line it does not change, holds an advisory lock for
// the read-modify-write, and replaces the file atomically, so concurrent writers never lose each other's keys
// and a crash never leaves a truncated file. Text crosses this interface as UTF-8.
#include "platform/profile_text.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::profile {

using KeyValues = std::vector<std::pair<std::string, std::string>>;

// Profiles are read only when they are regular files of at most this size (far above
// any real settings or language file); others are treated as unreadable: reads give
// nothing, writes leave them alone.
inline constexpr std::size_t kMaxProfileBytes = 4u << 20;

// Where the one line about a profile that is there but is not read (or not decoded)
// goes (the application log); none installed: nowhere.
using ProblemLog = void (*)(const std::string& line);
void SetProblemLog(ProblemLog log);

// Value of `key` in `section`; none when the file, section or key is absent.
std::optional<std::string> ReadString(const std::filesystem::path& file, std::string_view section,
                                      std::string_view key);

// The parsed text of the file, for several reads from one reading of it; none when the
// file is absent or unreadable (reported as for ReadString).
std::optional<ProfileText> ReadDocument(const std::filesystem::path& file);

// Every key of `section` in file order (the first of duplicate keys wins); empty when absent.
KeyValues ReadSection(const std::filesystem::path& file, std::string_view section);

// Writes one key, creating the file, the section or the key as needed. False on failure.
bool WriteString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                 std::string_view value);

// Writes several keys of one section in a single atomic replacement of the file.
bool WriteKeys(const std::filesystem::path& file, std::string_view section, const KeyValues& keys);

// Writes keys of several sections, in order, in a single atomic replacement of the file.
using SectionKeys = std::vector<std::pair<std::string, KeyValues>>;
bool WriteSections(const std::filesystem::path& file, const SectionKeys& sections);

// Removes a key; true when the key is gone afterwards (also when it never existed).
bool DeleteKey(const std::filesystem::path& file, std::string_view section, std::string_view key);

} // namespace orvane::profile
