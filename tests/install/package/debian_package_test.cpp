// `cpack -G DEB` builds the orvane package with the installed layout under /usr.
#include "support/process_runner.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace orvane::testing;

std::optional<fs::path> Tool(const char* name) {
    for (const char* dir : {"/usr/bin", "/bin"})
        if (::access((fs::path(dir) / name).c_str(), X_OK) == 0) return fs::path(dir) / name;
    return std::nullopt;
}

TEST(DebianPackage, CpackBuildsThePackage) {
    // The package build calls these; a missing one is named with the package that brings it.
    for (const auto& [tool, package] :
         {std::pair{"dpkg-deb", "dpkg"}, std::pair{"file", "file"}, std::pair{"dpkg-shlibdeps", "dpkg-dev"}})
        ASSERT_TRUE(Tool(tool)) << "'" << tool << "' is missing: install the Debian package " << package;
    const auto dpkgDeb = Tool("dpkg-deb");
    TempDir out;
    const ProcessResult r = RunProcess(
        ORVANE_CPACK_COMMAND, {"-G", "DEB", "--config", std::string(ORVANE_BUILD_DIR) + "/CPackConfig.cmake",
                               "-B", out.path().string()});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    std::vector<fs::path> debs;
    for (const auto& e : fs::directory_iterator(out.path()))
        if (e.path().extension() == ".deb") debs.push_back(e.path());
    ASSERT_EQ(debs.size(), 1U) << r.out;
    EXPECT_TRUE(debs[0].filename().string().starts_with("orvane_")) << debs[0];

    const ProcessResult fields = RunProcess(*dpkgDeb, {"-f", debs[0].string(), "Package", "Depends"});
    ASSERT_EQ(fields.exitCode, 0) << fields.err;
    EXPECT_NE(fields.out.find("Package: orvane"), std::string::npos) << fields.out;
    for (const char* dep : {"libarchive13", "libusb-1.0-0", "fonts-liberation", "qt6-qpa-plugins"})
        EXPECT_NE(fields.out.find(dep), std::string::npos) << dep << " in " << fields.out;
    if (ORVANE_HAS_ORVANE) {
        for (const char* dep : {"libqt6core6"})
            EXPECT_NE(fields.out.find(dep), std::string::npos) << dep << " in " << fields.out;
    }

    const ProcessResult contents = RunProcess(*dpkgDeb, {"-c", debs[0].string()});
    ASSERT_EQ(contents.exitCode, 0) << contents.err;
    const std::string dir = std::string("./usr/") + ORVANE_INSTALL_DIR + "/";
    std::vector<std::string> expected = {dir + "UnRAR",
                                         dir + "driver/OrvaneDriverSetup",
                                         dir + "driver/dpInst64.exe",
                                         dir + "driver/dpInst32.exe",
                                         dir + "driver/70-orvane-sensor.rules",
                                         "./usr/bin/OrvaneDriverSetup -> ../" +
                                             std::string(ORVANE_INSTALL_DIR) + "/driver/OrvaneDriverSetup"};
    if (ORVANE_HAS_ORVANE)
        expected.push_back("./usr/bin/Orvane -> ../" + std::string(ORVANE_INSTALL_DIR) + "/Orvane");
    if (ORVANE_HAS_ORVANERBLD) expected.push_back(dir + "OrvaneRbld");
    for (const std::string& path : expected)
        EXPECT_NE(contents.out.find(path), std::string::npos) << path << " in\n" << contents.out;
}

} // namespace
