// Start-up: the uptime guard, the free-space rule and the program's early ends.
#include "platform/profile.h"
#include "program/cmdline_fixture.h"
#include "program/program_runner.h"
#include "program/startup.h"

#include <cstdint>

namespace orvane {
namespace {

using testing::CmdlineTest;

TEST(Uptime, LimitsAreExclusive) {
    struct Case {
        std::uint32_t ms;
        UptimeVerdict verdict;
    } cases[] = {
        {0, UptimeVerdict::Fine},           {2678400000u, UptimeVerdict::Fine}, // exactly 31 days
        {2678400001u, UptimeVerdict::Warn}, {3888000000u, UptimeVerdict::Warn}, // exactly 45 days
        {3888000001u, UptimeVerdict::Stop}, {UINT32_MAX, UptimeVerdict::Stop},
    };
    for (const Case& c : cases) EXPECT_EQ(JudgeUptime(c.ms), c.verdict) << c.ms;
}

class StartupTest : public CmdlineTest {
protected:
    void SetUp() override {
        CmdlineTest::SetUp();
        std::filesystem::copy_file(std::filesystem::path(ORVANE_SOURCE_DIR) / "resources" / "Orvane.TXT",
                                   root_ / "prog" / "Orvane.TXT");
    }
};

TEST_F(StartupTest, UptimeMessages) {
    EXPECT_TRUE(CheckUptime(1000));
    EXPECT_TRUE(notifier_.shown.empty());

    EXPECT_TRUE(CheckUptime(3000000000u));
    ASSERT_EQ(notifier_.shown.size(), 1u);
    EXPECT_EQ(notifier_.shown[0].title, "Orvane");
    EXPECT_EQ(notifier_.shown[0].text,
              "The system has been running for more than 31 days.\nPlease restart the "
              "computer soon.");
    EXPECT_EQ(notifier_.shown[0].icon, NotifyIcon::Information);

    EXPECT_FALSE(CheckUptime(4000000000u));
    ASSERT_EQ(notifier_.shown.size(), 2u);
    EXPECT_EQ(notifier_.shown[1].title, "Orvane");
    EXPECT_EQ(notifier_.shown[1].text.substr(0, 50), "The system has been running for more than 45 days.");
    EXPECT_EQ(notifier_.shown[1].icon, NotifyIcon::Error);
}

TEST(FreeSpace, OnePercentOfTheVolume) {
    struct Case {
        std::uint64_t free, total;
        bool enough;
    } cases[] = {
        {100, 10000, true},
        {99, 10000, false},
        {0, 99, true},
        {0, 100, false},
        {0, 0, true},
        {UINT64_MAX, UINT64_MAX, true},
        {UINT64_MAX / 100 - 1, UINT64_MAX, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EnoughFreeSpace(c.free, c.total), c.enough) << c.free << "/" << c.total;
}

TEST(FreeSpace, QueryOfAFolder) {
    testing::TempDir dir;
    std::string error;
    EXPECT_NE(CheckFreeSpace(dir.path().string(), &error), FreeSpaceVerdict::Unknown);
    EXPECT_EQ(CheckFreeSpace((dir.path() / "missing" / "x").string(), &error), FreeSpaceVerdict::Unknown);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(CheckFreeSpace("", &error), FreeSpaceVerdict::Unknown);
}

// Without any display the window cannot run: the checks before it have run all the same.
const testing::EnvChanges kNoDisplay = {{"QT_QPA_PLATFORM", std::nullopt}};

TEST(ProgramStart, WithoutADisplayEndsAfterTheChecksAndLeavesTheWriteTestFile) {
    testing::TempDir dir;
    const auto result =
        testing::RunInWorld(dir.path(), testing::OrvaneProgram(), {"/patient", "A B"}, kNoDisplay);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("Orvane: no display"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("/headless"), std::string::npos) << result.err;
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "docs" / "Orvane" / "test.fil"));
    EXPECT_EQ(testing::ReadFileBytes(orvane::testing::xdg::SettingsFile(dir.path())),
              std::string("\xFF\xFE\x0D\x00\x0A\x00", 6));
}

// The older layout under the local data folder is moved over at the start, before the
// settings are read (the orientation stored there counts), and the move is logged.
TEST(ProgramStart, AnOlderLayoutIsMovedOverOnceAndLogged) {
    namespace xdg = orvane::testing::xdg;
    testing::TempDir dir;
    const std::filesystem::path old = xdg::DataHome(dir.path());
    std::filesystem::create_directories(old / "Orvane");
    std::filesystem::create_directories(old / "Logs MAW");
    std::filesystem::create_directories(old / "FFC K2");
    testing::WriteFileBytes(old / "Orvane" / "Orvane.INI", "[SENSOR]\r\nAcqWay=2\r\n");
    testing::WriteFileBytes(old / "Logs MAW" / "LogDK2.Log", "20260101-000000;an old entry\n");
    testing::WriteFileBytes(old / "FFC K2" / "K2T1 1.FFC", "ffc");
    // "/way_left" is written over the stored 2 only after the move.
    auto result = testing::RunInWorld(dir.path(), testing::OrvaneProgram(), {"/way_left"}, kNoDisplay);
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_FALSE(std::filesystem::exists(old / "Orvane"));
    EXPECT_FALSE(std::filesystem::exists(old / "Logs MAW"));
    EXPECT_EQ(testing::ReadFileBytes(xdg::CalibrationFolder(dir.path()) / "K2T1 1.FFC"), "ffc");
    const std::string ini = testing::ReadFileBytes(xdg::SettingsFile(dir.path()));
    EXPECT_NE(ini.find("AcqWay=1"), std::string::npos) << ini;
    const std::string log = testing::ReadFileBytes(xdg::AppLog(dir.path()));
    EXPECT_EQ(log.rfind("20260101-000000;an old entry\n", 0), 0u) << log;
    EXPECT_NE(log.find(";folder layout: moved " + (old / "Logs MAW").string() + " to " +
                       xdg::AppLogFolder(dir.path()).string()),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(";folder layout: moved " + (old / "FFC K2").string()), std::string::npos) << log;

    // The next start finds nothing to move.
    result = testing::RunInWorld(dir.path(), testing::OrvaneProgram(), {"/close"}, kNoDisplay);
    EXPECT_EQ(result.exitCode, 0);
    const std::string after = testing::ReadFileBytes(xdg::AppLog(dir.path()));
    EXPECT_EQ(after.find("folder layout", log.size()), std::string::npos) << after;
}

TEST(ProgramStart, UnusableImageFolderEndsWithExitCode1) {
    testing::TempDir dir;
    // Neither the requested folder nor the documents folder can exist: both lie under a file.
    testing::WriteFileBytes(dir.path() / "blocker", "a file");
    const auto result = testing::RunInWorld(
        dir.path(), testing::OrvaneProgram(), {"/image_path", (dir.path() / "blocker" / "img").string()},
        {{"XDG_DOCUMENTS_DIR", (dir.path() / "blocker" / "docs").string()}});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err.find("no display"), std::string::npos) << result.err;
}

TEST(ProgramStart, OrientationSwitchIsWrittenAndCloseWithoutInstanceEnds) {
    testing::TempDir dir;
    auto result = testing::RunInWorld(dir.path(), testing::OrvaneProgram(), {"/way_right"}, kNoDisplay);
    EXPECT_EQ(result.exitCode, 2);
    const std::string ini = testing::ReadFileBytes(orvane::testing::xdg::SettingsFile(dir.path()));
    EXPECT_NE(ini.find(std::string("A\0c\0q\0W\0a\0y\0=\0\x33\0", 16)), std::string::npos);

    // "/close" with nothing running: nothing shown, no image folder check, the end.
    testing::TempDir other;
    result = testing::RunInWorld(other.path(), testing::OrvaneProgram(), {"/close"}, kNoDisplay);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_FALSE(std::filesystem::exists(other.path() / "docs" / "Orvane" / "test.fil"));
}

// A folder whose path holds "simulator" is a folder: with a real sensor on the (emulated)
// USB bus, a headless run publishes that sensor's image, not a simulated one.
TEST(ProgramStart, AFolderNamedLikeASwitchIsOnlyAFolder) {
    const std::filesystem::path tool = std::filesystem::path(ORVANE_BIN_DIR) / "orvane-usbfs-sensor";
    if (!std::filesystem::exists(tool)) GTEST_SKIP() << "built without the emulated USB bus";
    testing::TempDir dir;
    const std::filesystem::path images = dir.path() / "x" / "simulator" / "p";
    std::filesystem::create_directories(images);
    const auto result = testing::RunInWorld(dir.path(), tool,
                                            {"--serial", "100777", "--exposure-delay", "300", "--",
                                             testing::OrvaneProgram().string(), "/headless:1", "/image_path",
                                             images.string(), "/patient", "Jane Roe"},
                                            kNoDisplay);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::filesystem::path> descriptors;
    for (const auto& entry : std::filesystem::directory_iterator(images))
        if (entry.path().extension() == ".NFO") descriptors.push_back(entry.path());
    ASSERT_EQ(descriptors.size(), 1u) << result.err;
    EXPECT_EQ(profile::ReadString(descriptors[0], "SENSOR", "Serial"), "100777");
    EXPECT_EQ(profile::ReadString(descriptors[0], "PATIENT", "Name"), "Jane Roe");
}

// A count that is no count is refused before anything is done.
TEST(ProgramStart, AHeadlessCountThatIsNoCountIsRefused) {
    for (const char* count :
         {"/headless:-5", "/headless:99999999999999999999", "/headless:0", "/headless:x"}) {
        testing::TempDir dir;
        const auto result = testing::RunInWorld(dir.path(), testing::OrvaneProgram(), {count, "/simulator"});
        EXPECT_EQ(result.exitCode, 2) << count;
        EXPECT_NE(result.err.find(std::string("\"") + count + "\" is no number of acquisitions"),
                  std::string::npos)
            << result.err;
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "docs" / "Orvane" / "test.fil")) << count;
    }
}

} // namespace
} // namespace orvane
