// "--help", "--version" and the exit codes of Orvane and OrvaneRbld, as processes: with
// and without a display, and with an instance running.
#include "platform/profile.h"
#include "program/program_runner.h"
#include "program/resident_program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

namespace orvane {
namespace {

using testing::BackgroundProgram;
using testing::EnvChanges;
using testing::OrvaneProgram;
using testing::ResidentProgram;
using testing::RunInWorld;
using testing::TempDir;
namespace fs = std::filesystem;

fs::path RbldProgram() {
    return fs::path(ORVANE_BIN_DIR) / "OrvaneRbld";
}

// Offscreen, and no display at all (no platform named, no X or Wayland display).
const std::vector<std::pair<const char*, EnvChanges>> kDisplays = {
    {"offscreen", {}},
    {"no display", {{"QT_QPA_PLATFORM", std::nullopt}, {"DISPLAY", std::nullopt}}},
};

bool WaitForSocket(const fs::path& runFolder, int deadlineMs = 20000) {
    for (int waited = 0; waited < deadlineMs; waited += 20) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(runFolder, ec))
            if (entry.is_socket()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string Logs(const fs::path& root) {
    std::string logs;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.path().filename() == "LogDK2.Log") logs += testing::ReadFileBytes(entry.path());
    return logs;
}

TEST(HelpAndVersion, AnsweredBeforeAnythingElseWithOrWithoutADisplay) {
    struct Case {
        fs::path program;
        std::vector<std::string> args;
        std::string out; // what standard output begins with
    };
    const std::vector<Case> cases = {
        {OrvaneProgram(), {"--help"}, "Usage: Orvane [switches]\n"},
        {OrvaneProgram(), {"/simulator", "--version"}, "Orvane 1.0.0\n"},
        {OrvaneProgram(), {"/patient", "Ann", "--HELP"}, "Usage: Orvane"},
        {RbldProgram(), {"--help"}, "Usage: OrvaneRbld "},
        {RbldProgram(), {"/rb", "--version"}, "OrvaneRbld 1.0.0\n"},
    };
    for (const auto& [display, env] : kDisplays) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(display) + ": " + c.program.filename().string() + " " + c.args.back());
            TempDir dir;
            const auto r = RunInWorld(dir.path(), c.program, c.args, env);
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << r.out;
            EXPECT_EQ(r.err, "");
            // Nothing was read or created: no settings folder, no image folder.
            EXPECT_FALSE(fs::exists(dir.path() / "data")) << r.out;
            EXPECT_FALSE(fs::exists(dir.path() / "docs"));
            EXPECT_TRUE(fs::is_empty(dir.path() / "home"));
        }
    }
    // The usages name every exit code.
    TempDir dir;
    const std::string orvane = RunInWorld(dir.path(), OrvaneProgram(), {"--help"}).out;
    for (const char* code : {"  0  ", "  1  ", "  2  ", "  3  ", "  4  ", "  5  ", "  6  "})
        EXPECT_NE(orvane.find(code), std::string::npos) << code;
    const std::string rbld = RunInWorld(dir.path(), RbldProgram(), {"--help"}).out;
    for (const char* code : {"  0  ", "  1  ", "  2  "})
        EXPECT_NE(rbld.find(code), std::string::npos) << code;
}

// With an instance running, "--help" is answered by the start itself and hands nothing
// over; a "--help" that is a value (or only part of a word) is no request.
TEST(HelpAndVersion, NeverReachTheRunningInstance) {
    TempDir dir;
    BackgroundProgram first(dir.path(), ResidentProgram(), {"/patient", "First"});
    ASSERT_TRUE(first.WaitForStderr("staying resident")) << first.Stderr();
    const fs::path ini = orvane::testing::xdg::SettingsFile(dir.path());
    for (const auto& [display, env] : kDisplays) {
        SCOPED_TRACE(display);
        for (const char* request : {"--help", "--version"}) {
            const auto r = RunInWorld(dir.path(), OrvaneProgram(), {"/doctor", "Who", request}, env);
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_FALSE(r.out.empty());
            EXPECT_EQ(profile::ReadString(ini, "MAW", "CommandLine"), std::nullopt);
        }
    }
    EXPECT_EQ(first.Stderr().find("reloaded"), std::string::npos) << first.Stderr();

    // The value of "/patient", a quoted word, a longer word: handed over as usual.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"/patient", "--help", "/vet"},
                                               {"/patient", "Ann --help", "/vet"},
                                               {"/patient", "--helper", "/vet", "--helpme"}}) {
        SCOPED_TRACE(args[1]);
        const auto r = RunInWorld(dir.path(), OrvaneProgram(), args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(first.Stderr().find("reloaded: patient=" + args[1] + " "), std::string::npos)
            << first.Stderr();
    }
    EXPECT_EQ(RunInWorld(dir.path(), OrvaneProgram(), {"/close"}).exitCode, 0);
    EXPECT_EQ(first.WaitForExit(), 0);
}

TEST(RbldExitCodes, TellWhetherSomethingWasPublished) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string err; // found on stderr
    };
    const std::vector<Case> cases = {
        {{}, 2, "Usage: OrvaneRbld "},
        {{"/N:/nowhere/LAS1.NFOT"}, 2, "invalid mode"},
        {{"/rb"}, 2, "invalid /N:"},
        {{"/rb", "/N:/nowhere/LAS1.NFOT"}, 1, "/nowhere/LAS1.NFOT failed with error 2"},
        {{"/ft", "/N:/nowhere/LAS1.NFOT"}, 0, ""},
        {{"/rb", "/N:--help"}, 1, "--help failed with error"},
    };
    for (const auto& [display, env] : kDisplays) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(display) + ": " + (c.args.empty() ? "(none)" : c.args.back()));
            TempDir dir;
            const auto r = RunInWorld(dir.path(), RbldProgram(), c.args, env);
            EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
            EXPECT_EQ(r.out, "");
        }
    }
}

// A run without a window and without a sensor says so within seconds and keeps
// waiting; ended by SIGTERM it fails when it was asked for images it did not finish.
TEST(HeadlessExitCodes, NoSensorIsSaidAndAnUnfinishedCountFails) {
    struct Case {
        const char* headless;
        int exitCode;
    };
    for (const Case& c : {Case{"/headless:1", 6}, Case{"/headless", 0}}) {
        SCOPED_TRACE(c.headless);
        TempDir dir;
        const fs::path ini = orvane::testing::xdg::SettingsFile(dir.path());
        fs::create_directories(ini.parent_path());
        ASSERT_TRUE(profile::WriteString(ini, "SIMULATOR", "Sensors", "0"));
        BackgroundProgram run(dir.path(), OrvaneProgram(),
                              {c.headless, "/simulator", "/image_path", (dir.path() / "img").string()}, false,
                              {{"QT_QPA_PLATFORM", std::nullopt}});
        ASSERT_TRUE(run.WaitForStderr("Orvane: no sensor found (no USB 04b4:0001 device is connected); still "
                                      "waiting",
                                      30000))
            << run.Stderr();
        // Still waiting after saying so.
        EXPECT_TRUE(run.Running());
        run.Signal(SIGTERM);
        EXPECT_EQ(run.WaitForExit(30000), c.exitCode) << run.Stderr();
        const std::string logs = Logs(dir.path());
        EXPECT_NE(logs.find("no sensor found"), std::string::npos) << logs;
        EXPECT_EQ(run.Stderr().find("no sensor found", run.Stderr().find("no sensor found") + 1),
                  std::string::npos)
            << "said once: " << run.Stderr();
        if (c.exitCode != 0) {
            EXPECT_NE(run.Stderr().find("the run ended with 0 of 1 acquisitions finished."),
                      std::string::npos)
                << run.Stderr();
            EXPECT_NE(logs.find("the run ended with 0 of 1 acquisitions finished."), std::string::npos);
        }
    }
}

// While the control window runs (on the offscreen platform), a start without a window
// is refused with its own code instead of being swallowed by the window; "--help" still
// answers, and "/close" ends the window.
TEST(HeadlessExitCodes, AHeadlessStartIsRefusedByTheControlWindow) {
    TempDir dir;
    const fs::path ini = orvane::testing::xdg::SettingsFile(dir.path());
    fs::create_directories(ini.parent_path());
    ASSERT_TRUE(profile::WriteString(ini, "SIMULATOR", "Sensor1ExposureDelay", "-1"));
    BackgroundProgram window(dir.path(), OrvaneProgram(),
                             {"/simulator", "/image_path", (dir.path() / "img").string()});
    ASSERT_TRUE(WaitForSocket(dir.path() / "run")) << window.Stderr();

    for (const auto& [display, env] : kDisplays) {
        SCOPED_TRACE(display);
        const auto headless = RunInWorld(dir.path(), OrvaneProgram(), {"/headless:1", "/simulator"}, env);
        EXPECT_EQ(headless.exitCode, 5) << headless.err;
        EXPECT_NE(headless.err.find("already running with its control window"), std::string::npos)
            << headless.err;
        EXPECT_EQ(profile::ReadString(ini, "MAW", "CommandLine"), std::nullopt);
        const auto help = RunInWorld(dir.path(), OrvaneProgram(), {"--help"}, env);
        EXPECT_EQ(help.exitCode, 0);
    }
    const std::string logs = Logs(dir.path());
    EXPECT_NE(logs.find("already running with its control window"), std::string::npos) << logs;
    EXPECT_NE(logs.find("a start without a window was refused"), std::string::npos) << logs;
    EXPECT_TRUE(window.Running());
    EXPECT_EQ(RunInWorld(dir.path(), OrvaneProgram(), {"/close"}).exitCode, 0);
    EXPECT_EQ(window.WaitForExit(30000), 0) << window.Stderr();
}

} // namespace
} // namespace orvane
