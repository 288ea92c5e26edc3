#pragma once
// What `Orvane --help` and `Orvane --version` print. Both are answered before anything
// else happens: no settings are read, no running instance is asked, no display is opened.
#include <string>
#include <string_view>

namespace orvane {

enum class InfoRequest { None, Help, Version };

// "--help" or "--version" given as a word of its own, read by the rule of the command
// line: a word that a switch takes as its value ("/patient --help") or a quoted word is
// not a request. The first of the two counts.
InfoRequest ReadInfoRequest(std::string_view commandLine);

// The usage: the run switches, where the full table lives, the exit codes.
std::string ProgramUsageText();
// "Orvane <major>.<minor>.<patch>".
std::string ProgramVersionText();

} // namespace orvane
