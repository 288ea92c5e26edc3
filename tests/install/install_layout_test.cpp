// `cmake --install` into a temporary prefix: the program folder, the driver package and
// the links in bin/, and the installed programs run from there.
#include "tools/process_runner.h"
#include "tools/unrar/rar4_writer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using orvane::testing::ProcessResult;
using orvane::testing::ReadWholeFile;
using orvane::testing::RunProcess;
using orvane::testing::TempFolder;
using orvane::testing::WriteWholeFile;

bool IsExecutable(const fs::path& p) {
    return fs::is_regular_file(p) && ::access(p.c_str(), X_OK) == 0;
}

// One installation for all tests of this program.
class InstallLayout : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        prefix_ = new TempFolder;
        const ProcessResult r = RunProcess(
            ORVANE_CMAKE_COMMAND, {"--install", ORVANE_BUILD_DIR, "--prefix", prefix_->path().string()});
        installExit_ = r.exitCode;
        installLog_ = r.out + r.err;
    }
    static void TearDownTestSuite() {
        delete prefix_;
        prefix_ = nullptr;
    }
    void SetUp() override { ASSERT_EQ(installExit_, 0) << installLog_; }

    static fs::path Prefix() { return prefix_->path(); }
    static fs::path ProgramFolder() { return Prefix() / ORVANE_INSTALL_DIR; }
    static fs::path DriverFolder() { return ProgramFolder() / "driver"; }
    static fs::path BinFolder() { return Prefix() / ORVANE_INSTALL_BINDIR; }

    static TempFolder* prefix_;
    static int installExit_;
    static std::string installLog_;
};

TempFolder* InstallLayout::prefix_ = nullptr;
int InstallLayout::installExit_ = -1;
std::string InstallLayout::installLog_;

TEST_F(InstallLayout, ProgramFolderHoldsTheProgramsThatAreBuilt) {
    std::vector<std::string> programs = {"UnRAR"};
    if (ORVANE_HAS_ORVANE) programs.push_back("Orvane");
    if (ORVANE_HAS_ORVANERBLD) programs.push_back("OrvaneRbld");
    for (const std::string& p : programs) EXPECT_TRUE(IsExecutable(ProgramFolder() / p)) << p;

    // Files kept beside the programs in the build tree are installed beside them too.
    const fs::path builtBin = fs::path(ORVANE_BUILD_DIR) / "bin";
    for (const auto& e : fs::directory_iterator(builtBin)) {
        const std::string name = e.path().filename().string();
        if (name == "Orvane.TXT" || (name.starts_with("DEMO_K2_") && name.ends_with(".RAW"))) {
            ASSERT_TRUE(fs::is_regular_file(ProgramFolder() / name)) << name;
            EXPECT_EQ(fs::file_size(ProgramFolder() / name), fs::file_size(e.path())) << name;
        }
    }
}

TEST_F(InstallLayout, DriverPackage) {
    EXPECT_TRUE(IsExecutable(DriverFolder() / "OrvaneDriverSetup"));
    EXPECT_TRUE(IsExecutable(DriverFolder() / "dpInst64.exe"));
    EXPECT_TRUE(IsExecutable(DriverFolder() / "dpInst32.exe"));
    EXPECT_EQ(ReadWholeFile(DriverFolder() / "70-orvane-sensor.rules"),
              ReadWholeFile(fs::path(ORVANE_SOURCE_DIR) / "packaging" / "70-orvane-sensor.rules"));
}

TEST_F(InstallLayout, BinLinksPointIntoTheProgramFolder) {
    std::vector<std::pair<std::string, fs::path>> links = {{"OrvaneDriverSetup", DriverFolder()}};
    if (ORVANE_HAS_ORVANE) links.emplace_back("Orvane", ProgramFolder());
    if (ORVANE_HAS_ORVANERBLD) links.emplace_back("OrvaneRbld", ProgramFolder());
    for (const auto& [name, folder] : links) {
        const fs::path link = BinFolder() / name;
        ASSERT_TRUE(fs::is_symlink(link)) << name;
        EXPECT_TRUE(fs::read_symlink(link).is_relative()) << fs::read_symlink(link);
        EXPECT_EQ(fs::canonical(link), fs::canonical(folder / name));
    }
}

TEST_F(InstallLayout, InstalledLauncherInstallsTheRuleThroughItsLink) {
    TempFolder work;
    fs::create_directories(work.path() / "tools");
    WriteWholeFile(work.path() / "tools" / "udevadm", "#!/bin/sh\necho \"$*\" >> \"${0%/*}/udevadm.log\"\n");
    fs::permissions(work.path() / "tools" / "udevadm", fs::perms::owner_all);
    const fs::path rules = work.path() / "rules.d";
    const ProcessResult r = RunProcess(BinFolder() / "OrvaneDriverSetup", {},
                                       {{"PATH", (work.path() / "tools").string() + ":/usr/bin:/bin"},
                                        {"ORVANE_UDEV_RULES_DIR", rules.string()},
                                        {"DISPLAY", std::nullopt},
                                        {"WAYLAND_DISPLAY", std::nullopt}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadWholeFile(rules / "70-orvane-sensor.rules"),
              ReadWholeFile(DriverFolder() / "70-orvane-sensor.rules"));
    EXPECT_EQ(ReadWholeFile(work.path() / "tools" / "udevadm.log"), "control --reload-rules\ntrigger\n");
}

TEST_F(InstallLayout, InstalledExtractorUnpacksACalibrationArchive) {
    TempFolder work;
    const std::vector<std::uint8_t> rar = orvane::rar4::MakeStoredRar4({{"K2T1 1234.FFC", {1, 2, 3, 4}}});
    const fs::path archive = work.path() / "K2T1 1234.FFC.RAR";
    WriteWholeFile(archive, std::string(rar.begin(), rar.end()));
    const fs::path folder = work.path() / "FFC K2";
    const ProcessResult r =
        RunProcess(ProgramFolder() / "UnRAR", {"e", "-y", archive.string(), "*.*", folder.string() + "/"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadWholeFile(folder / "K2T1 1234.FFC"), std::string("\x01\x02\x03\x04", 4));
}

} // namespace
