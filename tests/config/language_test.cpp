/*
 * Follows a text from locale to screen: a locale selects a section name, the shared record holds
 * it, GetString looks the id up there and falls back to section 409, and FormatText fills in the
 * arguments. Small hand-written files and tables pin down the rules of each step. The shipped
 * Orvane.TXT is then read directly through the profile functions and compared across its
 * languages, so that a missing id, a changed conversion or a lost line break in one translation
 * fails a test instead of reaching a user.
 */
#include "config/format_text.h"
#include "config/language.h"

#include "app_fixture.h"
#include "platform/profile.h"

#include <cctype>
#include <cstring>
#include <map>
#include <random>

namespace orvane {
namespace {

using testing::AppTest;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

// The conversion letters of a printf format, integer conversions as 'i'.
std::string Conversions(const std::string& format) {
    // Reduces a format to the argument kinds it consumes, in order: "%02X of %s" gives "is". Two
    // texts with equal results can be called with the same argument list.
    std::string found;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        ++i;
        while (i < format.size() && std::strchr("-+ #0123456789.", format[i]) != nullptr) ++i;
        // For "%%" the index now stands on the second percent sign, and the loop steps past it, so
        // it cannot start another conversion. A lone "%" at the end counts as nothing.
        if (i >= format.size() || format[i] == '%') continue;
        // Integer letters are folded together, so a translation may print a number in hex where
        // English uses decimal.
        found += std::strchr("diuxX", format[i]) != nullptr ? 'i' : format[i];
    }
    return found;
}

struct SectionCase {
    std::uint32_t locale;
    const char* section;
};

// Each case pairs a numeric locale with the expected section name, which is the hexadecimal form
// of a language id without leading zeros.
class SectionRule : public ::testing::TestWithParam<SectionCase> {};

TEST_P(SectionRule, PrimaryLanguageAboveTheDefaultSubLanguage) {
    EXPECT_EQ(LanguageSectionFor(GetParam().locale), GetParam().section);
}

// The low ten bits are the primary language and 0x400 is added to them: 0x080C has primary 0x0C
// and gives 40C. 0x0804 and 0x0800 are the exceptions that keep their own value. Bits above the
// sixteenth are dropped, so 0x1040C also gives 40C.
INSTANTIATE_TEST_SUITE_P(Locales, SectionRule,
                         ::testing::Values(SectionCase{0x080C, "40C"}, SectionCase{0x0804, "804"},
                                           SectionCase{0x0C04, "404"}, SectionCase{0x0409, "409"},
                                           SectionCase{0x040C, "40C"}, SectionCase{0x0809, "409"},
                                           SectionCase{0x0C0A, "40A"}, SectionCase{0x0800, "800"},
                                           SectionCase{0x0801, "401"}, SectionCase{0x0404, "404"},
                                           SectionCase{0x1040C, "40C"}));

// The rule as written: each replacement repeated from the start until it no longer occurs.
std::string ReferenceUnescape(std::string text) {
    // The order matters: the double backslash comes last, so backslash, backslash, n first loses
    // its inner "\n" and becomes a backslash and a line feed.
    const std::pair<std::string, std::string> rules[] = {
        {"\\n", "\n"}, {"\\r", "\r"}, {"\\t", "\t"}, {"\\\\", "\\"}};
    for (const auto& [from, to] : rules) {
        // Searching again from the start lets a result take part in the next match, so four
        // backslashes shrink to three, two and finally one. Each replacement shortens the text, so
        // the loop ends.
        for (std::size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
    }
    return text;
}

TEST(Unescape, EdgeCases) {
    EXPECT_EQ(UnescapeLanguageText("a\\\\nb"), "a\\\nb"); // backslash, backslash, n
    EXPECT_EQ(UnescapeLanguageText("\\\\\\\\"), "\\");    // four backslashes
    EXPECT_EQ(UnescapeLanguageText("x\\ty\\r\\n"), "x\ty\r\n");
    EXPECT_EQ(UnescapeLanguageText("C:\\\\data\\\\"), "C:\\data\\");
    // A single backslash with nothing after it matches no rule and stays.
    EXPECT_EQ(UnescapeLanguageText("trailing\\"), "trailing\\");
}

TEST(Unescape, SamePassResultAsRepeatedReplacement) {
    // The fixed seed gives the same 2000 texts on every run, so a failure can be repeated.
    std::mt19937 rng(3);
    // The backslash is listed twice so that runs of them, the hard case, come up often. The letter
    // x stands for a character that forms no escape.
    const char alphabet[] = {'\\', '\\', 'n', 'r', 't', 'x'};
    for (int round = 0; round < 2000; ++round) {
        // Lengths run from 0 to 15, so the empty text is covered too.
        std::string text(rng() % 16, ' ');
        for (char& c : text) c = alphabet[rng() % sizeof alphabet];
        EXPECT_EQ(UnescapeLanguageText(text), ReferenceUnescape(text)) << text;
    }
}

using Language = AppTest;

TEST_F(Language, FileBesideTheProgramAndFallbackTo409) {
    EXPECT_EQ(GetLanguageFilePath(), (prog_ / "Orvane.TXT").string());
    WriteFileBytes(prog_ / "Orvane.TXT", "[409]\n1=One\n2=Two\n4=Four\n[40C]\n1=Un\n4=\n");
    record().LanguageSection = "40C";
    EXPECT_EQ(GetString(1), "Un");
    EXPECT_EQ(GetString(2), "Two");  // only in 409
    EXPECT_EQ(GetString(4), "Four"); // empty in 40C
    // An id found in neither section yields an empty string, not an error.
    EXPECT_EQ(GetString(3), "");
    record().LanguageSection = "804"; // a language without section
    EXPECT_EQ(GetString(1), "One");
    EXPECT_EQ(ControlText(2), "Two");
    // Lookups follow the file: once it is gone, even a text that was just read comes back empty.
    std::filesystem::remove(prog_ / "Orvane.TXT");
    EXPECT_EQ(GetString(1), "");
}

// The languages the shipped file offers, English first.
constexpr const char* kShippedSections[] = {"409", "40C", "407", "40A", "410", "416"};

// Points at the file in the source tree, not at the copy the build places beside the programs.
std::filesystem::path ShippedFile() {
    return std::filesystem::path(ORVANE_SOURCE_DIR) / "resources" / "Orvane.TXT";
}

struct LocaleCase {
    const char* locale;
    const char* section;
};

// Combines the application fixture with a parameter, since each case needs both a changed
// environment and the shared record.
class LocaleChoice : public AppTest, public ::testing::WithParamInterface<LocaleCase> {};

// Every territory of a language reaches that language's section, and its texts are shown.
TEST_P(LocaleChoice, ReachesTheSectionAndItsTexts) {
    // LC_ALL and LC_MESSAGES outrank LANG, so both are removed to let the case's value decide.
    SetEnv("LC_ALL", nullptr);
    SetEnv("LC_MESSAGES", nullptr);
    SetEnv("LANG", GetParam().locale);
    // The section is worked out when a CMAParameters is created, so a new one is built after the
    // environment change and its result copied to the record that GetString uses.
    record().LanguageSection = CMAParameters().LanguageSection;
    EXPECT_EQ(record().LanguageSection, GetParam().section);
    for (int id : {2, 1006, 1101}) {
        const auto own = profile::ReadString(ShippedFile(), GetParam().section, std::to_string(id));
        ASSERT_TRUE(own.has_value()) << id;
        EXPECT_EQ(GetString(id), *own) << id;
        // Comparing with English catches a silent fallback to 409. The ids used here must
        // therefore have wording that differs from English in every language tested.
        EXPECT_NE(GetString(id), profile::ReadString(ShippedFile(), "409", std::to_string(id))) << id;
    }
}

INSTANTIATE_TEST_SUITE_P(Territories, LocaleChoice,
                         ::testing::Values(LocaleCase{"de_DE.UTF-8", "407"}, LocaleCase{"de_AT.UTF-8", "407"},
                                           LocaleCase{"de_CH.UTF-8", "407"}, LocaleCase{"de_LU", "407"},
                                           LocaleCase{"de", "407"}, LocaleCase{"es_ES.UTF-8", "40A"},
                                           LocaleCase{"es_MX.UTF-8", "40A"}, LocaleCase{"es_AR.UTF-8", "40A"},
                                           LocaleCase{"es_US.UTF-8", "40A"}, LocaleCase{"es_CR.UTF-8", "40A"},
                                           LocaleCase{"it_IT.UTF-8", "410"}, LocaleCase{"it_CH.UTF-8", "410"},
                                           LocaleCase{"pt_BR.UTF-8", "416"}, LocaleCase{"pt_PT.UTF-8", "416"},
                                           LocaleCase{"pt_AO", "416"}, LocaleCase{"fr_CA.UTF-8", "40C"}),
                         [](const ::testing::TestParamInfo<LocaleCase>& info) {
                             std::string name;
                             // Test names may not contain punctuation, so "de_DE.UTF-8" becomes
                             // "deDE". Everything from the dot on is dropped, so two cases that
                             // differ just in encoding would get the same name.
                             for (const char* c = info.param.locale; *c != '\0' && *c != '.'; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

TEST_F(Language, SectionFromTheLocaleAtCreation) {
    // A locale passed explicitly decides the section by itself; without one the environment is
    // consulted.
    EXPECT_EQ(CMAParameters(0x080C).LanguageSection, "40C");
    SetEnv("LC_ALL", "fr_BE.UTF-8");
    EXPECT_EQ(CMAParameters().LanguageSection, "40C");
    SetEnv("LC_ALL", "zh_HK.UTF-8");
    EXPECT_EQ(CMAParameters().LanguageSection, "404");
    // The plain "C" locale names no language and leads to English.
    SetEnv("LC_ALL", "C");
    EXPECT_EQ(CMAParameters().LanguageSection, "409");
}

// The shipped file: every text id in every language, formatted texts taking exactly
// the arguments their callers pass.
TEST(ShippedLanguageFile, HasEveryIdWithTheRightConversions) {
    const auto file = ShippedFile();
    std::vector<int> ids{1, 2, 800, 801, 802, 810, 811, 812, 813, 900, 901, 902, 903, 905, 906};
    for (int id = 950; id <= 953; ++id) ids.push_back(id);
    for (int id = 960; id <= 963; ++id) ids.push_back(id);
    for (int id = 1000; id <= 1008; ++id) ids.push_back(id);
    for (int id : {1100, 1101, 1103, 1104, 1105, 1107, 1108, 1110, 1111, 1113, 1114,  1116,  1120,  1121,
                   1122, 1123, 1125, 1127, 1129, 1131, 1132, 1133, 1134, 1140, 25200, 25201, 25202, 25203}) {
        ids.push_back(id);
    }
    // Ids not listed here must contain no conversion at all. For 902, "iiiiis" means five integers
    // followed by a string.
    const std::map<int, std::string> conversions{{810, "ss"},      {811, "s"}, {812, "ss"},
                                                 {900, "iiiisis"}, {901, "i"}, {902, "iiiiis"}};
    for (const char* section : kShippedSections) {
        for (int id : ids) {
            const auto text = profile::ReadString(file, section, std::to_string(id));
            // This has to stop the test on failure, because the value is dereferenced right below.
            ASSERT_TRUE(text.has_value()) << section << " " << id;
            // Text 1140 must exist but may be empty.
            if (id != 1140) {
                EXPECT_FALSE(text->empty()) << section << " " << id;
            }
            const std::string found = Conversions(*text);
            const auto expected = conversions.find(id);
            EXPECT_EQ(found, expected == conversions.end() ? "" : expected->second) << section << " " << id;
        }
    }
    // The build puts the same file beside the programs.
    EXPECT_EQ(ReadFileBytes(std::filesystem::path(ORVANE_BIN_DIR) / "Orvane.TXT"), ReadFileBytes(file));
}

// The English section is the reference: every other section has exactly its ids, a text
// wherever English has one, the same conversions in the same order, and the lines of
// the English text (one line of the dose balloon per value).
TEST(ShippedLanguageFile, EverySectionHasEveryEnglishId) {
    const profile::KeyValues english = profile::ReadSection(ShippedFile(), "409");
    // A lower bound on the count keeps a wrongly read, empty English section from making the loops
    // below pass without checking anything.
    ASSERT_GE(english.size(), 60u);
    for (const char* section : kShippedSections) {
        const profile::KeyValues texts = profile::ReadSection(ShippedFile(), section);
        // Putting the entries in a map makes repeated ids collapse into one. Equal counts plus
        // every English id being found then mean that both sections hold the same ids.
        std::map<std::string, std::string> byId(texts.begin(), texts.end());
        EXPECT_EQ(byId.size(), english.size()) << section; // no id the English section lacks
        for (const auto& [id, reference] : english) {
            const auto found = byId.find(id);
            ASSERT_NE(found, byId.end()) << section << " " << id;
            const std::string& text = found->second;
            EXPECT_EQ(text.empty(), reference.empty()) << section << " " << id;
            EXPECT_EQ(Conversions(text), Conversions(reference)) << section << " " << id;
            // Counts the two characters backslash and n, because the section is read raw and its
            // escapes are not yet turned into line feeds.
            const auto breaks = [](const std::string& t) {
                std::size_t n = 0;
                for (std::size_t at = 0; (at = t.find("\\n", at)) != std::string::npos; ++at) ++n;
                return n;
            };
            EXPECT_EQ(breaks(text), breaks(reference)) << section << " " << id;
        }
    }
}

// The file stays UTF-8 with a byte-order mark and LF line ends, like its first sections.
TEST(ShippedLanguageFile, KeepsItsEncoding) {
    const std::string bytes = ReadFileBytes(ShippedFile());
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(bytes.rfind("\xEF\xBB\xBF", 0), 0u);
    EXPECT_EQ(bytes.find('\r'), std::string::npos);
    // Looks behind the first mark for a second one, as would remain after joining two files that
    // each had their own.
    EXPECT_EQ(bytes.find("\xEF\xBB\xBF", 3), std::string::npos);
}

struct FormatCase {
    const char* format;
    std::vector<FormatArg> args;
    const char* expected;
};

class Format : public ::testing::TestWithParam<FormatCase> {};

TEST_P(Format, TakesOnlyTheGivenArguments) {
    EXPECT_EQ(FormatText(GetParam().format, GetParam().args), GetParam().expected) << GetParam().format;
}

// Arguments are converted to what the format asks for: -1 under %X is cut to 32 bits and gives
// FFFFFFFF, text under %d gives 0, and a number under %s is written out. A missing argument prints
// as nothing, and unsupported conversions such as %n are copied unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, Format,
    ::testing::Values(
        FormatCase{"%s and %s", {std::string("a"), std::string("b")}, "a and b"},
        FormatCase{" (%d%%)", {std::int64_t{36}}, " (36%)"},
        FormatCase{"%02X-%02X-%02.2X", {std::int64_t{10}, std::int64_t{255}, std::int64_t{0}}, "0A-FF-00"},
        FormatCase{"%01d.%02.2d", {std::int64_t{1}, std::int64_t{0}}, "1.00"},
        FormatCase{"%.2f", {0.63}, "0.63"}, FormatCase{"%X", {std::int64_t{-1}}, "FFFFFFFF"},
        FormatCase{"%s %s", {std::string("only")}, "only "}, FormatCase{"%d", {std::string("text")}, "0"},
        FormatCase{"%s", {std::int64_t{42}}, "42"}, FormatCase{"%S", {std::string("wide")}, "wide"},
        FormatCase{"%n%q", {std::int64_t{1}}, "%n%q"}, FormatCase{"100%", {}, "100%"},
        FormatCase{"%I64d|%ld|%hd", {std::int64_t{5}, std::int64_t{6}, std::int64_t{7}}, "5|6|7"}));

TEST(Format, HugeWidthIsCapped) {
    // The single digit is padded to 1024 characters, not to the requested 999999999, so a damaged
    // text cannot demand a huge allocation.
    EXPECT_EQ(FormatText("%999999999d", {std::int64_t{1}}).size(), 1024u);
}

} // namespace
} // namespace orvane
