#pragma once
// Texts of the language file Orvane.TXT beside the program, addressed by decimal id.
//
// The file has one section per language, named by the Windows language identifier in
// upper-case hexadecimal ("409" English, "40C" French, ...). Values may hold \n, \r, \t
// and \\ for a line feed, a carriage return, a tab and one backslash.
#include <cstdint>
#include <string>

namespace orvane {

// Path of the language file: the program's path with its extension replaced by ".TXT".
// Cached in the parameter record.
std::string GetLanguageFilePath();

// The section for a Windows locale identifier: the low 16 bits L; above 0x800 and not
// 0x804, L becomes its primary language with the default sub-language
// ((L & 0xFF) | 0x400); then "%X". 0x080C -> "40C", 0x0804 -> "804", 0x0C04 -> "404".
std::string LanguageSectionFor(std::uint32_t localeId);

// Replaces, in this order, \n, \r, \t and \\ by their characters; each rule is applied
// until its sequence no longer occurs, so a run of backslashes ends as one.
std::string UnescapeLanguageText(std::string text);

// The text of `id` in the parameter record's LanguageSection, else in "409", unescaped;
// empty when neither has it or the file is missing.
std::string GetString(int id);

// The caption of a dialog control (button or static text) with identifier `controlId`,
// as ApplyTextLabels sets it: GetString(controlId), empty included.
std::string ControlText(int controlId);

} // namespace orvane
