/*
 * Finds texts in the language file by section and id, then replaces their escapes. GetString reads
 * the section from the parameter record on each call, so a changed language applies from the next
 * text on, whereas the file's path is worked out once and kept there.
 */
#include "config/language.h"

#include "config/parameters.h"
#include "platform/known_folders.h"
#include "platform/profile.h"

#include <cstdio>
#include <filesystem>

namespace orvane {
namespace {

// One left-to-right pass gives the same result as replacing from the start again and
// again: the replacement character can never form a new sequence with its neighbours.
void ReplaceAll(std::string& text, char escaped, char replacement) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end has no partner and is copied as it is.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == escaped) {
            out += replacement;
            ++i;
        } else {
            out += text[i];
        }
    }
    text = std::move(out);
}

void CollapseBackslashes(std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\' && !out.empty() && out.back() == '\\') continue;
        out += c;
    }
    text = std::move(out);
}

} // namespace

std::string GetLanguageFilePath() {
    CMAParameters& record = Parameters();
    if (record.LanguageFilePath.empty()) {
        record.LanguageFilePath =
            std::filesystem::path(known_folders::ProgramPath()).replace_extension(".TXT");
    }
    return record.LanguageFilePath;
}

std::string LanguageSectionFor(std::uint32_t localeId) {
    // The mask drops the upper half, so 0x10409 becomes 0x409. At most four hexadecimal digits
    // remain, which fit the buffer.
    std::uint32_t language = localeId & 0xFFFF;
    if (language > 0x800 && language != 0x804) language = (language & 0xFF) | 0x400;
    char text[16];
    std::snprintf(text, sizeof text, "%X", language);
    return text;
}

// Collapsing comes last: two backslashes and an "n" become a backslash and a line feed, where
// collapsing first would leave the line feed alone.
std::string UnescapeLanguageText(std::string text) {
    ReplaceAll(text, 'n', '\n');
    ReplaceAll(text, 'r', '\r');
    ReplaceAll(text, 't', '\t');
    CollapseBackslashes(text);
    return text;
}

std::string GetString(int id) {
    const std::string file = GetLanguageFilePath();
    const std::string section = Parameters().LanguageSection;
    const std::string key = std::to_string(id);
    std::string text = profile::ReadString(file, section, key).value_or("");
    // An entry that is present but empty counts as missing and also falls back to "409".
    if (text.empty() && section != "409") text = profile::ReadString(file, "409", key).value_or("");
    return UnescapeLanguageText(std::move(text));
}

std::string ControlText(int controlId) {
    return GetString(controlId);
}

} // namespace orvane
