/*
 * Turns the bytes of an INI file into classified lines and back, in whichever of four encodings
 * the file uses. Parse asks Detect for the encoding, splits the body at line ends and passes each
 * line to Classify, which keeps the original bytes in raw and the decoded name and value beside
 * them. Get and Section read the decoded fields, while Bytes joins only the raw ones, so a change
 * has to update both; Set does this by building lines through MakeLine. Lookups work on text
 * already sanitized to valid UTF-8.
 */
#include "platform/profile_text.h"

#include <algorithm>

namespace orvane::profile {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes the character at s[i] and moves i past it; i must be below s.size(). Each failure gives
// U+FFFD and advances by one byte only, so decoding picks up again at the next byte and callers'
// loops always end.
char32_t DecodeUtf8(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int extra = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    // The last byte needed is s[i + extra]. A lone C3 at the end has i = 0, extra = 1 and size 1,
    // so it is rejected here before the loop could read past the view.
    if (i + static_cast<std::size_t>(extra) >= s.size()) {
        ++i;
        return kReplacement;
    }
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Rejects overlong forms, values above U+10FFFF and surrogates. C0 80 decodes to 0, below the
    // two-byte minimum 0x80, so it gives U+FFFD; the 80 is then decoded by itself and gives a
    // second one.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    i += static_cast<std::size_t>(extra) + 1;
    return cp;
}

// Splits the code point into six-bit groups behind a lead byte: U+20AC becomes E2 82 AC. It does
// not check for surrogates or values out of range, so callers must pass valid code points.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Valid text passes through unchanged, so sanitizing twice does no harm. The result can be longer
// than the input, because one bad byte becomes the three bytes of U+FFFD.
std::string SanitizeUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) AppendUtf8(out, DecodeUtf8(s, i));
    return out;
}

// The byte order is written out by hand and does not depend on the machine: "A" becomes 41 00 in
// little-endian and 00 41 in big-endian. No byte-order mark is added, since the result may be a
// piece from the middle of a file.
std::string EncodeUtf16(std::string_view utf8, bool bigEndian) {
    const std::u16string units = Utf8ToUtf16(utf8);
    std::string out;
    out.reserve(units.size() * 2);
    for (char16_t u : units) {
        const auto low = static_cast<char>(u & 0xFF);
        const auto high = static_cast<char>(u >> 8);
        out += bigEndian ? high : low;
        out += bigEndian ? low : high;
    }
    return out;
}

// Needs 2 * k + 1 below body.size(). The bytes go through unsigned char so that values from 0x80
// up are not sign-extended into the other half of the unit.
char16_t Utf16Unit(std::string_view body, std::size_t k, bool bigEndian) {
    const auto first = static_cast<unsigned char>(body[2 * k]);
    const auto second = static_cast<unsigned char>(body[2 * k + 1]);
    return static_cast<char16_t>(bigEndian ? (first << 8) | second : first | (second << 8));
}

// More than 1 in 32 characters NUL: no text file in any encoding the reader knows.
bool MostlyText(std::size_t nuls, std::size_t characters) {
    // Exactly 1 in 32 still passes, and so does an empty text (0 <= 0).
    return nuls * 32 <= characters;
}

// How the bytes of a file are read.
struct Detected {
    TextEncoding encoding;
    std::size_t bom; // bytes of the byte-order mark
    bool decodable;
};

// The 16-bit units of `body`, read in one byte order: how many are ASCII characters and
// how many NUL.
struct UnitCounts {
    std::size_t ascii = 0;
    std::size_t nul = 0;
};
// An odd last byte is left out by the division. Units from 0x80 up add to neither count, but they
// still weigh in Detect, which compares the ASCII count with all units.
UnitCounts CountUnits(std::string_view body, bool bigEndian) {
    UnitCounts counts;
    for (std::size_t k = 0; k < body.size() / 2; ++k) {
        const char16_t u = Utf16Unit(body, k, bigEndian);
        if (u == 0) {
            ++counts.nul;
        } else if (u < 0x80) {
            ++counts.ascii;
        }
    }
    return counts;
}

// Tests run from the surest sign to the weakest: a byte-order mark, then the absence of NUL bytes,
// then the share of ASCII units in each byte order. Bytes calls this again on its own output, so a
// changed threshold also changes when a mark is added on writing.
Detected Detect(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
        const bool bigEndian = bytes[0] == '\xFE';
        const std::string_view body = bytes.substr(2);
        return {bigEndian ? TextEncoding::Utf16Be : TextEncoding::Utf16Le, 2,
                MostlyText(CountUnits(body, bigEndian).nul, body.size() / 2)};
    }
    const std::size_t nulBytes = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\0'));
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return {TextEncoding::Utf8Bom, 3, MostlyText(nulBytes, bytes.size())};
    // An empty file ends here too and counts as decodable UTF-8 without a mark.
    if (nulBytes == 0) return {TextEncoding::Utf8, 0, true};
    // Whether a text is UTF-16 depends on its characters only, never on its NULs, so that
    // the lines an edit adds in the encoding found cannot change what the text reads as.
    const std::size_t units = bytes.size() / 2;
    const UnitCounts le = CountUnits(bytes, false);
    const UnitCounts be = CountUnits(bytes, true);
    // The test for ascii > 0 matters for a single NUL byte: it has 0 units, and 0 * 2 >= 0 would
    // make it UTF-16. It falls through to UTF-8 instead, where 1 NUL in 1 byte makes it
    // undecodable.
    const auto utf16 = [units](const UnitCounts& c) { return c.ascii > 0 && c.ascii * 2 >= units; };
    // A unit can be ASCII in one byte order only, so both orders qualify just when each holds
    // exactly half of the units; little-endian wins that tie.
    if (utf16(le) && le.ascii >= be.ascii) return {TextEncoding::Utf16Le, 0, MostlyText(le.nul, units)};
    if (utf16(be)) return {TextEncoding::Utf16Be, 0, MostlyText(be.nul, units)};
    // 8-bit text with stray NULs (damage) stays readable; anything else is not text.
    return {TextEncoding::Utf8, 0, MostlyText(nulBytes, bytes.size())};
}

// CR and LF are not listed because lines are already cut at them before trimming.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Each break character becomes its own blank, so CR LF turns into two. Set passes section, key and
// value through here; a break left in any of them would split the stored line when the file is
// next parsed.
std::string OneLine(std::string_view s) {
    std::string out(s);
    std::replace(out.begin(), out.end(), '\r', ' ');
    std::replace(out.begin(), out.end(), '\n', ' ');
    return out;
}

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

// Folding never changes the length, so unequal sizes settle it early. Bytes outside A-Z must match
// exactly, which makes accented letters case-sensitive.
bool NamesEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char32_t cp = DecodeUtf8(text, i);
        if (cp >= 0x10000) {
            // Characters above U+FFFF become a surrogate pair: for U+1F600, v is 0xF600, giving
            // D83D and DE00.
            const char32_t v = cp - 0x10000;
            out += static_cast<char16_t>(0xD800 + (v >> 10));
            out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        // A high surrogate counts only together with a low one right after it, and both are then
        // consumed. An unpaired one falls to the next branch and becomes U+FFFD.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

ProfileText::ProfileText() : encoding_(TextEncoding::Utf16Le), bom_("\xFF\xFE") {}

ProfileText ProfileText::Parse(std::string_view bytes) {
    ProfileText doc;
    doc.lines_.clear();
    const Detected detected = Detect(bytes);
    doc.encoding_ = detected.encoding;
    // The mark is kept apart from the lines, so Bytes can put back exactly what was found and the
    // first line's name does not begin with it.
    doc.bom_ = std::string(bytes.substr(0, detected.bom));
    doc.decodable_ = detected.decodable;
    if (detected.encoding == TextEncoding::Utf16Le || detected.encoding == TextEncoding::Utf16Be) {
        const bool bigEndian = detected.encoding == TextEncoding::Utf16Be;
        // Clearing the lowest bit rounds the length down to whole units: 9 bytes with a 2-byte
        // mark leave 7, of which 6 are read as 3 units.
        const std::string_view body =
            bytes.substr(detected.bom, (bytes.size() - detected.bom) & ~static_cast<std::size_t>(1));
        const std::size_t units = body.size() / 2;
        const auto unit = [&](std::size_t k) { return Utf16Unit(body, k, bigEndian); };
        std::size_t start = 0;
        std::u16string text;
        for (std::size_t k = 0; k < units; ++k) {
            const char16_t u = unit(k);
            if (u != u'\n' && u != u'\r') {
                text += u;
                continue;
            }
            std::string_view eol = u == u'\n' ? "\n" : "\r";
            // CR LF has to be taken as one end, or the LF would count as an extra blank line. The
            // step of k also makes the raw slice below cover both units: for "A", CR, LF it runs
            // from byte 0 to byte 6.
            if (u == u'\r' && k + 1 < units && unit(k + 1) == u'\n') {
                eol = "\r\n";
                ++k;
            }
            Line line = Classify(std::string(body.substr(2 * start, 2 * (k + 1 - start))), Utf16ToUtf8(text));
            line.eol.assign(eol.data(), eol.size());
            doc.lines_.push_back(std::move(line));
            text.clear();
            start = k + 1;
        }
        // Only text after the last line end makes a line here, with eol left empty. A file that
        // ends in a line end gets no extra empty line.
        if (start < units) {
            doc.lines_.push_back(Classify(std::string(body.substr(2 * start)), Utf16ToUtf8(text)));
        }
        return doc;
    }
    const std::string_view body = bytes.substr(detected.bom);
    std::size_t start = 0;
    while (start < body.size()) {
        const std::size_t end = body.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            // The raw part keeps invalid bytes as they are; only the text used for names and
            // values is sanitized. An untouched damaged line is therefore written back unchanged.
            doc.lines_.push_back(Classify(std::string(body.substr(start)), SanitizeUtf8(body.substr(start))));
            break;
        }
        std::size_t next = end + 1;
        std::string_view eol = body[end] == '\r' ? "\r" : "\n";
        if (body[end] == '\r' && next < body.size() && body[next] == '\n') {
            eol = "\r\n";
            ++next;
        }
        Line line = Classify(std::string(body.substr(start, next - start)),
                             SanitizeUtf8(body.substr(start, end - start)));
        line.eol.assign(eol.data(), eol.size());
        doc.lines_.push_back(std::move(line));
        start = next;
    }
    return doc;
}

// Expects text without its line end and leaves eol to the caller. Both parsed and newly built
// lines come through here, so they follow the same reading rules.
ProfileText::Line ProfileText::Classify(std::string raw, std::string_view text) {
    Line line;
    line.raw = std::move(raw);
    const std::string_view t = Trim(text);
    if (t.empty()) {
        line.kind = Kind::Blank;
        return line;
    }
    if (t.front() == '[') {
        // The search for the last bracket makes "[a]b] x" a section named "a]b". A line with "["
        // but no "]" goes on to the key test, so "[a=b" is a key named "[a".
        const std::size_t close = t.rfind(']');
        if (close != std::string_view::npos && close > 0) {
            line.kind = Kind::Section;
            line.name = std::string(Trim(t.substr(1, close - 1)));
            return line;
        }
    }
    // The first "=" divides the line, so "a=b=c" has the value "b=c".
    const std::size_t eq = t.find('=');
    if (eq == std::string_view::npos) return line;
    line.kind = Kind::Key;
    line.name = std::string(Trim(t.substr(0, eq)));
    std::string_view value = Trim(t.substr(eq + 1));
    // The size test keeps a lone quote from matching itself as both ends. Nothing is trimmed after
    // the quotes go, so blanks inside them survive.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    line.value = std::string(value);
    return line;
}

std::string ProfileText::Encode(std::string_view utf8) const {
    if (encoding_ == TextEncoding::Utf16Le || encoding_ == TextEncoding::Utf16Be)
        return EncodeUtf16(utf8, encoding_ == TextEncoding::Utf16Be);
    return SanitizeUtf8(utf8);
}

// Raw bytes and decoded fields come from the same sanitized text. As the line is classified again,
// Get after Set returns what a later Parse would: a value set as " x " reads back as "x".
ProfileText::Line ProfileText::MakeLine(std::string_view text, std::string_view eol) const {
    const std::string clean = SanitizeUtf8(text);
    Line line = Classify(Encode(clean) + Encode(eol), clean);
    line.eol = std::string(eol);
    return line;
}

std::optional<std::size_t> ProfileText::FindSection(std::string_view section) const {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind == Kind::Section && NamesEqual(lines_[i].name, section)) return i;
    }
    return std::nullopt;
}

// For a header on the last line this is header + 1, an empty range, which the callers' loops
// accept.
std::size_t ProfileText::SectionEnd(std::size_t header) const {
    std::size_t i = header + 1;
    while (i < lines_.size() && lines_[i].kind != Kind::Section) ++i;
    return i;
}

// Must run before a line is placed after this one; otherwise "a=1" without an end and a new "b=2"
// would join into "a=1b=2". The text and the raw bytes are extended together.
void ProfileText::EnsureLineEnd(std::size_t index) {
    Line& line = lines_[index];
    if (!line.eol.empty()) return;
    line.eol = LineEnd();
    line.raw += Encode(line.eol);
}

// Searches the first matching section only, so a key present just in a later section of the same
// name is not found. A key with nothing after "=" gives an empty string, not none.
std::optional<std::string> ProfileText::Get(std::string_view section, std::string_view key) const {
    const auto header = FindSection(section);
    if (!header) return std::nullopt;
    const std::size_t end = SectionEnd(*header);
    for (std::size_t i = *header + 1; i < end; ++i) {
        if (lines_[i].kind == Kind::Key && NamesEqual(lines_[i].name, key)) return lines_[i].value;
    }
    return std::nullopt;
}

ProfileText::KeyValues ProfileText::Section(std::string_view section) const {
    KeyValues result;
    const auto header = FindSection(section);
    if (!header) return result;
    const std::size_t end = SectionEnd(*header);
    for (std::size_t i = *header + 1; i < end; ++i) {
        if (lines_[i].kind != Kind::Key) continue;
        const bool seen = std::any_of(result.begin(), result.end(),
                                      [&](const auto& kv) { return NamesEqual(kv.first, lines_[i].name); });
        if (!seen) result.emplace_back(lines_[i].name, lines_[i].value);
    }
    return result;
}

std::string ProfileText::LineEnd() const {
    for (const Line& line : lines_) {
        if (!line.eol.empty()) return line.eol;
    }
    return "\r\n";
}

void ProfileText::Set(std::string_view section, std::string_view key, std::string_view value) {
    const std::string eol = LineEnd();
    const auto header = FindSection(section);
    if (!header) {
        if (!lines_.empty()) EnsureLineEnd(lines_.size() - 1);
        // Built by appending: GCC 12 warns falsely (-Wrestrict) on "[" + std::string&&.
        std::string headerLine(1, '[');
        headerLine += OneLine(section);
        headerLine += ']';
        lines_.push_back(MakeLine(headerLine, eol));
        lines_.push_back(MakeLine(OneLine(key) + "=" + OneLine(value), eol));
        return;
    }
    const std::size_t end = SectionEnd(*header);
    for (std::size_t i = *header + 1; i < end; ++i) {
        if (lines_[i].kind == Kind::Key && NamesEqual(lines_[i].name, key)) {
            // The key keeps its spelling and its line end.
            const std::string keep = lines_[i].eol;
            // An empty line end is kept as well, so changing the last line of a file without a
            // final line end does not add one. Blanks around the old key and quotes around the old
            // value are not carried over.
            lines_[i] = MakeLine(lines_[i].name + "=" + OneLine(value), keep);
            return;
        }
    }
    const std::string text = OneLine(key) + "=" + OneLine(value);
    std::size_t at = *header + 1;
    // Finds the place after the last non-blank line, so blank lines before the next section stay
    // there. With [a], x=1, a blank line and [b], at becomes 2 and the new key goes ahead of the
    // blank.
    for (std::size_t i = *header + 1; i < end; ++i) {
        if (lines_[i].kind != Kind::Blank) at = i + 1;
    }
    // In a section without any non-blank lines, at - 1 is the header itself, so the index is
    // always valid.
    EnsureLineEnd(at - 1);
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), MakeLine(text, eol));
}

bool ProfileText::Remove(std::string_view section, std::string_view key) {
    const auto header = FindSection(section);
    if (!header) return false;
    const std::size_t end = SectionEnd(*header);
    const auto first = lines_.begin() + static_cast<std::ptrdiff_t>(*header + 1);
    const auto last = lines_.begin() + static_cast<std::ptrdiff_t>(end);
    // The remaining lines move up in their order and the rest is erased; without a match kept
    // equals last and nothing changes. Unlike Set, this takes out duplicates too, since otherwise
    // the next one would become the value read.
    const auto kept = std::remove_if(
        first, last, [&](const Line& line) { return line.kind == Kind::Key && NamesEqual(line.name, key); });
    const bool removed = kept != last;
    lines_.erase(kept, last);
    return removed;
}

std::string ProfileText::Bytes() const {
    std::size_t size = bom_.size();
    for (const Line& line : lines_) size += line.raw.size();
    std::string out;
    out.reserve(size);
    out += bom_;
    for (const Line& line : lines_) out += line.raw;
    // UTF-16 without a mark is told by its characters: an edit that leaves too few ASCII
    // ones (a line removed) would make the text read as another encoding, so it gets the
    // mark of its byte order then.
    const bool utf16 = encoding_ == TextEncoding::Utf16Le || encoding_ == TextEncoding::Utf16Be;
    // For example, 12 units with 6 ASCII ones pass Detect (6 * 2 >= 12), but removing a 5-unit
    // ASCII line leaves 1 in 7, which fails. The mark goes only into the returned bytes; bom_
    // stays empty.
    if (utf16 && bom_.empty() && Detect(out).encoding != encoding_)
        return (encoding_ == TextEncoding::Utf16Be ? std::string("\xFE\xFF") : std::string("\xFF\xFE")) + out;
    return out;
}

} // namespace orvane::profile
