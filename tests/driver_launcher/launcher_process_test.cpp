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
    // An installer that records how it was started in <its path>.ran, then ends with
    // `exitCode` (or kills itself when `exitCode` is negative).
    static void Installer(const fs::path& p, bool executable = true, int exitCode = 0) {
        const std::string end = exitCode < 0 ? "kill -KILL $$\n" : "exit " + std::to_string(exitCode) + "\n";
        Script(p,
               "{ echo \"args=$#\"; echo \"name=$0\"; echo \"pwd=$(pwd)\"; echo \"var=${ORVANE_TEST_VAR-}\"; "
               "} > "
               "\"$0.ran\"\n" +
                   end,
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
    const ProcessResult r = Launch({"/q", "--extra", "x", "--help=1", "-h"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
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

// An installer that did not install is reported (exit code 3, one line, a box on a
// desktop), whether it could not start, failed or was killed.
TEST_F(DriverLauncherProcess, InstallerThatDidNotInstallIsReported) {
    struct Case {
        bool executable;
        int exitCode;
        const char* says;
    };
    const Case cases[] = {
        {false, 0, "could not be started: Permission denied"},
        {true, 1, "could not install (exit code 1)"},
        {true, 5, "could not install (exit code 5)"},
        {true, -1, "ended by signal 9"},
    };
    const fs::path installer = folder() / Own();
    Installer(folder() / Arch() / "dpInst.exe"); // present, but the first name is used
    for (const Case& c : cases) {
        for (bool desktop : {false, true}) {
            fs::remove(installer);
            fs::remove(boxArgs());
            Installer(installer, c.executable, c.exitCode);
            const ProcessResult r = Launch({}, desktop);
            EXPECT_EQ(r.exitCode, 3) << c.says;
            EXPECT_NE(r.err.find(installer.string() + ": "), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            EXPECT_EQ(fs::exists(boxArgs()), desktop) << c.says;
        }
    }
    EXPECT_FALSE(fs::exists(folder() / Arch() / "dpInst.exe.ran"));
}

// --help and --version, as whole arguments anywhere on the line, print and install nothing.
TEST_F(DriverLauncherProcess, HelpAndVersionInstallNothing) {
    const fs::path installer = folder() / Own();
    Installer(installer);
    struct Case {
        std::vector<std::string> args;
        const char* starts;
    };
    const Case cases[] = {
        {{"--help"}, "Usage: OrvaneDriverSetup [--help | --version]\n"},
        {{"/q", "--help", "--version"}, "Usage: OrvaneDriverSetup"},
        {{"--version"}, "OrvaneDriverSetup " ORVANE_PROJECT_VERSION "\n"},
        {{"x", "--version", "--help"}, "OrvaneDriverSetup " ORVANE_PROJECT_VERSION "\n"},
    };
    for (const Case& c : cases) {
        const ProcessResult r = Launch(c.args);
        EXPECT_EQ(r.exitCode, 0) << c.starts;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(r.out.starts_with(c.starts)) << r.out;
        EXPECT_FALSE(fs::exists(installer.string() + ".ran")) << c.starts;
    }
    const std::string usage = Launch({"--help"}).out;
    for (const char* code : {"  0  ", "  2  ", "  3  "})
        EXPECT_NE(usage.find(code), std::string::npos) << code << " in\n" << usage;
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

// A normal user's run of the real driver package: the installer refuses, and the launcher
// says that nothing was installed. PATH holds only a stand-in "id" that answers a user id
// other than root (and none of the tools that could write a rule).
TEST_F(DriverLauncherProcess, NormalUserRunFails) {
    for (const auto& e : fs::directory_iterator(kBuiltDriverFolder))
        if (e.path().filename() != "OrvaneDriverSetup")
            fs::copy_file(e.path(), folder() / e.path().filename());
    Script(fakeTools() / "id", "echo 1000\n");
    const ProcessResult r =
        RunProcess(launcher(), {}, {{"PATH", fakeTools().string()}, {"ORVANE_UDEV_RULES_DIR", std::nullopt}});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_NE(r.err.find("must be run as root"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("could not install (exit code 1)"), std::string::npos) << r.err;
}

} // namespace
