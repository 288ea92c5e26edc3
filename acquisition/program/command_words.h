#pragma once
// How the command line is read: words, and the switches among them.
//
// The text is read left to right as words separated by white space. A word that begins
// with a double quote runs to the next double quote and is the text between them (an
// unterminated quote makes an empty word of the rest of the text); any other word runs
// to the next white space, and a double quote inside it is an ordinary character.
//
// A switch is a word (not a quoted one) that begins with the switch's text, compared
// without regard to the case of ASCII letters; where several switch texts begin a word,
// the longest one counts ("/filterlevel3" is "/filterlevel", never "/filter"). What a
// switch takes as its value:
//   Flag      nothing; the rest of the word is ignored
//   Number    the rest of the word when there is one ("/gamma150"), else the next word
//             when it looks like a number ("/gamma 150"); none otherwise
//   Spaced    the "/filter " family, whose text ends in a space: the word is exactly the
//             text without its space and white space follows it ("/filter50" is no
//             switch, nor is "/filter" at the very end); the next word when it looks
//             like a number
//   Text      the rest of the word when there is one, else the next word, whatever it
//             holds (a quoted run included); empty at the end of the text
//   Glued     the rest of the word only ("/headless:3")
// A word taken as a value is never read as a switch: "/image_path /simulator/x" names a
// folder and does not choose the simulator.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

enum class SwitchKind { Flag, Decimal, Hex, Spaced, Text, Glued };

struct SwitchSpec {
    std::string_view text; // lower case; the Spaced ones end in one space
    SwitchKind kind;
};

// Every switch of the acquisition program: the table of the command line, then the
// program's own additions ("/teeth", "/headless", "/simulator",
// "/usbcapture"). A switch the parser asks for must be in this list.
std::span<const SwitchSpec> ProgramSwitches();

// One word of the text.
struct CommandWord {
    std::string text;        // without its quotes
    bool quoted = false;     // it began with a double quote
    bool spaceAfter = false; // white space follows it in the text
    friend bool operator==(const CommandWord&, const CommandWord&) = default;
};

struct SplitText {
    std::vector<CommandWord> words;
    bool unterminatedQuote = false; // the last word is the empty rest after an unpaired quote
};

SplitText SplitWords(std::string_view text);

// One switch found in the text, in the order of the text.
struct FoundSwitch {
    std::string_view text;            // the switch (one of ProgramSwitches)
    std::optional<std::string> value; // what it took; none for a Flag or a number not given
    friend bool operator==(const FoundSwitch&, const FoundSwitch&) = default;
};

// The switches of `text`, read with `switches` (the program's by default).
std::vector<FoundSwitch> ReadSwitches(std::string_view text,
                                      std::span<const SwitchSpec> switches = ProgramSwitches());

// The command line read once; the first occurrence of each switch answers.
class CommandWords {
public:
    explicit CommandWords(std::string_view text) : found_(ReadSwitches(text)) {}

    // The first occurrence of `switchText`, none when absent.
    const FoundSwitch* First(std::string_view switchText) const;
    bool Has(std::string_view switchText) const { return First(switchText) != nullptr; }

private:
    std::vector<FoundSwitch> found_;
};

// ASCII letters folded to lower case; every other byte unchanged.
std::string LowerCaseCopy(std::string_view text);

} // namespace orvane
