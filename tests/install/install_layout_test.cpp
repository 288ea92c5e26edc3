// `cmake --install` into a temporary prefix: the program folder, the data folder linked
// into it, the driver package, the links in bin/, the udev rule and the manual pages, and
// the installed programs run from there.
#include "output/descriptor.h"
#include "simulator/content/rar4_writer.h"
#include "support/file_bytes.h"
#include "support/process_runner.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace orvane::testing;

// is_regular_file follows links, so a link to a program passes too. access() asks for the user who
// runs the test, not for the mode bits alone.
bool IsExecutable(const fs::path& p) {
    return fs::is_regular_file(p) && ::access(p.c_str(), X_OK) == 0;
}

// One installation for all tests of this program.
class InstallLayout : public ::testing::Test {
protected:
    // Runs once before the first test. The exit code and log are only stored here; SetUp checks
    // them, so that each test reports a failed installation with its log.
    static void SetUpTestSuite() {
        prefix_ = new TempDir;
        const ProcessResult r = RunProcess(
            ORVANE_CMAKE_COMMAND, {"--install", ORVANE_BUILD_DIR, "--prefix", prefix_->path().string()});
        installExit_ = r.exitCode;
        installLog_ = r.out + r.err;
    }
    static void TearDownTestSuite() {
        // The prefix has to last until here, since the tests read and run files inside it.
        delete prefix_;
        prefix_ = nullptr;
    }
    // A fatal failure in SetUp keeps the test body from running, so no test looks at a
    // half-installed tree.
    void SetUp() override { ASSERT_EQ(installExit_, 0) << installLog_; }

    static fs::path Prefix() { return prefix_->path(); }
    // The install folders must be relative paths: joining an absolute one with "/" would drop the
    // prefix and lead to the real system.
    static fs::path ProgramFolder() { return Prefix() / ORVANE_INSTALL_DIR; }
    static fs::path DriverFolder() { return ProgramFolder() / "driver"; }
    static fs::path BinFolder() { return Prefix() / ORVANE_INSTALL_BINDIR; }
    static fs::path DataFolder() { return Prefix() / ORVANE_DATA_INSTALL_DIR; }

    static TempDir* prefix_;
    static int installExit_;
    static std::string installLog_;
};

TempDir* InstallLayout::prefix_ = nullptr;
// Starts as a failure, so SetUp cannot pass unless the installation has run and set it.
int InstallLayout::installExit_ = -1;
std::string InstallLayout::installLog_;

TEST_F(InstallLayout, ProgramFolderHoldsTheProgramsThatAreBuilt) {
    // UnRAR is expected in every build; the other two only when the build options say that they
    // were built.
    std::vector<std::string> programs = {"UnRAR"};
    if (ORVANE_HAS_ORVANE) programs.push_back("Orvane");
    if (ORVANE_HAS_ORVANERBLD) programs.push_back("OrvaneRbld");
    for (const std::string& p : programs) EXPECT_TRUE(IsExecutable(ProgramFolder() / p)) << p;
    // OrvaneRbld's modules, which it opens from its own folder.
    if (ORVANE_HAS_ORVANERBLD) {
        // symlink_status does not follow links, so each module must be a real file here and not a
        // link.
        for (const char* m : {"orvane-rbld-run.so", "orvane-rbld-windows.so", "orvane-rbld-dicom.so"})
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(ProgramFolder() / m))) << m;
    }

    // Files kept beside the programs in the build tree are installed in the data folder
    // and found beside the programs through a relative link.
    const fs::path builtBin = fs::path(ORVANE_BUILD_DIR) / "bin";
    int data = 0;
    // The build tree gives the list of data files, so one that is built but not installed makes
    // the test fail.
    for (const auto& e : fs::directory_iterator(builtBin)) {
        const std::string name = e.path().filename().string();
        if (name == "Orvane.TXT" || (name.starts_with("DEMO_K2_") && name.ends_with(".RAW"))) {
            ++data;
            ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(DataFolder() / name))) << name;
            // Compares the sizes only, not the contents.
            EXPECT_EQ(fs::file_size(DataFolder() / name), fs::file_size(e.path())) << name;
            const fs::path beside = ProgramFolder() / name;
            ASSERT_TRUE(fs::is_symlink(beside)) << name;
            // A relative target still works after the whole prefix is moved; an absolute one would
            // go on naming the temporary folder.
            EXPECT_TRUE(fs::read_symlink(beside).is_relative()) << fs::read_symlink(beside);
            // Both sides are resolved, because the temporary folder may itself lie behind a link.
            EXPECT_EQ(fs::canonical(beside), fs::canonical(DataFolder() / name)) << name;
        }
    }
    // Without this the loop could match no file at all and the test would still pass.
    EXPECT_GE(data, 1);
}

TEST_F(InstallLayout, UdevRuleAndManualPages) {
    EXPECT_EQ(ReadFileBytes(Prefix() / "lib/udev/rules.d/70-orvane-sensor.rules"),
              ReadFileBytes(fs::path(ORVANE_SOURCE_DIR) / "packaging" / "70-orvane-sensor.rules"));
    // These two pages come with every build; the pages of the programs are added only when the
    // programs are.
    std::vector<const char*> pages = {"man8/OrvaneDriverSetup.8.gz", "man5/sane-orvane.5.gz"};
    if (ORVANE_HAS_ORVANE) pages.push_back("man1/Orvane.1.gz");
    if (ORVANE_HAS_ORVANERBLD) pages.push_back("man1/OrvaneRbld.1.gz");
    for (const char* page : pages) {
        const std::string bytes = ReadFileBytes(Prefix() / "share/man" / page);
        ASSERT_GE(bytes.size(), 2U) << page;
        EXPECT_EQ(bytes.substr(0, 2), "\x1f\x8b") << page; // gzip
    }
}

// A headless acquisition of the installed program against the simulated sensor: it reads
// its files beside it (through the links) and hands the image to the installed OrvaneRbld.
TEST_F(InstallLayout, InstalledProgramAcquiresHeadless) {
    // Both are needed, because the acquisition started in Orvane is finished by OrvaneRbld.
    if (!ORVANE_HAS_ORVANE || !ORVANE_HAS_ORVANERBLD)
        GTEST_SKIP() << "Orvane and OrvaneRbld are not both built";
    TempDir work;
    const fs::path images = work.path() / "images";
    fs::create_directories(images);
    // HOME and the XDG folders point into the work folder, so that the run neither reads nor
    // changes the user's own settings and files. The two display variables get no value, so that
    // it cannot lean on a desktop session.
    const ProcessResult r =
        RunProcess(BinFolder() / "Orvane", {"/headless:1", "/simulator", "/image_path", images},
                   {{"HOME", (work.path() / "home").string()},
                    {"XDG_DATA_HOME", (work.path() / "data").string()},
                    {"XDG_CONFIG_HOME", (work.path() / "config").string()},
                    {"XDG_RUNTIME_DIR", (work.path() / "run").string()},
                    {"XDG_DOCUMENTS_DIR", (work.path() / "docs").string()},
                    {"DISPLAY", std::nullopt},
                    {"WAYLAND_DISPLAY", std::nullopt}});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    int published = 0;
    // Only the exact extension ".NFO" counts, so a descriptor left as ".NFOT" is not taken for a
    // published image.
    for (const auto& e : fs::directory_iterator(images))
        if (e.path().extension() == ".NFO") ++published;
    EXPECT_EQ(published, 1) << r.err;
    // Fails if the error output names the text file at all, even when the run succeeded.
    EXPECT_EQ(r.err.find("Orvane.TXT"), std::string::npos) << r.err;
}

TEST_F(InstallLayout, DriverPackage) {
    EXPECT_TRUE(IsExecutable(DriverFolder() / "OrvaneDriverSetup"));
    EXPECT_TRUE(IsExecutable(DriverFolder() / "dpInst64.exe"));
    EXPECT_TRUE(IsExecutable(DriverFolder() / "dpInst32.exe"));
    // The driver folder carries its own copy of the rule, which must equal the source just like
    // the one under lib/udev.
    EXPECT_EQ(ReadFileBytes(DriverFolder() / "70-orvane-sensor.rules"),
              ReadFileBytes(fs::path(ORVANE_SOURCE_DIR) / "packaging" / "70-orvane-sensor.rules"));
}

TEST_F(InstallLayout, BinLinksPointIntoTheProgramFolder) {
    // Pairs each link with the folder that holds the real program of the same name.
    std::vector<std::pair<std::string, fs::path>> links = {{"OrvaneDriverSetup", DriverFolder()}};
    if (ORVANE_HAS_ORVANE) links.emplace_back("Orvane", ProgramFolder());
    if (ORVANE_HAS_ORVANERBLD) links.emplace_back("OrvaneRbld", ProgramFolder());
    for (const auto& [name, folder] : links) {
        const fs::path link = BinFolder() / name;
        ASSERT_TRUE(fs::is_symlink(link)) << name;
        EXPECT_TRUE(fs::read_symlink(link).is_relative()) << fs::read_symlink(link);
        // canonical() fails on a dangling link, so this also shows that the target exists.
        EXPECT_EQ(fs::canonical(link), fs::canonical(folder / name));
    }
}

TEST_F(InstallLayout, InstalledLauncherInstallsTheRuleThroughItsLink) {
    TempDir work;
    fs::create_directories(work.path() / "tools");
    WriteFileBytes(work.path() / "tools" / "udevadm", "#!/bin/sh\necho \"$*\" >> \"${0%/*}/udevadm.log\"\n");
    // Without the execute permission the search through PATH would pass the script over.
    fs::permissions(work.path() / "tools" / "udevadm", fs::perms::owner_all);
    const fs::path rules = work.path() / "rules.d";
    const ProcessResult r = RunProcess(BinFolder() / "OrvaneDriverSetup", {},
                                       {{"PATH", (work.path() / "tools").string() + ":/usr/bin:/bin"},
                                        {"ORVANE_UDEV_RULES_DIR", rules.string()},
                                        {"DISPLAY", std::nullopt},
                                        {"WAYLAND_DISPLAY", std::nullopt}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The program is started through its link in bin/, yet the rule lies beside the real file, so
    // the link has to be resolved to find it.
    EXPECT_EQ(ReadFileBytes(rules / "70-orvane-sensor.rules"),
              ReadFileBytes(DriverFolder() / "70-orvane-sensor.rules"));
    // Compares the whole log, so there must be exactly these two calls and the reload must come
    // before the trigger.
    EXPECT_EQ(ReadFileBytes(work.path() / "tools" / "udevadm.log"), "control --reload-rules\ntrigger\n");
}

TEST_F(InstallLayout, InstalledExtractorUnpacksACalibrationArchive) {
    TempDir work;
    // One stored entry of four bytes, with a space in its name as in the folder and archive names,
    // so that arguments split at spaces would show.
    const std::vector<std::uint8_t> rar = orvane::rar4::MakeStoredRar4({{"K2T1 1234.FFC", {1, 2, 3, 4}}});
    const fs::path archive = work.path() / "K2T1 1234.FFC.RAR";
    WriteFileBytes(archive, std::string(rar.begin(), rar.end()));
    const fs::path folder = work.path() / "FFC K2";
    // "e" extracts without the stored paths, "-y" answers the questions, and the trailing slash
    // marks the last argument as the destination folder, which does not exist yet.
    const ProcessResult r =
        RunProcess(ProgramFolder() / "UnRAR", {"e", "-y", archive.string(), "*.*", folder.string() + "/"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(folder / "K2T1 1234.FFC"), std::string("\x01\x02\x03\x04", 4));
}

TEST_F(InstallLayout, InstalledReconstructionProgramPublishesAHandedOverAcquisition) {
    if (!ORVANE_HAS_ORVANERBLD) GTEST_SKIP() << "OrvaneRbld is not part of this build";
    TempDir work;
    const fs::path images = work.path() / "images";
    fs::create_directories(images);
    // A small working file (the program takes files above 10 KiB) and the descriptor
    // the hand-off writes for it.
    const int w = 128;
    const int h = 96;
    // Two bytes per sample: 128 * 96 * 2 = 24576 bytes, which is 24 KiB and so above the limit.
    std::string samples(std::size_t(w) * h * 2, '\0');
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The largest value is 127 * 90 + 95 * 40 = 15230, so the ramp never wraps in 16 bits.
            const std::uint16_t v = std::uint16_t(x * 90 + y * 40);
            std::memcpy(&samples[(std::size_t(y) * w + x) * 2], &v, 2);
        }
    const fs::path working = images / "LAS1A2B.TMP";
    WriteFileBytes(working, samples);
    WriteFileBytes(images / "LASTACQKII.RAW", samples);
    // Width and height must describe the samples written above, since the raw files carry no size
    // of their own.
    orvane::AcquisitionRecord record;
    record.serial = 150000;
    record.width = w;
    record.height = h;
    orvane::DescriptorContext context;
    context.sizeLetter = '2';
    const fs::path nfot = images / "LAS1A2B.NFOT";
    // An ASSERT, because without the descriptor the program would have nothing to work on.
    ASSERT_TRUE(orvane::WriteDescriptorFile(
        nfot, orvane::ComposeDescriptor(record, context, "", working.string(), false)));

    // "/N:" passes the descriptor's path. The offscreen platform lets Qt run without a display.
    const ProcessResult r =
        RunProcess(BinFolder() / "OrvaneRbld",
                   {"/rf", "/N:" + nfot.string(), "/F:0", "/V:0", "/L:0", "/C:0", "/G:100", "/Tx:0", "/Ty:0"},
                   {{"HOME", (work.path() / "home").string()},
                    {"XDG_DATA_HOME", (work.path() / "data").string()},
                    {"XDG_RUNTIME_DIR", std::nullopt},
                    {"QT_QPA_PLATFORM", "offscreen"},
                    {"DISPLAY", std::nullopt},
                    {"WAYLAND_DISPLAY", std::nullopt}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Published: the descriptor under ".NFO", the bitmap, the renamed raw file.
    EXPECT_FALSE(fs::exists(nfot));
    // The working file must be gone as well, not merely copied.
    EXPECT_FALSE(fs::exists(working));
    ASSERT_TRUE(fs::exists(images / "LAS1A2B.NFO"));
    EXPECT_EQ(ReadFileBytes(images / "LAS1A2B.raw").size(), samples.size());
    const std::string bmp = ReadFileBytes(images / "LAS1A2B.bmp");
    // 1078 is the 14-byte file header, the 40-byte info header and a palette of 256 entries of
    // four bytes. The check also guards the access to bmp[28] below.
    ASSERT_GE(bmp.size(), 1078u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    // One byte per pixel: 128 * 96 + 1078 = 13366. The width is a multiple of four, so the
    // bitmap's rows need no padding.
    EXPECT_EQ(bmp.size(), std::size_t(w) * h + 1078);
    EXPECT_EQ(bmp[28], 8); // bits per pixel
    // The completed descriptor names the bitmap (UTF-16LE text).
    const std::string nfo = ReadFileBytes(images / "LAS1A2B.NFO");
    std::string text;
    // Starts at 2 to pass over the byte order mark and keeps the low byte of each unit, which is
    // enough while the text is ASCII.
    for (std::size_t i = 2; i + 1 < nfo.size(); i += 2) text.push_back(nfo[i]);
    EXPECT_NE(text.find("File8=" + (images / "LAS1A2B.bmp").string() + "\r\n"), std::string::npos) << text;
}

} // namespace
