#pragma once
// The INI text itself, parsed from and written back to bytes, without any file access.
//
// Parsing never fails: every byte sequence gives a document (garbage simply yields no
// sections or keys). Each line keeps its original bytes, so that an edit changes only
// the lines it touches and the rest of the file comes back byte-for-byte.
//
// Reading rules (those of the Windows profile functions):
// - the encoding comes from the byte-order mark: FF FE = UTF-16LE, FE FF = UTF-16BE,
//   EF BB BF = UTF-8. Without one, a text with NUL bytes is UTF-16 when at least half
//   of its 16-bit units, read little-endian (else big-endian), are ASCII characters
//   other than NUL (the NULs of ASCII text at odd, or even, positions); any other text
//   is UTF-8 (invalid sequences read as U+FFFD). An odd last byte of a UTF-16 file is
//   ignored;
// - a text that is more than 1/32 NUL characters (a file of zeros, UTF-32, binary
//   data) is not decodable: it is parsed as best it can be, but the file reader neither
//   takes values from it nor writes into it (see Decodable);
// - lines end at CR LF, LF or a lone CR; a missing final line end is fine;
// - "[name]" starts a section (the name runs to the last "]" of the line and is trimmed);
//   "key=value" is a key (key and value trimmed, one pair of matching surrounding
//   double or single quotes removed from the value); other lines are ignored;
// - section and key names compare without regard to ASCII case;
// - of duplicate sections and keys the first one wins.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::profile {

enum class TextEncoding { Utf16Le, Utf16Be, Utf8Bom, Utf8 };

// True when the two names are equal without regard to ASCII case.
bool NamesEqual(std::string_view a, std::string_view b);

class ProfileText {
public:
    using KeyValues = std::vector<std::pair<std::string, std::string>>;

    // An empty UTF-16LE document (what a write creates when there is no file).
    ProfileText();
    static ProfileText Parse(std::string_view bytes);

    TextEncoding Encoding() const { return encoding_; }
    // False for a text in no encoding the reader knows: values read from it would be
    // wrong, and an edit would add text of another encoding to it.
    bool Decodable() const { return decodable_; }

    std::optional<std::string> Get(std::string_view section, std::string_view key) const;
    KeyValues Section(std::string_view section) const;

    // Replaces the first line of the key in the first matching section (keeping the
    // key's spelling), else appends the key at the end of that section, else appends
    // the section at the end. New lines take the file's line end (CR LF in a new file).
    // Line breaks in the value become blanks, so a value can never add lines.
    void Set(std::string_view section, std::string_view key, std::string_view value);
    // Removes every line of the key in the first matching section; true when one was removed.
    bool Remove(std::string_view section, std::string_view key);

    // The document as file bytes, in its encoding (with its byte-order mark, if any).
    std::string Bytes() const;

private:
    enum class Kind { Other, Blank, Section, Key };
    struct Line {
        std::string raw; // bytes in the file's encoding, line end included
        std::string eol; // the line end as text: "\r\n", "\n", "\r" or none
        Kind kind = Kind::Other;
        std::string name;  // section or key name (UTF-8)
        std::string value; // key value as read (UTF-8)
    };

    static Line Classify(std::string raw, std::string_view text);
    std::string Encode(std::string_view utf8) const;
    Line MakeLine(std::string_view text, std::string_view eol) const;
    // Index of the first section header named `section`, or none.
    std::optional<std::size_t> FindSection(std::string_view section) const;
    // One past the last line of the section that starts at `header`.
    std::size_t SectionEnd(std::size_t header) const;
    // The line end of new lines: that of the file's first line, else CR LF.
    std::string LineEnd() const;
    // Gives the line a line end when it has no line end (the last line of a file).
    void EnsureLineEnd(std::size_t index);

    TextEncoding encoding_ = TextEncoding::Utf16Le;
    std::string bom_; // as found (none in a UTF-16 file without one)
    bool decodable_ = true;
    std::vector<Line> lines_;
};

// UTF-8 <-> UTF-16 code units; invalid input becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

} // namespace orvane::profile
