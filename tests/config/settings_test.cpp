/*
 * Exercises the settings file from its creation to concurrent writing. The first access finds or
 * creates Orvane.INI and stores its path in the shared record, and from then on readers and
 * writers go to the file itself. Tests therefore prepare environment variables and existing files
 * before that first access. Typed readers, integer parsing and the window placement are all
 * checked on top of the same INI functions, partly by comparing the exact bytes written.
 */
#include "config/settings_keys.h"
#include "config/settings_store.h"
#include "config/window_placement.h"

#include "app_fixture.h"

#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane {
namespace {

using testing::AppTest;
using testing::ReadFileBytes;
using testing::Utf16File;
using testing::WriteFileBytes;

using SettingsStore = AppTest;

TEST_F(SettingsStore, FirstStartCreatesTheSixByteFileAndReadsDefaults) {
    const auto expected = home_ / ".config/Orvane/Orvane.INI";
    EXPECT_EQ(GetIniPath(), expected.string());
    // These are the UTF-16 little-endian mark and one CR LF pair. The explicit length is needed
    // because the literal contains zero bytes, at which a plain string construction would stop.
    EXPECT_EQ(ReadFileBytes(expected), std::string("\xFF\xFE\x0D\x00\x0A\x00", 6));
    EXPECT_EQ(record().IniPath, expected.string());

    // Wrapping each reader in a function returning an integer lets flags and numbers share one
    // table; a flag reads as 0 or 1.
    struct Reader {
        const char* name;
        std::function<std::int32_t()> read;
        std::int32_t expected;
    };
    // These defaults apply while the file holds no keys. Most flags start off, so the ones
    // expected to be 1 deserve attention when a default changes.
    const std::vector<Reader> readers{
        {"AcqWay", settings::AcqWay, 0},
        {"AutoArm", settings::AutoArm, 1},
        {"AcqMode", settings::AcqMode, 1},
        {"AcqGamma", settings::AcqGamma, 0},
        {"AcqLuminosity", settings::AcqLuminosity, 0},
        {"AcqContrast", settings::AcqContrast, 0},
        {"AcqFilter", settings::AcqFilter, 0},
        {"AcqFilterLevel", settings::AcqFilterLevel, 0},
        {"ShowImagePreview", settings::ShowImagePreview, 0},
        {"ShowExpo", settings::ShowExpo, 0},
        {"HideNbExpo", settings::HideNbExpo, 0},
        {"AdjustFFC", settings::AdjustFFC, 1},
        {"AXO_K2INSIDE_SHOW_TOOLTIP", settings::AXO_K2INSIDE_SHOW_TOOLTIP, 1},
        {"AXO_K2INSIDE_THRESHOLD", settings::AXO_K2INSIDE_THRESHOLD, 3500},
        {"SubstractDark", settings::SubstractDark, 1},
        {"Substract5Dark", settings::Substract5Dark, 0},
        {"ApplyFFC", settings::ApplyFFC, 1},
        {"ApplyAverage5", settings::ApplyAverage5, 0},
        {"ApplyMedian3", settings::ApplyMedian3, 1},
        {"ApplyMedian5", settings::ApplyMedian5, 0},
        {"DontRotFlip", settings::DontRotFlip, 0},
        {"GetOnlyBlack", settings::GetOnlyBlack, 0},
        {"TestBugKAVRO2", settings::TestBugKAVRO2, 0},
        {"ConvertWith2p10000", settings::ConvertWith2p10000, 0},
        {"LogInfo", settings::LogInfo, 0},
        {"DemoMode", settings::DemoMode, 0},
        {"DemoModeK2Inside", settings::DemoModeK2Inside, 0},
        {"SensorVendorId", settings::SensorVendorId, 0x04B4},
        {"AcqMultiImages", settings::AcqMultiImages, 0},
    };
    for (const auto& r : readers) EXPECT_EQ(r.read(), r.expected) << r.name;
    EXPECT_EQ(settings::CommandLine(), "");
    // Every reader goes to the file: a flag written now is seen at once, any non-zero counts.
    WriteIniInt("SENSOR", "ApplyMedian3", 0);
    WriteIniInt("SENSOR", "LogInfo", 7);
    WriteIniInt("TWAIN", "AcqMultiImages", -1);
    EXPECT_FALSE(settings::ApplyMedian3());
    EXPECT_TRUE(settings::LogInfo());
    EXPECT_TRUE(settings::AcqMultiImages());
    // The leading blank line is the one from the file's creation. A key for an existing section
    // joins that section, and a new section goes to the end.
    EXPECT_EQ(ReadFileBytes(expected),
              Utf16File("\r\n[SENSOR]\r\nApplyMedian3=0\r\nLogInfo=7\r\n[TWAIN]\r\nAcqMultiImages=-1\r\n"));
}

TEST_F(SettingsStore, SettingsFileBesideTheProgramIsMovedIntoTheDataFolder) {
    WriteFileBytes(prog_ / "Orvane.INI", Utf16File("[SENSOR]\r\nAcqWay=2\r\n"));
    EXPECT_EQ(GetIniPath(), (home_ / ".config/Orvane/Orvane.INI").string());
    // The file is moved, not copied, so one set of settings remains.
    EXPECT_FALSE(std::filesystem::exists(prog_ / "Orvane.INI"));
    EXPECT_EQ(settings::AcqWay(), 2);
}

TEST_F(SettingsStore, ExistingFileInTheDataFolderWinsOverOneBesideTheProgram) {
    // Both files must exist before the first settings access, since that access decides which one
    // is used.
    std::filesystem::create_directories(home_ / ".config/Orvane");
    // This file is plain bytes without a mark and with bare LF ends, and it must be readable as
    // well.
    WriteFileBytes(home_ / ".config/Orvane/Orvane.INI", "[SENSOR]\nAcqWay=3\n");
    WriteFileBytes(prog_ / "Orvane.INI", "[SENSOR]\nAcqWay=1\n");
    EXPECT_EQ(settings::AcqWay(), 3);
    EXPECT_TRUE(std::filesystem::exists(prog_ / "Orvane.INI"));
}

TEST_F(SettingsStore, XdgConfigHomeIsTheSettingsFolder) {
    SetEnv("XDG_CONFIG_HOME", (root_ / "xdg").c_str());
    EXPECT_EQ(GetIniPath(), (root_ / "xdg/Orvane/Orvane.INI").string());
    EXPECT_TRUE(std::filesystem::exists(root_ / "xdg/Orvane/Orvane.INI"));
}

TEST_F(SettingsStore, WithoutLocalDataFolderTheFileIsInTheCurrentFolder) {
    SetEnv("HOME", nullptr);
    const auto before = std::filesystem::current_path();
    // The path returned below is relative, so the current folder must stay the same until the last
    // read and is restored only afterwards.
    std::filesystem::current_path(root_);
    EXPECT_EQ(GetIniPath(), "Orvane.INI");
    EXPECT_TRUE(std::filesystem::exists(root_ / "Orvane.INI"));
    WriteIniInt("SENSOR", "AcqWay", 1);
    EXPECT_EQ(settings::AcqWay(), 1);
    std::filesystem::current_path(before);
}

struct IntCase {
    const char* stored;
    std::int32_t expected;
};

class IntegerRule : public AppTest, public ::testing::WithParamInterface<IntCase> {};

TEST_P(IntegerRule, ReadsSignAndLeadingDigits) {
    // The value is stored as text so that the integer reader meets the raw spelling, including
    // signs, blanks and quotes.
    WriteIniString("SENSOR", "AcqWay", GetParam().stored);
    EXPECT_EQ(settings::AcqWay(), GetParam().expected) << GetParam().stored;
}

TEST(ParseIniInt, TheRuleOnRawText) {
    EXPECT_EQ(ParseIniInt("-12x"), -12);
    EXPECT_EQ(ParseIniInt(" 1"), 0) << "blanks are trimmed by the reader, not here";
    // Values wrap at 32 bits instead of being clamped: 2147483648 is one above the maximum and
    // becomes the minimum.
    EXPECT_EQ(ParseIniInt("2147483648"), INT32_MIN);
}

// Parsing takes an optional sign and then digits up to the first other character, so "12abc" gives
// 12, "0x10" gives 0 and "- 5" gives 0. Surrounding blanks and quotes are removed before that.
// 4294967295 is 2^32 - 1 and wraps to -1.
INSTANTIATE_TEST_SUITE_P(Values, IntegerRule,
                         ::testing::Values(IntCase{"abc", 0}, IntCase{"-1", -1}, IntCase{"255", 255},
                                           IntCase{"+7", 7}, IntCase{"12abc", 12}, IntCase{"  42  ", 42},
                                           IntCase{"", 0}, IntCase{"-", 0}, IntCase{"- 5", 0},
                                           IntCase{"0x10", 0}, IntCase{"\"3\"", 3}, IntCase{"4294967295", -1},
                                           IntCase{"-2147483648", INT32_MIN}));

TEST_F(SettingsStore, AbsentKeysGiveTheDefaultAndStringsReadWhole) {
    EXPECT_EQ(ReadIniInt("SENSOR", "Nothing", -77), -77);
    EXPECT_EQ(ReadIniString("SENSOR", "Nothing", "dflt"), "dflt");
    // A long value must come back whole, without being cut at some buffer size.
    const std::string longText(5000, 'p');
    WriteIniString("SENSOR", "ImagesPath", longText);
    EXPECT_EQ(ReadIniString("SENSOR", "ImagesPath", ""), longText);
    WriteIniString("MAW", "CommandLine", "/patient Doe /close");
    EXPECT_EQ(settings::CommandLine(), "/patient Doe /close");
    // Writing nullopt deletes the key, which is why the next read returns its default. The value
    // in the other section must be untouched.
    WriteIniString("MAW", "CommandLine", std::nullopt);
    EXPECT_EQ(ReadIniString("MAW", "CommandLine", "gone"), "gone");
    EXPECT_EQ(ReadIniString("SENSOR", "ImagesPath", ""), longText);
}

TEST_F(SettingsStore, UnreadableOrGarbageFileGivesDefaults) {
    std::filesystem::create_directories(home_ / ".config/Orvane");
    // A UTF-16 mark is followed by bytes that are not valid text, and the length of 12 includes
    // the final zero byte.
    WriteFileBytes(home_ / ".config/Orvane/Orvane.INI", std::string("\xFF\xFE\x01\xD8garbage\0", 12));
    EXPECT_EQ(settings::AutoArm(), true);
    EXPECT_EQ(settings::AXO_K2INSIDE_THRESHOLD(), 3500);
    // Writing must still work on such a file, and the new key must be readable afterwards.
    WriteIniInt("SENSOR", "AcqWay", 2);
    EXPECT_EQ(settings::AcqWay(), 2);
}

TEST_F(SettingsStore, WindowPlacementRoundTripInKeyOrder) {
    // The fields follow the key order in the file, where the rectangle runs top, left, bottom,
    // right: 100, 200, 220, 644. Negative positions are ordinary values here.
    WindowPlacement p{44, 0, 1, -1, -1, -8, -30, 100, 200, 220, 644};
    WriteWindowPlacement(p);
    EXPECT_EQ(ReadWindowPlacement(), p);
    const std::string text = ReadFileBytes(GetIniPath());
    EXPECT_EQ(text,
              Utf16File("\r\n[WPlacement-CONTROL]\r\nlength=44\r\nflags=0\r\nshowCmd=1\r\n"
                        "ptMinPosition.x=-1\r\nptMinPosition.y=-1\r\nptMaxPosition.x=-8\r\n"
                        "ptMaxPosition.y=-30\r\nrcNormalPosition.top=100\r\nrcNormalPosition.left=200\r\n"
                        "rcNormalPosition.bottom=220\r\nrcNormalPosition.right=644\r\n"));
}

TEST_F(SettingsStore, WindowPlacementWithWrongLengthIsAbsent) {
    EXPECT_FALSE(ReadWindowPlacement().Present());
    // A length other than 44 makes the whole record count as absent, so the reader returns an
    // all-default placement and not a partly filled one.
    WindowPlacement p{40, 0, 1, 0, 0, 0, 0, 100, 200, 220, 644};
    WriteWindowPlacement(p);
    const WindowPlacement read = ReadWindowPlacement();
    EXPECT_EQ(read, WindowPlacement{});
    EXPECT_EQ(read.length, 0);
    // The other keys were stored all along; correcting the length alone makes them visible again.
    WriteIniInt("WPlacement-CONTROL", "length", 44);
    EXPECT_EQ(ReadWindowPlacement().rcNormalPositionRight, 644);
    EXPECT_FALSE(ReadWindowPlacement("OTHER").Present());
}

// A second instance hands its command line over while the first one writes its own
// keys: both processes' keys survive.
TEST_F(SettingsStore, SecondInstanceWritingAtTheSameTimeLosesNothing) {
    // Fetching the path before the fork creates the file and fills the cached path, so both
    // processes start from the same file.
    const std::string ini = GetIniPath();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child ends with _exit, so it does not return into the test runner or run the parent's
    // exit handlers.
    if (child == 0) {
        for (int i = 0; i < 100; ++i) {
            WriteIniString("MAW", "CommandLine", "/patient P" + std::to_string(i));
            // Both processes write to the SENSOR section, so an update based on an outdated copy
            // of the file would drop the other side's keys.
            WriteIniInt("SENSOR", "AcqWay", i % 4);
        }
        ::_exit(0);
    }
    for (int i = 0; i < 100; ++i) WriteIniInt("SENSOR", "Key" + std::to_string(i), i);
    int status = 0;
    // Waiting here ensures that the child's last write is done before anything is read back.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The default -1 is never written, so a lost key shows up as -1.
    for (int i = 0; i < 100; ++i) EXPECT_EQ(ReadIniInt("SENSOR", "Key" + std::to_string(i), -1), i);
    EXPECT_EQ(settings::CommandLine(), "/patient P99");
    // The child's last round has i = 99, which leaves P99 as command line and 99 % 4 = 3 here.
    EXPECT_EQ(settings::AcqWay(), 3);
}

} // namespace
} // namespace orvane
