// The launcher as a process: copied into a temporary driver folder with small installer
// scripts under the names it looks for.
#include "driver_launcher/launcher.h"
#include "support/file_bytes.h"
#include "support/process_runner.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using orvane::driver_launcher::kFileNotFoundText;
using orvane::driver_launcher::SystemIs64Bit;
using namespace orvane::testing;

const fs::path kBuiltDriverFolder = fs::path(ORVANE_BIN_DIR) / "driver";

class DriverLauncherProcess : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(folder());
        fs::create_directories(fakeTools());
        fs::create_directories(elsewhere());
        fs::copy_file(kBuiltDriverFolder / "OrvaneDriverSetup", launcher());
        // A stand-in message box that records its arguments, one a line.
        Script(fakeTools() / "xmessage", "printf '%s\\n' \"$@\" > \"${0%/*}/box-args\"\n");
    }
    fs::path folder() const { return tmp.path() / "driver"; }
    fs::path launcher() const { return folder() / "OrvaneDriverSetup"; }
    fs::path fakeTools() const { return tmp.path() / "tools"; }
    fs::path elsewhere() const { return tmp.path() / "cwd"; }
    fs::path boxArgs() const { return fakeTools() / "box-args"; }
    static const char* Arch() { return SystemIs64Bit() ? "x64" : "x86"; }
    static const char* Own() { return SystemIs64Bit() ? "dpInst64.exe" : "dpInst32.exe"; }

    static void Script(const fs::path& p, const std::string& body, bool executable = true) {
        fs::create_directories(p.parent_path());
        WriteFileBytes(p, "#!/bin/sh\n" + body);
        fs::permissions(p,
                        executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
    }
    // An installer that records how it was started in <its path>.ran, then fails.
    static void Installer(const fs::path& p, bool executable = true) {
        Script(p,
               "{ echo \"args=$#\"; echo \"name=$0\"; echo \"pwd=$(pwd)\"; echo \"var=${ORVANE_TEST_VAR-}\"; "
               "} > "
               "\"$0.ran\"\nexit 5\n",
               executable);
    }
    ProcessResult Launch(std::vector<std::string> args = {}, bool desktop = false) {
        return RunProcess(launcher(), args,
                          {{"PATH", fakeTools().string()},
                           {"DISPLAY", desktop ? std::optional<std::string>(":0") : std::nullopt},
                           {"WAYLAND_DISPLAY", std::nullopt},
                           {"ORVANE_TEST_VAR", "inherited"}},
                          elsewhere());
    }

    TempDir tmp;
};

TEST_F(DriverLauncherProcess, StartsTheSubfolderInstallerWithoutArgumentsAndWaits) {
    const fs::path installer = folder() / Arch() / "dpInst.exe";
    Installer(installer);
    const ProcessResult r = Launch({"/q", "--extra", "x"});
    EXPECT_EQ(r.exitCode, 0); // the installer's own exit code 5 is not looked at
    EXPECT_EQ(r.err, "");
    ASSERT_TRUE(fs::exists(installer.string() + ".ran"));
    EXPECT_EQ(ReadFileBytes(installer.string() + ".ran"),
              "args=0\nname=" + installer.string() + "\npwd=" + elsewhere().string() + "\nvar=inherited\n");
}

TEST_F(DriverLauncherProcess, FirstNameWins) {
    const fs::path first = folder() / Own(), second = folder() / Arch() / "dpInst.exe",
                   third = folder() / Arch() / Own();
    for (const fs::path& p : {first, second, third}) Installer(p);
    EXPECT_EQ(Launch().exitCode, 0);
    EXPECT_TRUE(fs::exists(first.string() + ".ran"));
    EXPECT_FALSE(fs::exists(second.string() + ".ran"));
    EXPECT_FALSE(fs::exists(third.string() + ".ran"));
}

TEST_F(DriverLauncherProcess, NothingFoundNamesTheLastPath) {
    const std::string last = (folder() / Arch() / Own()).string();
    // The other bitness's installer does not count.
    Installer(folder() / (SystemIs64Bit() ? "dpInst32.exe" : "dpInst64.exe"));
    for (bool desktop : {false, true}) {
        fs::remove(boxArgs());
        const ProcessResult r = Launch({}, desktop);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, last + ": " + kFileNotFoundText + "\n");
        if (desktop) {
            EXPECT_EQ(ReadFileBytes(boxArgs()),
                      "-center\n-title\n" + last + "\n-buttons\nOK:0\n" + kFileNotFoundText + "\n");
        } else {
            EXPECT_FALSE(fs::exists(boxArgs()));
        }
    }
}

TEST_F(DriverLauncherProcess, InstallerThatCannotStartIsNotReported) {
    Installer(folder() / Own(), /*executable=*/false);
    Installer(folder() / Arch() / "dpInst.exe"); // present, but the first name is used
    const ProcessResult r = Launch({}, /*desktop=*/true);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fs::exists(boxArgs()));
    EXPECT_FALSE(fs::exists(folder() / Arch() / "dpInst.exe.ran"));
}

// The real driver package: the launcher beside the installer script and the rule
// installs the rule and reloads udev.
TEST_F(DriverLauncherProcess, InstallsTheUdevRule) {
    for (const auto& e : fs::directory_iterator(kBuiltDriverFolder))
        if (e.path().filename() != "OrvaneDriverSetup")
            fs::copy_file(e.path(), folder() / e.path().filename());
    Script(fakeTools() / "udevadm", "echo \"$*\" >> \"${0%/*}/udevadm.log\"\n");
    const fs::path rules = tmp.path() / "rules.d";
    const ProcessResult r =
        RunProcess(launcher(), {},
                   {{"PATH", fakeTools().string() + ":/usr/bin:/bin"}, {"ORVANE_UDEV_RULES_DIR", rules}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(rules / "70-orvane-sensor.rules"),
              ReadFileBytes(fs::path(ORVANE_SOURCE_DIR) / "packaging" / "70-orvane-sensor.rules"));
    EXPECT_EQ(ReadFileBytes(fakeTools() / "udevadm.log"), "control --reload-rules\ntrigger\n");
}

} // namespace
