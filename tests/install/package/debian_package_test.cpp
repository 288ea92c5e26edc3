// `cpack -G DEB` builds the orvane package with the installed layout under /usr, and the
// debug symbols of its programs apart in orvane-dbgsym; lintian finds no error and no
// warning that the package does not override with a reason, and the desktop files and
// AppStream metadata pass their validators.
#include "support/file_bytes.h"
#include "support/process_runner.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace orvane::testing;

// Looks only in the two system folders and not along PATH, so a tool installed elsewhere counts as
// missing.
std::optional<fs::path> Tool(const char* name) {
    for (const char* dir : {"/usr/bin", "/bin"})
        if (::access((fs::path(dir) / name).c_str(), X_OK) == 0) return fs::path(dir) / name;
    return std::nullopt;
}

fs::path RequireTool(const char* name, const char* package) {
    const auto tool = Tool(name);
    // ADD_FAILURE records the failure and goes on; an ASSERT could not be used in a function that
    // returns a value.
    if (!tool) ADD_FAILURE() << "'" << name << "' is missing: install the Debian package " << package;
    // The caller still gets a path, but one that cannot be run, so the step that needs the tool
    // fails too.
    return tool.value_or(fs::path("/nonexistent") / name);
}

// One package build for all tests of this program.
class DebianPackage : public ::testing::Test {
protected:
    // Building the package is slow, so it is done once. As the result is only stored here, SetUp
    // can report the log in each test.
    static void SetUpTestSuite() {
        out_ = new TempDir;
        // "-B" sends the packages to the temporary folder, so Files() finds those of this build
        // and no older ones.
        const ProcessResult r =
            RunProcess(ORVANE_CPACK_COMMAND,
                       {"-G", "DEB", "--config", std::string(ORVANE_BUILD_DIR) + "/CPackConfig.cmake", "-B",
                        out_->path().string()});
        cpackExit_ = r.exitCode;
        cpackLog_ = r.out + r.err;
    }
    static void TearDownTestSuite() {
        delete out_;
        out_ = nullptr;
    }
    void SetUp() override {
        // The package build calls these; a missing one is named with the package that brings it.
        for (const auto& [tool, package] :
             {std::pair{"dpkg-deb", "dpkg"}, std::pair{"file", "file"},
              std::pair{"dpkg-shlibdeps", "dpkg-dev"}, std::pair{"objcopy", "binutils"}})
            ASSERT_TRUE(Tool(tool)) << "'" << tool << "' is missing: install the Debian package " << package;
        // Comes after the tool check, so that a missing tool is reported by name and not only as a
        // failed build with a long log.
        ASSERT_EQ(cpackExit_, 0) << cpackLog_;
    }
    // Compares the whole extension, so ".deb" does not pick up the ".ddeb" with the debug symbols.
    static std::vector<fs::path> Files(const std::string& extension) {
        std::vector<fs::path> found;
        for (const auto& e : fs::directory_iterator(out_->path()))
            if (e.path().extension() == extension) found.push_back(e.path());
        return found;
    }
    static fs::path Deb() {
        const auto debs = Files(".deb");
        // Exactly one package is expected; with none or several the path is empty, which the tests
        // check before they use it.
        return debs.size() == 1 ? debs[0] : fs::path();
    }
    static fs::path DebugDeb() {
        const auto ddebs = Files(".ddeb");
        return ddebs.size() == 1 ? ddebs[0] : fs::path();
    }
    // Returns one line per entry in the manner of tar: mode, owner, size, date and path, with " ->
    // target" after a link. An empty path or a failed call shows as a failure here, and the test
    // goes on.
    static std::string Contents(const fs::path& deb) {
        const ProcessResult r = RunProcess(RequireTool("dpkg-deb", "dpkg"), {"-c", deb.string()});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out;
    }
    // The package unpacked into a temporary folder.
    static fs::path Unpacked() {
        // Unpacked at the first call and then shared by the tests that ask for it, so they must
        // only read it.
        static TempDir* folder = nullptr;
        if (!folder) {
            folder = new TempDir;
            const ProcessResult r =
                RunProcess(RequireTool("dpkg-deb", "dpkg"), {"-x", Deb().string(), folder->path().string()});
            EXPECT_EQ(r.exitCode, 0) << r.err;
        }
        return folder->path();
    }

    static TempDir* out_;
    static int cpackExit_;
    static std::string cpackLog_;
};

TempDir* DebianPackage::out_ = nullptr;
// Stays a failure until cpack has run and returned its own code.
int DebianPackage::cpackExit_ = -1;
std::string DebianPackage::cpackLog_;

TEST_F(DebianPackage, FieldsAndLayout) {
    ASSERT_FALSE(Deb().empty()) << cpackLog_;
    EXPECT_TRUE(Deb().filename().string().starts_with("orvane_")) << Deb();

    // With several fields named, dpkg-deb prints each as "Name: value", which the checks below
    // rely on.
    const ProcessResult fields = RunProcess(RequireTool("dpkg-deb", "dpkg"),
                                            {"-f", Deb().string(), "Package", "Depends", "Maintainer"});
    ASSERT_EQ(fields.exitCode, 0) << fields.err;
    EXPECT_NE(fields.out.find("Package: orvane"), std::string::npos) << fields.out;
    EXPECT_NE(fields.out.find("Maintainer: Orvane developers <orvane-dev@lists.orvane.org>"),
              std::string::npos)
        << fields.out;
    // Searches for part of the text, so a version after the name or a longer name such as
    // libarchive13t64 passes as well.
    for (const char* dep : {"libarchive13", "libusb-1.0-0", "fonts-liberation", "qt6-qpa-plugins"})
        EXPECT_NE(fields.out.find(dep), std::string::npos) << dep << " in " << fields.out;
    if (ORVANE_HAS_ORVANE) {
        EXPECT_NE(fields.out.find("libqt6core6"), std::string::npos) << fields.out;
    }

    // Paths in the listing begin with "./", the root of the installed system, so the expected ones
    // are written that way.
    const std::string contents = Contents(Deb());
    const std::string dir = std::string("./usr/") + ORVANE_INSTALL_DIR + "/";
    const std::string data = std::string("./usr/") + ORVANE_DATA_INSTALL_DIR + "/";
    // An entry with " -> " checks the link's target too. Targets are relative to the link's
    // folder: from usr/bin, "../" leads to usr.
    std::vector<std::string> expected = {
        dir + "UnRAR",
        dir + "driver/OrvaneDriverSetup",
        dir + "driver/dpInst64.exe",
        dir + "driver/dpInst32.exe",
        dir + "driver/70-orvane-sensor.rules",
        "./usr/bin/OrvaneDriverSetup -> ../" + std::string(ORVANE_INSTALL_DIR) + "/driver/OrvaneDriverSetup",
        "./usr/lib/udev/rules.d/70-orvane-sensor.rules",
        "./usr/share/doc/orvane/copyright",
        "./usr/share/doc/orvane/changelog.gz",
        "./usr/share/lintian/overrides/orvane",
        "./usr/share/man/man8/OrvaneDriverSetup.8.gz",
        data + "Orvane.TXT",
        dir + "Orvane.TXT -> ../../share/orvane/Orvane.TXT",
    };
    // The entries below belong to Orvane alone, so a build without it must not be asked for them.
    if (ORVANE_HAS_ORVANE) {
        expected.push_back("./usr/bin/Orvane -> ../" + std::string(ORVANE_INSTALL_DIR) + "/Orvane");
        expected.push_back("./usr/share/man/man1/Orvane.1.gz");
        expected.push_back("./usr/share/applications/org.orvane.Orvane.desktop");
        expected.push_back("./usr/share/metainfo/org.orvane.Orvane.metainfo.xml");
        // The 256x256 icon in this list is also the one that the desktop entry test looks up.
        for (const char* size : {"16x16", "22x22", "24x24", "32x32", "48x48", "64x64", "128x128", "256x256"})
            expected.push_back(std::string("./usr/share/icons/hicolor/") + size +
                               "/apps/org.orvane.Orvane.png");
    }
    if (ORVANE_HAS_ORVANERBLD) {
        expected.push_back(dir + "OrvaneRbld");
        for (const char* module : {"orvane-rbld-run.so", "orvane-rbld-windows.so", "orvane-rbld-dicom.so"})
            expected.push_back(dir + module);
        expected.push_back("./usr/share/man/man1/OrvaneRbld.1.gz");
    }
    // Looks for each path within the text, so the columns before it, such as owner and date, do
    // not matter.
    for (const std::string& path : expected)
        EXPECT_NE(contents.find(path), std::string::npos) << path << " in\n" << contents;
    // Nothing of ours in /etc but the SANE configuration, and no data in the program folder.
    std::istringstream lines(contents);
    for (std::string line; std::getline(lines, line);) {
        // The line for the folder etc/ itself is left out; what lies below it must be part of the
        // SANE configuration.
        if (line.find(" ./etc/") != std::string::npos && !line.ends_with(" ./etc/")) {
            EXPECT_NE(line.find("/etc/sane.d"), std::string::npos) << line;
        }
        if (line.find(dir + "DEMO_K2_") != std::string::npos) {
            // The first character of a line is the file type, and 'l' is a symbolic link: demo
            // data may appear beside the programs only as a link.
            EXPECT_EQ(line[0], 'l') << line;
        }
    }
}

// Every ELF file of the package is stripped, and its debug information is in the
// orvane-dbgsym package under the build id.
TEST_F(DebianPackage, ProgramsAreStrippedWithTheirSymbolsApart) {
    ASSERT_FALSE(DebugDeb().empty()) << cpackLog_;
    const fs::path file = RequireTool("file", "file");
    std::vector<std::string> elves;
    for (const auto& e : fs::recursive_directory_iterator(Unpacked())) {
        // is_regular_file follows links, so the second test is needed to keep a program from being
        // examined again through its link.
        if (!e.is_regular_file() || e.is_symlink()) continue;
        // The C locale keeps the output in English, as the searches for fixed words need.
        const ProcessResult r = RunProcess(file, {"-b", e.path().string()}, {{"LC_ALL", "C"}});
        if (r.out.find("ELF") == std::string::npos) continue;
        elves.push_back(e.path().string());
        // The comma matters: an unstripped file is reported as ", not stripped", which contains
        // "stripped" but not ", stripped".
        EXPECT_NE(r.out.find(", stripped"), std::string::npos) << e.path() << ": " << r.out;
        const ProcessResult notes =
            RunProcess(RequireTool("readelf", "binutils"), {"-n", e.path().string()}, {{"LC_ALL", "C"}});
        const std::size_t at = notes.out.find("Build ID: ");
        ASSERT_NE(at, std::string::npos) << e.path();
        // 10 is the length of "Build ID: "; the cut on the next line then ends the id at the first
        // space or line end.
        std::string id = notes.out.substr(at + 10);
        id = id.substr(0, id.find_first_of(" \n"));
        // The first two digits name the folder and the rest the file: an id of ab12cd lies at
        // ab/12cd.debug.
        const std::string debugFile =
            "./usr/lib/debug/.build-id/" + id.substr(0, 2) + "/" + id.substr(2) + ".debug";
        EXPECT_NE(Contents(DebugDeb()).find(debugFile), std::string::npos)
            << debugFile << " for " << e.path();
    }
    // Makes sure that the loop has met programs at all; with no ELF file found, its checks would
    // pass without testing anything.
    EXPECT_GE(elves.size(), 3U);
    const ProcessResult fields =
        RunProcess(RequireTool("dpkg-deb", "dpkg"), {"-f", DebugDeb().string(), "Package", "Depends"});
    EXPECT_NE(fields.out.find("Package: orvane-dbgsym"), std::string::npos) << fields.out;
    // The "=" ties the symbols to exactly this version, since debug information fits only the
    // binaries it was split from.
    EXPECT_NE(fields.out.find("Depends: orvane (= " ORVANE_PROJECT_VERSION ")"), std::string::npos)
        << fields.out;
}

TEST_F(DebianPackage, LintianFindsNoErrorAndNoWarningLeft) {
    const fs::path lintian = RequireTool("lintian", "lintian");
    ASSERT_FALSE(Deb().empty());
    // An empty home keeps a personal lintian configuration from changing the result.
    TempDir home;
    // "--fail-on" turns errors and warnings into a failing exit code. "--show-overrides" also
    // prints the overridden ones, which begin with "O: " and so pass the loop below.
    const ProcessResult r = RunProcess(lintian,
                                       {"--fail-on", "error,warning", "--display-level", ">=warning",
                                        "--show-overrides", Deb().string(), DebugDeb().string()},
                                       {{"HOME", home.path().string()}, {"LC_ALL", "C.UTF-8"}});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        EXPECT_FALSE(line.starts_with("E: ") || line.starts_with("W: ")) << line;
}

TEST_F(DebianPackage, DesktopEntriesAndMetadataValidate) {
    if (!ORVANE_HAS_ORVANE) GTEST_SKIP() << "Orvane is not part of this build";
    // Works on the unpacked files, since the validators need real files and not the listing.
    const fs::path share = Unpacked() / "usr" / "share";
    for (const auto& e : fs::directory_iterator(share / "applications")) {
        const ProcessResult r =
            RunProcess(RequireTool("desktop-file-validate", "desktop-file-utils"), {e.path().string()});
        EXPECT_EQ(r.exitCode, 0) << e.path() << ": " << r.out << r.err;
        // The validator can print warnings or hints and still exit with 0, so any output at all
        // counts as a failure.
        EXPECT_EQ(r.out + r.err, "") << e.path();
        // The icon it names is in the package.
        const std::string entry = ReadFileBytes(e.path());
        // The leading line break ties the match to the start of a line, so a key that merely ends
        // in "Icon" is not taken.
        const std::size_t at = entry.find("\nIcon=");
        ASSERT_NE(at, std::string::npos) << e.path();
        // The value starts 6 characters after the match, the length of the line break and "Icon=",
        // and runs up to the next line break.
        const std::string icon = entry.substr(at + 6, entry.find('\n', at + 6) - at - 6);
        EXPECT_TRUE(fs::exists(share / "icons/hicolor/256x256/apps" / (icon + ".png"))) << icon;
    }
    for (const auto& e : fs::directory_iterator(share / "metainfo")) {
        TempDir home;
        // "--no-net" leaves out the checks that fetch addresses, so the result does not depend on
        // a network connection.
        const ProcessResult r =
            RunProcess(RequireTool("appstreamcli", "appstream"), {"validate", "--no-net", e.path().string()},
                       {{"HOME", home.path().string()}});
        EXPECT_EQ(r.exitCode, 0) << e.path() << ": " << r.out << r.err;
    }
}

} // namespace
