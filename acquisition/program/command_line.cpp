/*
 * Turns the program's command line into changes to the parameter record, the stored settings and,
 * on request, a run of the strip or image tool. An argument vector first passes UncarriedArgument,
 * which finds arguments the text form cannot hold, and JoinArguments, which builds that text.
 * ParseCommandLine then builds one Reader, which splits the text a single time, and asks it for
 * one switch after another, so the order of the queries here, not the order of the words, decides
 * what wins. A second start stores its text through HandOverCommandLine, and ReloadCommandLine in
 * the running instance takes it out of the settings and parses it onto the same record.
 */
#include "program/command_line.h"

#include "config/parameters.h"
#include "config/sensor_orientation.h"
#include "config/settings_keys.h"
#include "dicom/dental_anatomy.h"
#include "imaging/strip_tool.h"
#include "program/tool_mode.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace orvane {

namespace {

bool IsWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool HasWhiteSpace(std::string_view text) {
    return std::any_of(text.begin(), text.end(), IsWhiteSpace);
}

int DigitValue(char c, int base) {
    int value = -1;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    // A letter is first valued as a hexadecimal digit and then held against the base: 'a' is 10,
    // which passes in base 16 but gives -1 in base 10. A character that is no digit keeps its -1
    // here.
    return value < base ? value : -1;
}

// The number at `from` in `base`, limited to the 32-bit range.
std::int32_t ReadNumber(std::string_view text, std::size_t from, int base) {
    std::size_t i = from;
    while (i < text.size() && IsWhiteSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // The prefix is skipped only when a hexadecimal digit follows it. In "0xg" the leading 0 is
    // read as the number and the x ends it.
    if (base == 16 && i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        i + 2 < text.size() && DigitValue(text[i + 2], 16) >= 0)
        i += 2;
    // Accumulate the magnitude up to just beyond the 32-bit range, then stop growing.
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const int digit = DigitValue(text[i], base);
        if (digit < 0) break;
        // The cap is 2147483648, one above INT32_MAX, because the negative side reaches that far:
        // "-2147483648" comes out exact, while "4294967295" stops at the cap and is clamped to
        // 2147483647 below. Capping at each digit keeps the product far inside 64 bits however
        // long the digit run is.
        magnitude = std::min(magnitude * base + digit, kLimit);
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// The command line read once, with the values of its switches.
class Reader {
public:
    // The switches found hold their own value strings and views of the static switch table, so the
    // Reader does not need `text` after construction.
    explicit Reader(std::string_view text) : words_(text) {}

    bool Has(std::string_view switchText) const { return words_.Has(switchText); }

    // Three outcomes: none when the switch is absent, 0 when it stands without a number, otherwise
    // the number. Callers test for none, so a default survives only when the switch was not given.
    std::optional<std::int32_t> Decimal(std::string_view switchText) const {
        const FoundSwitch* hit = words_.First(switchText);
        if (!hit) return std::nullopt;
        return hit->value ? ReadDecimal(*hit->value, 0) : 0;
    }

    std::optional<std::int32_t> Hex(std::string_view switchText) const {
        const FoundSwitch* hit = words_.First(switchText);
        if (!hit) return std::nullopt;
        return hit->value ? ReadHex(*hit->value, 0) : 0;
    }

    // Returns a copy of the value, which the caller may move from. A switch at the very end of the
    // text gives an empty string, which still counts as given.
    std::optional<std::string> Text(std::string_view switchText) const {
        const FoundSwitch* hit = words_.First(switchText);
        if (!hit) return std::nullopt;
        return hit->value.value_or(std::string());
    }

private:
    CommandWords words_;
};

// Upper-case hexadecimal without prefix or leading zeros: "/lang 0x0409" is read as 1033 and
// becomes "409". A negative number is shown as its unsigned 32-bit pattern, at most eight digits,
// so the buffer is large enough.
std::string HexSection(std::int32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%X", static_cast<unsigned>(static_cast<std::uint32_t>(value)));
    return buffer;
}

} // namespace

std::int32_t ReadDecimal(std::string_view text, std::size_t from) {
    return ReadNumber(text, from, 10);
}

std::int32_t ReadHex(std::string_view text, std::size_t from) {
    return ReadNumber(text, from, 16);
}

// Replaces one character by one, so the length stays the same: "12/34" becomes "12_34".
std::string ReplaceFileChars(std::string text) {
    constexpr std::string_view kFileChars = "/\\.*?:\"<>|";
    for (char& c : text)
        if (kFileChars.find(c) != std::string_view::npos) c = '_';
    return text;
}

std::string JoinArguments(int argc, const char* const* argv) {
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == nullptr) continue;
        const std::string_view argument(argv[i]);
        if (!text.empty()) text += ' ';
        // Trailing spaces do not count: "/filter " stays a switch followed by its value.
        const std::string_view inner = argument.substr(0, argument.find_last_not_of(' ') + 1);
        // For an argument of spaces only, the search finds nothing and npos + 1 wraps to 0, so
        // `inner` is empty and no quotes are added. "/data/my scans" has a space inside and is
        // wrapped; without the quotes it would be read back as two words.
        const bool quote =
            argument.empty() || (HasWhiteSpace(inner) && argument.find('"') == std::string_view::npos);
        if (quote) text += '"';
        text += argument;
        if (quote) text += '"';
    }
    return text;
}

std::optional<std::string> UncarriedArgument(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == nullptr) continue;
        const std::string_view argument(argv[i]);
        const std::string_view inner = argument.substr(0, argument.find_last_not_of(' ') + 1);
        const auto quotes = std::count(argument.begin(), argument.end(), '"');
        if (quotes % 2 != 0 && HasWhiteSpace(inner)) return std::string(argument);
        // Splitting the argument on its own shows whether it opens a quoted run that it does not
        // close. The same parser rules are used as for the whole text, so the two cannot disagree.
        if (SplitWords(argument).unterminatedQuote) return std::string(argument);
    }
    return std::nullopt;
}

CommandLineTools DefaultCommandLineTools() {
    CommandLineTools tools;
    tools.strip = [](const std::string& input, const std::string& second, const std::string& output) {
        ConvertStrip(input, second, output);
    };
    tools.image = [](const std::string& input, const std::string& output, const ToolValues& values) {
        ToolMode(input, output, values, InvokedProgramBaseName());
    };
    return tools;
}

// Every record and settings change comes before the tools, so they happen even when the image tool
// runs and the result is false. The image tool stands last because it needs the finished `values`;
// the strip tool alone does not end the program.
bool ParseCommandLine(std::string_view text, CMAParameters& record, const CommandLineTools& tools) {
    const Reader r(text);
    ToolValues values;

    if (r.Has("/imaging")) record.ImagingMode = true;
    if (r.Has("/twain")) record.TwainMode = true;
    if (r.Has("/pattern")) record.PatternMode = true;
    // Zero, or the switch without a number, clears the window text; "/oscillo3" stores "3".
    if (const auto window = r.Decimal("/oscillo"))
        record.OscilloscopeWindow = *window == 0 ? std::string() : std::to_string(*window);
    if (r.Has("/vet")) record.VetMode = true;
    if (r.Has("/close")) record.CloseRequest = true;
    // "/blankstamp", "/output8", "/output16" and "/outputall" are accepted and change nothing.
    if (const auto f = r.Decimal("/filter ")) values.filter = *f;
    // "/filtersigma ", "/filtertreshold " and "/filterwhite " carry values nobody uses.
    if (const auto v = r.Decimal("/filterlevel")) values.filterLevel = *v;

    // The last test that matches wins, whatever the order in the text: "/way_right /way_up" gives
    // Right. The setting is written once, and left untouched when no direction is given.
    std::optional<Orientation> way;
    if (r.Has("/way_up")) way = Orientation::Up;
    if (r.Has("/way_left")) way = Orientation::Left;
    if (r.Has("/way_down")) way = Orientation::Down;
    if (r.Has("/way_right")) way = Orientation::Right;
    if (way) settings::SetAcqWay(*way);

    // Out-of-range numbers are pulled to the nearest limit instead of being refused: 150 becomes
    // 100 here, and "/gamma500" gives 300.
    if (const auto l = r.Decimal("/luminosity")) values.luminosity = std::clamp(*l, -100, 100);
    if (const auto c = r.Decimal("/contrast")) values.contrast = std::clamp(*c, -100, 100);
    if (const auto g = r.Decimal("/gamma")) values.gamma = std::clamp(*g, 33, 300);
    if (const auto lang = r.Hex("/lang")) record.LanguageSection = HexSection(*lang);
    if (auto doctor = r.Text("/doctor")) record.DoctorName = std::move(*doctor);
    if (auto patient = r.Text("/patient")) record.PatientName = std::move(*patient);
    if (auto capture = r.Text("/usbcapture")) record.UsbCaptureFile = std::move(*capture);
    if (auto id = r.Text("/idpatient")) record.PatientId = ReplaceFileChars(std::move(*id));
    // The teeth belong to the acquisitions of this command line only: a command line
    // without them (or with a list that is not valid) leaves none named, so that the
    // teeth of one patient are never given to the next one's images.
    record.Teeth.clear();
    // Called on each parse, handed-over ones included, after the patient's name and id have been
    // stored and before the new teeth are read.
    StartNewVisit(record);
    if (const auto teeth = r.Text("/teeth"))
        if (auto parsed = dicom::ParseTeeth(*teeth)) record.Teeth = std::move(*parsed);
    if (auto folder = r.Text("/image_path")) {
        record.ImageFolderRequest = std::move(*folder);
        // Both flags start again with a newly requested folder, so what was shown for the previous
        // folder does not count for this one.
        record.FolderWarningShown = false;
        record.WriteTestWarningShown = false;
    }

    // The strip tool needs all three switches; when one is missing nothing runs. An empty value
    // counts as present and is passed on.
    if (const auto stripIn = r.Text("/r_in")) {
        if (const auto stripSecond = r.Text("/r_ol")) {
            if (const auto stripOut = r.Text("/r_out")) {
                if (tools.strip) tools.strip(*stripIn, *stripSecond, *stripOut);
            }
        }
    }

    // Asking for the image tool ends the start-up even when `tools.image` is empty, since the
    // result depends on the switch and not on a tool having run.
    if (const auto imageIn = r.Text("/image_in")) {
        const auto imageOut = r.Text("/image_out");
        const std::string& output = imageOut && !imageOut->empty() ? *imageOut : *imageIn;
        if (tools.image) tools.image(*imageIn, output, values);
        return false;
    }
    return true;
}

bool ParseCommandLine(std::string_view text) {
    return ParseCommandLine(text, Parameters(), DefaultCommandLineTools());
}

void HandOverCommandLine(std::string_view text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted.append(1, '"').append(text).append(1, '"');
    settings::SetCommandLine(quoted);
}

std::string ReloadCommandLine() {
    const std::string text = settings::CommandLine();
    // The key is removed before the parse, so a parse that does not come to its end leaves no text
    // behind to be read again. An empty text must not reach the parser, because even a parse
    // without switches clears the teeth and calls StartNewVisit.
    settings::RemoveCommandLine();
    if (!text.empty()) ParseCommandLine(text);
    return text;
}

} // namespace orvane
