#pragma once
// The program's command line: patient, doctor, image folder, modes, orientation and
// the two tool modes.
//
// The text is read as words (program/command_words.h): a switch is a word that begins
// with its text, a double-quoted run is one word, and the word a switch takes as its
// value is never read as a switch. The order of the switches on the command line does
// not matter; the first occurrence of a switch counts.
//
// On Linux the program receives an argument vector; JoinArguments rebuilds the one
// text the parser reads, and that text is also what a second instance hands over.
#include "config/parameters.h"
#include "program/command_words.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

class CMAParameters;

// Values that only the image tool uses; they live for one parse.
struct ToolValues {
    int filter = 0;      // "/filter "
    int filterLevel = 0; // "/filterlevel"
    int luminosity = 0;  // "/luminosity", -100..100
    int contrast = 0;    // "/contrast", -100..100
    int gamma = 0;       // "/gamma", 33..300 when given; 0 leaves the gamma alone
    friend bool operator==(const ToolValues&, const ToolValues&) = default;
};

// The two tools the command line can run during the parse.
struct CommandLineTools {
    // "/r_in", "/r_ol", "/r_out": strip input, second input, output.
    std::function<void(const std::string& input, const std::string& second, const std::string& output)> strip;
    // "/image_in", "/image_out": input, output (the input when "/image_out" is absent or empty).
    std::function<void(const std::string& input, const std::string& output, const ToolValues& values)> image;
};

// The strip tool (ConvertStrip) and the image tool (ToolMode).
CommandLineTools DefaultCommandLineTools();

// Reads `text` into `record`, writes AcqWay for "/way_up", "/way_left", "/way_down"
// and "/way_right", and runs the tools asked for. Returns false when the image tool
// ran (the program must end), true when start-up goes on. Never fails on bad input:
// words that are no switch are ignored. Flags are only ever set, never cleared, so a
// second parse (a handed-over command line) adds to what the first one set.
bool ParseCommandLine(std::string_view text, CMAParameters& record, const CommandLineTools& tools);
// The same on the process-wide record with the default tools.
bool ParseCommandLine(std::string_view text);

// The running instance's side of a hand-off: reads [MAW] CommandLine, deletes the key
// and parses the text (the result is ignored). Returns the text that was parsed
// (empty when there was none; an empty text is not parsed).
std::string ReloadCommandLine();

// A later start's side of the hand-over: stores `text` in the settings key CommandLine.
// The value is written inside one pair of double quotes, which the settings reader
// removes again, so a command line that itself starts and ends with a quote (a quoted
// first and last argument) reaches the running instance unchanged.
void HandOverCommandLine(std::string_view text);

// --- The reading rules, for the parser and its tests ---

// The number starting at `from`: white space skipped, an optional sign, then
// decimal digits (ReadHex: hexadecimal digits after an optional "0x"); the first
// other character ends it; no digits give 0. A value beyond the 32-bit range is
// limited to INT32_MIN..INT32_MAX.
std::int32_t ReadDecimal(std::string_view text, std::size_t from);
std::int32_t ReadHex(std::string_view text, std::size_t from);

// Every / \ . * ? : " < > and | replaced by an underscore.
std::string ReplaceFileChars(std::string text);

// The command-line text of an argument vector: argv[1..] joined with single spaces.
// An argument holding white space before its last other character, and no double
// quote, is wrapped in double quotes, so that a value such as a folder with spaces
// stays one word (trailing spaces do not count, so that "/filter " given as one
// argument stays a switch); an argument that holds a double quote is taken as it is
// (its quoting is the caller's); an empty argument becomes "".
std::string JoinArguments(int argc, const char* const* argv);

// The first argument that the joined text cannot carry as it is, none when all can: one
// that holds white space and an unpaired double quote (`a b"c.bmp` would be read back
// as `a`), or one that begins a quoted run it does not end (`"Ann` would swallow the
// rest of the command line). The program refuses such a command line instead of acting
// on another one.
std::optional<std::string> UncarriedArgument(int argc, const char* const* argv);

} // namespace orvane
