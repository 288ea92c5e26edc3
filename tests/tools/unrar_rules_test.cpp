/*
 * Pins down the rules of the unrar tool as plain function calls, with no archive opened. A command
 * line is split into archive, masks and folder, masks then decide which entries are taken, and an
 * entry's path is cut down to the bare file name. Parsing hands back an optional plus an error
 * text, so accepted and refused forms are checked in separate tables.
 */
#include "tools/unrar/extract.h"

#include <gtest/gtest.h>

namespace {

using namespace orvane::unrar;

TEST(UnrarCommandLine, AcceptedForms) {
    struct Case {
        std::vector<std::string> args;
        std::string archive;
        std::vector<std::string> masks;
        std::string folder;
    };
    // A trailing slash makes the last argument the folder: "out/" is one, while "*.txt" stays a
    // mask. Without masks "*" is filled in, without a folder ".". After "--" a leading dash no
    // longer means a switch, so "-odd.rar" is the archive.
    const Case cases[] = {
        {{"e", "-y", "/c/FFC K2/S1.FFC.RAR", "*.*", "/c/FFC K2/"},
         "/c/FFC K2/S1.FFC.RAR",
         {"*.*"},
         "/c/FFC K2/"},
        {{"e", "a.rar"}, "a.rar", {"*"}, "."},
        {{"E", "-y", "-o+", "a.rar", "*.FFC", "*.txt"}, "a.rar", {"*.FFC", "*.txt"}, "."},
        {{"e", "--", "-odd.rar", "out/"}, "-odd.rar", {"*"}, "out/"},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto cmd = ParseCommandLine(c.args, error);
        ASSERT_TRUE(cmd.has_value()) << c.args.size() << " " << error;
        EXPECT_EQ(cmd->archive.string(), c.archive);
        EXPECT_EQ(cmd->masks, c.masks);
        EXPECT_EQ(cmd->folder.string(), c.folder);
    }
}

TEST(UnrarCommandLine, RejectedForms) {
    const std::vector<std::vector<std::string>> cases = {
        {}, {"x", "a.rar"}, {"e"}, {"e", "-y"}, {"e", "-q", "a.rar"}, {"e", ""}, {"e", "a.rar", "", "out/"}};
    for (const auto& args : cases) {
        std::string error;
        EXPECT_FALSE(ParseCommandLine(args, error).has_value()) << args.size();
        EXPECT_NE(error, "");
    }
}

TEST(UnrarMask, WindowsWildcards) {
    struct Case {
        const char* name;
        const char* mask;
        bool match;
    };
    // "*.*" also takes names without a dot, and "abc.*" takes plain "abc". A "?" needs exactly one
    // character, case is ignored, and the mask has to cover the whole name: "A.FFC.RAR" fails
    // "*.FFC".
    const Case cases[] = {
        {"CALIB.FFC", "*.*", true},   {"README", "*.*", true},       {".hidden", "*.*", true},
        {"calib.ffc", "*.FFC", true}, {"A.FFC.RAR", "*.FFC", false}, {"x.txt", "*.FFC", false},
        {"abc", "a?c", true},         {"ac", "a?c", false},          {"abcd", "a?c", false},
        {"abc", "abc.*", true},       {"abc.d", "abc.*", true},      {"abd", "abc.*", false},
        {"aXbYc", "a*b*c", true},     {"aXbY", "a*b*c", false},      {"anything", "*", true},
        {"S1.FFC", "S1.FFC", true},   {"S1.FFC", "s1.ffc", true},    {"S1.FFC", "S2.FFC", false},
    };
    for (const Case& c : cases) EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << c.name << " ~ " << c.mask;
}

TEST(UnrarMask, FolderMasksMatchTheWholePath) {
    EXPECT_TRUE(EntrySelected("a/b/c.FFC", "c.FFC", "a/b/*.FFC"));
    EXPECT_TRUE(EntrySelected("a\\b\\c.FFC", "c.FFC", "a/b/*.FFC"));
    EXPECT_FALSE(EntrySelected("x/c.FFC", "c.FFC", "a/*.FFC"));
    EXPECT_TRUE(EntrySelected("x/c.FFC", "c.FFC", "*.FFC"));
}

TEST(UnrarNames, BaseNameOnlyAndRefusedNames) {
    struct Case {
        const char* path;
        const char* name; // nullptr: refused
    };
    // The name is what follows the last slash or backslash, so "../x" cannot lead out of the
    // folder and becomes "x". If that rest is empty, "." or "..", the entry is refused: "a/.."
    // leaves "..".
    const Case cases[] = {
        {"../x", "x"},      {"/abs/x", "x"},    {"a/b/c.FFC", "c.FFC"}, {"a\\b\\c.FFC", "c.FFC"},
        {"plain", "plain"}, {"..\\..\\y", "y"}, {"", nullptr},          {".", nullptr},
        {"..", nullptr},    {"a/..", nullptr},  {"dir/", nullptr},      {"a\\.", nullptr},
    };
    for (const Case& c : cases) {
        const auto name = EntryFileName(c.path);
        if (c.name) {
            ASSERT_TRUE(name.has_value()) << c.path;
            EXPECT_EQ(*name, c.name);
        } else {
            EXPECT_FALSE(name.has_value()) << c.path;
        }
    }
}

} // namespace
