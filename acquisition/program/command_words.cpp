/*
 * Splits a command line into words and picks out the switches among them, each with the value it
 * took. ReadSwitches drives the work: SplitWords cuts the text, SwitchOf matches a word against
 * the switch table, and the kind of the switch decides whether the value is the rest of that word
 * or the word after it. A word used as a value is stepped over, so it is not matched in its turn.
 * CommandWords keeps the resulting list and answers lookups with the first hit.
 */
#include "program/command_words.h"

#include <array>

namespace orvane {

namespace {

// The texts must be lower case, because a word is lowered before it is compared with them. The
// order of the entries has no effect on matching, as the longest text wins. A switch that is not
// listed here is never found, even when the parser asks for it.
constexpr std::array kSwitches{
    SwitchSpec{"/imaging", SwitchKind::Flag},
    SwitchSpec{"/twain", SwitchKind::Flag},
    SwitchSpec{"/pattern", SwitchKind::Flag},
    SwitchSpec{"/oscillo", SwitchKind::Decimal},
    SwitchSpec{"/vet", SwitchKind::Flag},
    SwitchSpec{"/close", SwitchKind::Flag},
    SwitchSpec{"/blankstamp", SwitchKind::Flag},
    SwitchSpec{"/output8", SwitchKind::Flag},
    SwitchSpec{"/output16", SwitchKind::Flag},
    SwitchSpec{"/outputall", SwitchKind::Flag},
    SwitchSpec{"/filter ", SwitchKind::Spaced},
    SwitchSpec{"/filtersigma ", SwitchKind::Spaced},
    SwitchSpec{"/filtertreshold ", SwitchKind::Spaced},
    SwitchSpec{"/filterwhite ", SwitchKind::Spaced},
    SwitchSpec{"/filterlevel", SwitchKind::Decimal},
    SwitchSpec{"/way_up", SwitchKind::Flag},
    SwitchSpec{"/way_left", SwitchKind::Flag},
    SwitchSpec{"/way_down", SwitchKind::Flag},
    SwitchSpec{"/way_right", SwitchKind::Flag},
    SwitchSpec{"/luminosity", SwitchKind::Decimal},
    SwitchSpec{"/contrast", SwitchKind::Decimal},
    SwitchSpec{"/gamma", SwitchKind::Decimal},
    SwitchSpec{"/lang", SwitchKind::Hex},
    SwitchSpec{"/doctor", SwitchKind::Text},
    SwitchSpec{"/patient", SwitchKind::Text},
    SwitchSpec{"/idpatient", SwitchKind::Text},
    SwitchSpec{"/image_path", SwitchKind::Text},
    SwitchSpec{"/r_in", SwitchKind::Text},
    SwitchSpec{"/r_ol", SwitchKind::Text},
    SwitchSpec{"/r_out", SwitchKind::Text},
    SwitchSpec{"/image_in", SwitchKind::Text},
    SwitchSpec{"/image_out", SwitchKind::Text},
    // The program's own.
    SwitchSpec{"/teeth", SwitchKind::Text},
    SwitchSpec{"/headless", SwitchKind::Glued},
    SwitchSpec{"/simulator", SwitchKind::Flag},
    SwitchSpec{"/usbcapture", SwitchKind::Text},
};

bool IsWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsDigit(char c, SwitchKind kind) {
    if (c >= '0' && c <= '9') return true;
    return kind == SwitchKind::Hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

// A word that a number switch may take as its value: a digit first, or a sign and a digit.
bool LooksLikeNumber(const CommandWord& word, SwitchKind kind) {
    // A quoted word is refused even when it holds digits: in `/gamma "150"` the switch gets no
    // value.
    if (word.quoted || word.text.empty()) return false;
    const std::string_view t = word.text;
    // With a sign the digit must come second, so a lone "-" fails the size test below, while "-5"
    // passes.
    const std::size_t first = (t[0] == '+' || t[0] == '-') ? 1 : 0;
    // Only the first digit is examined. "12abc" is therefore taken as the value, and the number
    // reader later stops at the a and gives 12.
    return first < t.size() && IsDigit(t[first], kind == SwitchKind::Hex ? kind : SwitchKind::Decimal);
}

// The switch a word is, none when it is no switch: the longest text that begins it.
const SwitchSpec* SwitchOf(const CommandWord& word, std::span<const SwitchSpec> switches) {
    if (word.quoted) return nullptr;
    // The lowered copy serves the comparison only. Values are cut from the original word, so
    // "/DOCTORAnn" gives "Ann" with its capital.
    const std::string lowered = LowerCaseCopy(word.text);
    const SwitchSpec* best = nullptr;
    for (const SwitchSpec& spec : switches) {
        bool match = false;
        if (spec.kind == SwitchKind::Spaced) {
            // The table text ends in a space that no word can contain, so it is cut off and the
            // space is checked through `spaceAfter` instead. The match is exact: "/filter50" does
            // not count.
            const std::string_view bare = spec.text.substr(0, spec.text.size() - 1);
            match = word.spaceAfter && lowered == bare;
        } else {
            match = std::string_view(lowered).starts_with(spec.text);
        }
        if (match && (best == nullptr || spec.text.size() > best->text.size())) best = &spec;
    }
    return best;
}

} // namespace

std::span<const SwitchSpec> ProgramSwitches() {
    return kSwitches;
}

// The length does not change, so a position found in the lowered text is valid in the original
// too. ReadSwitches relies on this when it cuts off the value.
std::string LowerCaseCopy(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lowered;
}

SplitText SplitWords(std::string_view text) {
    SplitText split;
    std::size_t i = 0;
    while (true) {
        while (i < text.size() && IsWhiteSpace(text[i])) ++i;
        if (i == text.size()) break;
        CommandWord word;
        if (text[i] == '"') {
            word.quoted = true;
            // The search starts behind the opening quote, so `""` closes at once and gives an
            // empty quoted word. That is how an empty argument keeps its place as a value.
            const std::size_t close = text.find('"', i + 1);
            if (close == std::string_view::npos) {
                // What follows an unpaired quote cannot be told apart from a value.
                split.words.push_back(std::move(word));
                split.unterminatedQuote = true;
                break;
            }
            word.text = std::string(text.substr(i + 1, close - i - 1));
            i = close + 1;
        } else {
            const std::size_t start = i;
            while (i < text.size() && !IsWhiteSpace(text[i])) ++i;
            word.text = std::string(text.substr(start, i - start));
        }
        // False at the end of the text and also when a word follows a closing quote directly: `"b
        // c"d` gives the quoted word `b c` without space after it, then the word `d`.
        word.spaceAfter = i < text.size() && IsWhiteSpace(text[i]);
        split.words.push_back(std::move(word));
    }
    return split;
}

// Returns repeated switches too, in text order; choosing the first is left to CommandWords.
std::vector<FoundSwitch> ReadSwitches(std::string_view text, std::span<const SwitchSpec> switches) {
    const std::vector<CommandWord> words = SplitWords(text).words;
    std::vector<FoundSwitch> found;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const SwitchSpec* spec = SwitchOf(words[i], switches);
        if (spec == nullptr) continue;
        // `text` is a view of the table entry, not of the command line. With a table of the
        // caller's own, its strings must outlive the result.
        FoundSwitch hit{spec->text, std::nullopt};
        // A Spaced word is one character shorter than its table text, so substr at that size would
        // throw; its rest is empty by definition.
        const std::string rest =
            spec->kind == SwitchKind::Spaced ? std::string() : words[i].text.substr(spec->text.size());
        const bool hasNext = i + 1 < words.size();
        switch (spec->kind) {
        case SwitchKind::Flag:
            break;
        case SwitchKind::Glued:
            if (!rest.empty()) hit.value = rest;
            break;
        // When the next word does not look like a number it is not consumed, and the loop examines
        // it as a possible switch: "/gamma /vet" finds both.
        case SwitchKind::Decimal:
        case SwitchKind::Hex:
        case SwitchKind::Spaced:
            if (!rest.empty())
                hit.value = rest;
            else if (hasNext && LooksLikeNumber(words[i + 1], spec->kind))
                hit.value = words[++i].text;
            break;
        // The next word is taken whatever it is. In "/doctor /patient Ann" the doctor becomes
        // "/patient", and "Ann" is then an ordinary word that is ignored.
        case SwitchKind::Text:
            if (!rest.empty())
                hit.value = rest;
            else if (hasNext)
                hit.value = words[++i].text;
            else
                hit.value = std::string();
            break;
        }
        found.push_back(std::move(hit));
    }
    return found;
}

// The text must equal the table entry exactly, so the Spaced switches are asked for with their
// trailing space. The pointer leads into this object's list and is valid only while the object
// lives.
const FoundSwitch* CommandWords::First(std::string_view switchText) const {
    for (const FoundSwitch& hit : found_)
        if (hit.text == switchText) return &hit;
    return nullptr;
}

} // namespace orvane
