// The Linux driver package's installer script, run under its shipped names into a
// temporary rules folder.
#include "support/file_bytes.h"
#include "support/process_runner.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using namespace orvane::testing;

// Both folders are fixed at build time: the script under test is the built one, while the expected
// rule is read from the source tree.
const fs::path kDriverFolder = fs::path(ORVANE_BIN_DIR) / "driver";
const fs::path kRuleSource = fs::path(ORVANE_SOURCE_DIR) / "packaging" / "70-orvane-sensor.rules";

class DriverPackage : public ::testing::Test {
protected:
    // The tools folder becomes the script's whole PATH, so the outcome does not depend on whether
    // the host has udevadm.
    void SetUp() override {
        fs::create_directories(tools());
        // Only the commands the script needs: no udevadm unless a test adds one.
        for (const char* cmd : {"cp", "chmod", "mv", "mkdir", "rm", "id"})
            for (const char* dir : {"/usr/bin", "/bin"})
                if (fs::exists(fs::path(dir) / cmd) && !fs::exists(tools() / cmd)) {
                    // The first folder that has the command wins. Without the check for an
                    // existing link, a command found in both folders would make create_symlink
                    // throw.
                    fs::create_symlink(fs::path(dir) / cmd, tools() / cmd);
                }
    }
    fs::path tools() const { return tmp.path() / "tools"; }
    // The fixture does not create this folder, so a plain install also shows that the script makes
    // the missing path itself.
    fs::path rules() const { return tmp.path() / "etc" / "udev" / "rules.d"; }
    fs::path installed() const { return rules() / "70-orvane-sensor.rules"; }
    fs::path udevLog() const { return tools() / "udevadm.log"; }
    void FakeUdevadm(int exitCode) {
        WriteFileBytes(tools() / "udevadm", "#!/bin/sh\necho \"$*\" >> \"${0%/*}/udevadm.log\"\nexit " +
                                                std::to_string(exitCode) + "\n");
        fs::permissions(tools() / "udevadm", fs::perms::owner_all);
    }
    // Runs a shipped script with the small tools folder as PATH and the rules folder sent to the
    // temporary tree, away from the system's own.
    ProcessResult Run(const char* name, std::vector<std::string> args = {}) {
        return RunProcess(kDriverFolder / name, args,
                          {{"PATH", tools().string()}, {"ORVANE_UDEV_RULES_DIR", rules().string()}});
    }
    TempDir tmp;
};

TEST_F(DriverPackage, InstallsTheRuleUnderEveryShippedName) {
    FakeUdevadm(0);
    for (const char* name : {"dpInst64.exe", "dpInst32.exe"}) {
        fs::remove_all(tmp.path() / "etc");
        // The fake tool appends, so a log left by the first name would give the second one four
        // lines instead of two.
        fs::remove(udevLog());
        const ProcessResult r = Run(name);
        ASSERT_EQ(r.exitCode, 0) << name << ": " << r.err;
        EXPECT_EQ(ReadFileBytes(installed()), ReadFileBytes(kRuleSource));
        struct stat st {};
        ASSERT_EQ(::stat(installed().c_str(), &st), 0);
        // The mask strips the file type from st_mode and keeps the special bits, so a setuid or
        // sticky bit would fail the check as well.
        EXPECT_EQ(st.st_mode & 07777, 0644U);
        EXPECT_EQ(ReadFileBytes(udevLog()), "control --reload-rules\ntrigger\n");
        // Nothing but the rule in the folder (the temporary file is gone).
        EXPECT_EQ(std::distance(fs::directory_iterator(rules()), fs::directory_iterator()), 1) << name;
    }
}

TEST_F(DriverPackage, RuleGivesTheSeatUserAccessToTheSensor) {
    const std::string rule = ReadFileBytes(kRuleSource);
    // This checks the text of the rule, not udev's handling of it. The parts with == select the
    // device; those with = or += set its access.
    for (const char* part : {"SUBSYSTEM==\"usb\"", "ATTR{idVendor}==\"04b4\"", "ATTR{idProduct}==\"0001\"",
                             "TAG+=\"uaccess\"", "MODE=\"0660\"", "GROUP=\"plugdev\""})
        EXPECT_NE(rule.find(part), std::string::npos) << part;
}

TEST_F(DriverPackage, UdevadmMissingOrFailingIsTolerated) {
    struct Case {
        std::optional<int> udevadmExit; // nullopt: no udevadm at all
        const char* message;
    };
    const Case cases[] = {{std::nullopt, "udevadm not found"}, {1, "udev could not reload its rules"}};
    for (const Case& c : cases) {
        fs::remove_all(tmp.path() / "etc");
        // Removing a file that is not there is no error, so this also works in the first pass.
        fs::remove(tools() / "udevadm");
        if (c.udevadmExit) FakeUdevadm(*c.udevadmExit);
        const ProcessResult r = Run("dpInst64.exe");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(ReadFileBytes(installed()), ReadFileBytes(kRuleSource));
        // The rule is installed and the exit code stays 0; the message on the error stream is the
        // one sign that udev was not reloaded.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST_F(DriverPackage, Uninstall) {
    FakeUdevadm(0);
    ASSERT_EQ(Run("dpInst64.exe").exitCode, 0);
    // A rule of someone else in the same folder, which the uninstall must leave alone.
    WriteFileBytes(rules() / "99-other.rules", "keep");
    const ProcessResult r = Run("dpInst64.exe", {"--uninstall"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(fs::exists(installed()));
    EXPECT_TRUE(fs::exists(rules() / "99-other.rules"));
    // Two reloads: one from the install, one from the uninstall.
    EXPECT_EQ(ReadFileBytes(udevLog()), "control --reload-rules\ntrigger\ncontrol --reload-rules\ntrigger\n");
}

TEST_F(DriverPackage, FailuresAreReported) {
    // The rules folder cannot be created: a file is in the way.
    fs::create_directories(tmp.path() / "etc" / "udev");
    // A file in the folder's place stops root too, which a folder without write permission would
    // not.
    WriteFileBytes(rules(), "not a folder");
    ProcessResult r = Run("dpInst64.exe");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Orvane driver package: "), std::string::npos) << r.err;
    // Unknown arguments are refused.
    r = Run("dpInst64.exe", {"--bogus"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("unknown argument"), std::string::npos) << r.err;
    // Without the rule beside it the script says so.
    const fs::path lone = tmp.path() / "lone" / "dpInst64.exe";
    fs::create_directories(lone.parent_path());
    // The copy stands in a folder of its own because Run starts the script in the built folder,
    // where the rule lies beside it.
    fs::copy_file(kDriverFolder / "dpInst64.exe", lone);
    r = RunProcess(lone, {}, {{"PATH", tools().string()}, {"ORVANE_UDEV_RULES_DIR", rules().string()}});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("not found beside"), std::string::npos) << r.err;
}

} // namespace
