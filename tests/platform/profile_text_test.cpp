/*
 * Tests the in-memory form of a settings file without touching the disk. Bytes enter through
 * Parse, are queried with Get and Section, changed with Set and Remove, and leave through Bytes.
 * Many checks parse the result a second time, because an edit must leave text that reads back with
 * the same encoding and values. Tables cover the reading rules and the recognition of encodings,
 * and a random test feeds in garbage. The conversions between UTF-8 and UTF-16 come last.
 */
#include "platform/profile_text.h"

#include "support/file_bytes.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

namespace orvane::profile {
namespace {

using namespace std::string_literals;

using orvane::testing::Utf16File;

// `ascii` as UTF-16 in either byte order, with or without a byte-order mark.
std::string Utf16(const std::string& ascii, bool bigEndian, bool bom) {
    // Neither mark contains a zero byte, so a plain string literal holds it in full.
    std::string out = bom ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
    for (char c : ascii) {
        // The zero half of an ASCII character comes first in big-endian order and second in
        // little-endian order: 'k' is 00 6B or 6B 00.
        out += bigEndian ? '\0' : c;
        out += bigEndian ? c : '\0';
    }
    return out;
}

// One lookup in one text. An empty optional means that the key is absent, which differs from an
// empty string, the value of a key with nothing after the equals sign.
struct ReadCase {
    const char* what;
    std::string bytes;
    const char* section;
    const char* key;
    std::optional<std::string> expected;
};

class ReadRules : public ::testing::TestWithParam<ReadCase> {};

// Parses the bytes afresh for each row, so the rows do not depend on each other.
TEST_P(ReadRules, FollowTheWindowsReader) {
    const ReadCase& c = GetParam();
    EXPECT_EQ(ProfileText::Parse(c.bytes).Get(c.section, c.key), c.expected) << c.what;
}

// Long enough to show that values are not cut at a fixed buffer size.
const std::string kLong(100000, 'x');

// Blanks around a value go first, then one matching outer pair of quotes, so ""x"" gives "x" with
// quotes and a lone quote stays. The first section and the first key of a name win. Texts with
// NULs need an explicit length: the non-ASCII UTF-16 row is a mark and eight units, 18 bytes. In
// the row "mostly not ascii", U+4E00 puts a zero byte at an even offset, where big-endian ASCII
// has its zeros, and must still read as little-endian. One stray NUL does not make 8-bit text
// unreadable.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadRules,
    ::testing::Values(
        ReadCase{"utf16", Utf16File("[SENSOR]\r\nAcqWay=2\r\n"), "SENSOR", "AcqWay", "2"},
        ReadCase{"names ignore case", Utf16File("[sensor]\r\nacqWAY=2\r\n"), "SENSOR", "AcqWay", "2"},
        ReadCase{"trimmed, one pair of quotes", "[S]\nk =  \"  a b \"  \n", "S", "k", "  a b "},
        ReadCase{"single quotes", "[S]\nk='x'\n", "S", "k", "x"},
        ReadCase{"only matching quotes", "[S]\nk=\"x'\n", "S", "k", "\"x'"},
        ReadCase{"only the outer pair", "[S]\nk=\"\"x\"\"\n", "S", "k", "\"x\""},
        ReadCase{"a lone quote", "[S]\nk=\"\n", "S", "k", "\""},
        ReadCase{"utf8 with bom, no final line end", "\xEF\xBB\xBF[S]\nk=v", "S", "k", "v"},
        ReadCase{"utf8 without bom", "[S]\r\nk=v\r\n", "S", "k", "v"},
        ReadCase{"line without = ignored", "[S]\nnoequals\nk=v\n", "S", "noequals", std::nullopt},
        ReadCase{"line without = does not hide keys", "[S]\nnoequals\nk=v\n", "S", "k", "v"},
        ReadCase{"first duplicate key wins", "[S]\nk=1\nk=2\n", "S", "k", "1"},
        ReadCase{"first duplicate section wins", "[S]\nk=1\n[S]\nk=2\n", "S", "k", "1"},
        ReadCase{"later duplicate section unseen", "[S]\nk=1\n[S]\nj=3\n", "S", "j", std::nullopt},
        ReadCase{"keys before any section belong to none", "k=0\n[S]\nk=1\n", "S", "k", "1"},
        ReadCase{"key of another section", "[A]\nk=1\n[B]\nj=2\n", "A", "j", std::nullopt},
        ReadCase{"odd utf16 length", Utf16File("[S]\r\nk=v") + "A", "S", "k", "v"},
        ReadCase{"lone CR line ends", "[S]\rk=v\rj=w", "S", "j", "w"},
        ReadCase{"blank around header", "  [ S ]  \nk=v\n", "S", "k", "v"},
        ReadCase{"= in the value", "[S]\nk=a=b\n", "S", "k", "a=b"},
        ReadCase{"empty value", "[S]\nk=\n", "S", "k", ""},
        ReadCase{"missing section", "[S]\nk=v\n", "T", "k", std::nullopt},
        ReadCase{"unclosed header is no section", "[S\nk=v\n", "S", "k", std::nullopt},
        ReadCase{"utf16 non-ascii", std::string("\xFF\xFE[\0S\0]\0\r\0\n\0k\0=\0\xE9\0", 18), "S", "k",
                 "\xC3\xA9"},
        ReadCase{"utf16 surrogate pair", std::string("\xFF\xFE[\0S\0]\0\n\0k\0=\0\x3D\xD8\x00\xDE", 18), "S",
                 "k", "\xF0\x9F\x98\x80"},
        ReadCase{"invalid utf8 replaced", "[S]\nk=\xFF\n", "S", "k", "\xEF\xBF\xBD"},
        ReadCase{"very long value", "[S]\nk=" + kLong + "\n", "S", "k", kLong},
        ReadCase{"empty file", "", "S", "k", std::nullopt},
        ReadCase{"utf16le without bom", Utf16("[S]\r\nk=v\r\n", false, false), "S", "k", "v"},
        ReadCase{"utf16be", Utf16("[S]\r\nk=v\r\n", true, true), "S", "k", "v"},
        ReadCase{"utf16be without bom", Utf16("[S]\nk=v", true, false), "S", "k", "v"},
        ReadCase{"utf16be non-ascii", std::string("\xFE\xFF\0[\0S\0]\0\n\0k\0=\x4E\x2D", 16), "S", "k",
                 "\xE4\xB8\xAD"},
        ReadCase{"utf16le without bom, mostly not ascii",
                 Utf16("[S]\nk=", false, false) + std::string("\x2D\x4E\x00\x4E\x87\x65", 6), "S", "k",
                 "\xE4\xB8\xAD\xE4\xB8\x80\xE6\x96\x87"},
        ReadCase{"8-bit text with a stray NUL", "[S]\nk=v\n\0a damaged line, and more of it\n"s, "S", "k",
                 "v"}));

// What each kind of file is read as, and whether it can be read at all: text that is
// many NULs is in no encoding the reader knows.
TEST(ProfileText, TheEncodingIsRecognisedByTheBytes) {
    struct Case {
        const char* what;
        std::string bytes;
        TextEncoding encoding;
        bool decodable;
    };
    const std::string text = "[SENSOR]\r\nAcqWay=2\r\n";
    // This mark begins with the two bytes of the UTF-16 little-endian mark. The file is therefore
    // classed as Utf16Le, and what gives it away is that every second character is NUL.
    std::string utf32le = "\xFF\xFE\0\0"s;
    for (char c : text) utf32le += std::string(1, c) + "\0\0\0"s;
    // An encoding is named even for the rows that cannot be decoded, as the closest match. The
    // zeroed tail adds 32 NUL characters to a text of 20. The last row has one NUL among 25
    // characters, which is already too many, although half of UTF-16 text in ASCII is zero bytes
    // anyway: NULs are counted by character.
    const Case cases[] = {
        {"utf16le", Utf16(text, false, true), TextEncoding::Utf16Le, true},
        {"utf16le without bom", Utf16(text, false, false), TextEncoding::Utf16Le, true},
        {"utf16be", Utf16(text, true, true), TextEncoding::Utf16Be, true},
        {"utf16be without bom", Utf16(text, true, false), TextEncoding::Utf16Be, true},
        {"utf8 with bom", "\xEF\xBB\xBF" + text, TextEncoding::Utf8Bom, true},
        {"utf8", text, TextEncoding::Utf8, true},
        {"a file of zeros", std::string(4096, '\0'), TextEncoding::Utf8, false},
        {"utf32le", utf32le, TextEncoding::Utf16Le, false},
        {"utf32le without bom", utf32le.substr(4), TextEncoding::Utf16Le, false},
        {"utf32be without bom", "\0\0\0["s + "\0\0\0S\0\0\0]\0\0\0\n"s, TextEncoding::Utf16Be, false},
        {"utf16le with a zeroed tail", Utf16(text, false, true) + std::string(64, '\0'),
         TextEncoding::Utf16Le, false},
        {"utf8 with bom and zeros", "\xEF\xBB\xBF" + text + std::string(8, '\0'), TextEncoding::Utf8Bom,
         false},
        // Found by fuzzing: UTF-16 by its characters, with one NUL character in 25.
        {"utf16le without bom, a NUL in 25",
         Utf16("\n\n", false, false) + "\x8D\x0A"s + Utf16("\n\n", false, false) + "\0\0"s +
             Utf16("\n\n\x8D\n\n\n\n\x8D\n\n\n\n\n\x8D\n\n\n\n\x8D", false, false),
         TextEncoding::Utf16Le, false},
    };
    for (const Case& c : cases) {
        const ProfileText doc = ProfileText::Parse(c.bytes);
        EXPECT_EQ(doc.Encoding(), c.encoding) << c.what;
        EXPECT_EQ(doc.Decodable(), c.decodable) << c.what;
        // Without a readable text there is no value to expect, but the edit below is made for all
        // rows.
        if (c.decodable) {
            EXPECT_EQ(doc.Get("sensor", "acqway"), "2") << c.what;
        }
        // What an edit adds never changes what the text reads as.
        ProfileText edited = doc;
        edited.Set("SENSOR", "LastSensorType", "1");
        const ProfileText again = ProfileText::Parse(edited.Bytes());
        // Holds for the undecodable rows too: at this level an edit is accepted, and the added key
        // can be found again.
        EXPECT_EQ(again.Encoding(), c.encoding) << c.what;
        EXPECT_EQ(again.Get("SENSOR", "LastSensorType"), "1") << c.what;
    }
}

TEST(ProfileText, SectionListsFirstOfDuplicateKeysInOrder) {
    // B=3 repeats b in another case and is left out, and so is the line without an equals sign.
    // The order is that of the file, b before a.
    const auto doc = ProfileText::Parse("[S]\nb=1\na=2\nB=3\njunk\n[T]\nc=4\n");
    const ProfileText::KeyValues expected{{"b", "1"}, {"a", "2"}};
    EXPECT_EQ(doc.Section("s"), expected);
    EXPECT_TRUE(doc.Section("missing").empty());
}

TEST(ProfileText, GarbageNeverCrashesAndEditsKeepIt) {
    // The fixed seed gives the same 200 texts on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        std::string bytes(static_cast<std::size_t>(rng() % 400), '\0');
        for (char& c : bytes) c = static_cast<char>(rng());
        // Every third text gets a UTF-16 mark, so that random bytes also reach the decoding of
        // 16-bit text, including texts of odd length.
        if (round % 3 == 0) bytes.insert(0, "\xFF\xFE");
        auto doc = ProfileText::Parse(bytes);
        const std::string before = doc.Bytes();
        doc.Set("SENSOR", "AcqWay", "3");
        EXPECT_EQ(doc.Get("SENSOR", "AcqWay"), "3");
        // Finding the key in the edited object is not enough; it must also be found in the bytes
        // that would be written, whatever garbage surrounds it.
        const auto again = ProfileText::Parse(doc.Bytes());
        EXPECT_EQ(again.Get("SENSOR", "AcqWay"), "3");
    }
}

TEST(ProfileText, ReplacingAKeyChangesOnlyItsLine) {
    auto doc = ProfileText::Parse("; note\r\n[A]\r\nx = 1\r\nk=old\r\nweird line\r\n\r\n[B]\r\nk=b\r\n");
    // Section and key are given in the other case. The line keeps the spelling of the file, "k",
    // and the k in [B] is left alone, as are the blanks in "x = 1".
    doc.Set("a", "K", "new");
    EXPECT_EQ(doc.Bytes(), "; note\r\n[A]\r\nx = 1\r\nk=new\r\nweird line\r\n\r\n[B]\r\nk=b\r\n");
}

TEST(ProfileText, NewKeyEndsItsSectionNewSectionEndsTheFileInTheFilesLineEnds) {
    // The last line has no line end, and a blank line separates the sections. The new z goes
    // before that blank line, next to x, and y=2 first gets a line end so that [C] starts on its
    // own line.
    auto doc = ProfileText::Parse("[A]\nx=1\n\n[B]\ny=2");
    doc.Set("A", "z", "3");
    doc.Set("C", "w", "4");
    EXPECT_EQ(doc.Bytes(), "[A]\nx=1\nz=3\n\n[B]\ny=2\n[C]\nw=4\n");
}

TEST(ProfileText, NewDocumentIsUtf16WithCrLf) {
    // A document that was not parsed from bytes has no form to keep and starts as UTF-16 with a
    // mark and CR LF.
    ProfileText doc;
    doc.Set("S", "k", "v");
    EXPECT_EQ(doc.Bytes(), Utf16File("[S]\r\nk=v\r\n"));
}

TEST(ProfileText, EditsKeepTheEncoding) {
    auto bom = ProfileText::Parse("\xEF\xBB\xBF[S]\nk=1\n");
    // The value is passed in as UTF-8 and written the same way, behind the mark that was there.
    bom.Set("S", "k", "\xC3\xA9");
    EXPECT_EQ(bom.Bytes(), "\xEF\xBB\xBF[S]\nk=\xC3\xA9\n");

    auto wide = ProfileText::Parse(Utf16File("\r\n") + "Z"); // the new settings file, plus a stray byte
    // The odd byte at the end is half a character and is dropped, so the new section starts
    // cleanly after the empty first line.
    wide.Set("SENSOR", "AcqWay", "1");
    EXPECT_EQ(wide.Bytes(), Utf16File("\r\n[SENSOR]\r\nAcqWay=1\r\n"));
}

// New lines take the file's encoding, byte order and byte-order mark (or the lack of one).
TEST(ProfileText, EditsOfUtf16KeepTheByteOrderAndTheMark) {
    for (const bool bigEndian : {false, true}) {
        for (const bool bom : {false, true}) {
            auto doc = ProfileText::Parse(Utf16("[SENSOR]\r\nAcqWay=2\r\n", bigEndian, bom));
            // U+4E2D has two different non-zero bytes, so a wrong byte order in the written value
            // would show: 4E 2D in big-endian, 2D 4E in little-endian.
            doc.Set("SENSOR", "LastSensorType", "\xE4\xB8\xAD");
            doc.Set("TWAIN", "AcqWay", "1");
            std::string expected = Utf16("[SENSOR]\r\nAcqWay=2\r\nLastSensorType=", bigEndian, bom);
            expected += bigEndian ? "\x4E\x2D"s : "\x2D\x4E"s;
            // Built without a mark, because a mark belongs only at the start of the file and the
            // first piece has it already.
            expected += Utf16("\r\n[TWAIN]\r\nAcqWay=1\r\n", bigEndian, false);
            EXPECT_EQ(doc.Bytes(), expected) << bigEndian << bom;
        }
    }
}

// Found by fuzz_profile: UTF-16 without a mark whose ASCII characters an edit brings
// below half would read as another encoding; the write gives it its mark then.
TEST(ProfileText, AnEditThatWouldChangeTheEncodingOfUnmarkedUtf16AddsTheMark) {
    for (const bool bigEndian : {false, true}) {
        std::string cjk;
        // The text has 31 ASCII characters and 25 others, so ASCII is in the majority. Removing
        // the CommandLine line takes away 15 of them and leaves 16 against 25.
        for (int i = 0; i < 25; ++i) cjk += bigEndian ? "\x4E\x2D"s : "\x2D\x4E"s;
        const std::string text = Utf16("[MAW]\r\nCommandLine=x\r\n[T]\r\nK=", bigEndian, false) + cjk +
                                 Utf16("\r\n", bigEndian, false);
        auto doc = ProfileText::Parse(text);
        ASSERT_EQ(doc.Encoding(), bigEndian ? TextEncoding::Utf16Be : TextEncoding::Utf16Le);
        // The mark is added only when an edit needs it; writing a parsed text back unchanged must
        // give the same bytes.
        EXPECT_EQ(doc.Bytes(), text) << "unchanged, it keeps its form";
        ASSERT_TRUE(doc.Remove("MAW", "CommandLine"));
        const std::string written = doc.Bytes();
        EXPECT_EQ(written.substr(0, 2), bigEndian ? "\xFE\xFF"s : "\xFF\xFE"s);
        const auto again = ProfileText::Parse(written);
        EXPECT_EQ(again.Encoding(), doc.Encoding()) << bigEndian;
        // Compared with the edited document, so the 25 characters must survive writing and
        // parsing; read in another encoding they would come out differently.
        EXPECT_EQ(again.Get("T", "K"), doc.Get("T", "K")) << bigEndian;
        EXPECT_FALSE(again.Get("MAW", "CommandLine").has_value());
    }
}

TEST(ProfileText, ValueCannotAddLines) {
    auto doc = ProfileText::Parse("[MAW]\r\n");
    // CR and LF each become a blank, which is why two blanks stand where a line ended. Written as
    // they are, they would open a [SENSOR] section with a key of its own on the next read.
    doc.Set("MAW", "CommandLine", "a\r\n[SENSOR]\r\nImagesPath=/x");
    const auto again = ProfileText::Parse(doc.Bytes());
    EXPECT_EQ(again.Get("MAW", "CommandLine"), "a  [SENSOR]  ImagesPath=/x");
    EXPECT_EQ(again.Get("SENSOR", "ImagesPath"), std::nullopt);
}

TEST(ProfileText, RemoveDeletesEveryCopyInTheFirstSection) {
    auto doc = ProfileText::Parse("[S]\nk=1\nj=2\nK=3\n[S]\nk=4\n");
    // Both k=1 and K=3 go, since names ignore case. Had only the first copy been removed, the next
    // read would find the second. The later [S] section is not read and stays untouched.
    EXPECT_TRUE(doc.Remove("S", "k"));
    EXPECT_EQ(doc.Bytes(), "[S]\nj=2\n[S]\nk=4\n");
    // False means that nothing was removed, either because the key is missing or, in the next
    // call, because the section is.
    EXPECT_FALSE(doc.Remove("S", "absent"));
    EXPECT_FALSE(doc.Remove("T", "k"));
}

TEST(ProfileText, Utf8AndUtf16Convert) {
    // One character each of one, two, three and four bytes in UTF-8; the last one needs a
    // surrogate pair in UTF-16.
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(text)), text);
    EXPECT_EQ(Utf8ToUtf16("\xE2\x82\xAC"), u"\u20AC");
    // Half of a surrogate pair stands for no character and becomes U+FFFD.
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, static_cast<char16_t>(0xD800))), "\xEF\xBF\xBD");
    // Each of the two bytes is replaced on its own, so NUL cannot be smuggled in by its longer
    // spelling.
    EXPECT_EQ(Utf8ToUtf16("\xC0\x80"), u"\uFFFD\uFFFD"); // overlong form
}

} // namespace
} // namespace orvane::profile
