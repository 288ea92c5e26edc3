/*
 * Checks the launcher's decisions by calling its functions directly, without starting an installer
 * or showing a box. The decisions build on each other: the machine name gives the bitness, the
 * bitness gives an ordered list of three installer paths, and the first of these that exists as a
 * file is chosen. The message box is checked as the command line that would be run, which depends
 * on the desktop variables and on PATH. Those tests change the environment and the working folder,
 * which the whole process shares, so both have to be put back.
 */
#include "driver_launcher/launcher.h"
#include "support/env_guard.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>

namespace {

namespace fs = std::filesystem;
using namespace orvane::driver_launcher;
using namespace orvane::testing;

// The name must match exactly: other case, a trailing space or an empty name all count as 32-bit.
// One letter can decide, as with s390x and s390.
TEST(DriverLauncherBitness, MachineNames) {
    struct Case {
        const char* machine;
        bool is64;
    };
    const Case cases[] = {
        {"x86_64", true},  {"aarch64", true},     {"ppc64le", true}, {"ppc64", true},   {"s390x", true},
        {"riscv64", true}, {"loongarch64", true}, {"i686", false},   {"i386", false},   {"armv7l", false},
        {"s390", false},   {"riscv32", false},    {"", false},       {"X86_64", false}, {"x86_64 ", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsMachine64Bit(c.machine), c.is64) << "'" << c.machine << "'";
}

// The order is the preference: the installer named for the bitness beside the launcher, then the
// plain name in the x64 or x86 subfolder, then the bitness name there.
TEST(DriverLauncherPaths, CandidatesInOrder) {
    const fs::path f = "/opt/orvane/driver";
    const auto c64 = InstallerCandidates(f, true);
    EXPECT_EQ(c64[0], f / "dpInst64.exe");
    EXPECT_EQ(c64[1], f / "x64" / "dpInst.exe");
    EXPECT_EQ(c64[2], f / "x64" / "dpInst64.exe");
    const auto c32 = InstallerCandidates(f, false);
    EXPECT_EQ(c32[0], f / "dpInst32.exe");
    EXPECT_EQ(c32[1], f / "x86" / "dpInst.exe");
    EXPECT_EQ(c32[2], f / "x86" / "dpInst32.exe");
}

TEST(DriverLauncherPaths, FirstExistingFileIsChosen) {
    struct Case {
        bool is64;
        std::vector<const char*> files;   // present, relative to the folder
        std::vector<const char*> folders; // present as folders
        const char* expected;             // nullptr: none found
    };
    const Case cases[] = {
        {true, {"x64/dpInst.exe"}, {}, "x64/dpInst.exe"},
        {true, {"dpInst64.exe", "x64/dpInst.exe", "x64/dpInst64.exe"}, {}, "dpInst64.exe"},
        {true, {"x64/dpInst64.exe", "dpInst32.exe"}, {}, "x64/dpInst64.exe"},
        {true, {"dpInst32.exe", "x86/dpInst.exe", "dpInst.exe"}, {}, nullptr},
        {true, {"x64/dpInst.exe"}, {"dpInst64.exe"}, "x64/dpInst.exe"},
        {false, {"dpInst64.exe"}, {}, nullptr}, // 32-bit system with only the 64-bit installer
        {false, {"x86/dpInst32.exe", "x64/dpInst.exe"}, {}, "x86/dpInst32.exe"},
    };
    for (const Case& c : cases) {
        // A new folder for each case, so that no installer of an earlier case can be found.
        TempDir tmp;
        fs::create_directories(tmp.path() / "x64");
        fs::create_directories(tmp.path() / "x86");
        // The files are empty and not made executable: being a regular file is enough to be
        // chosen. A folder with the right name is passed over, as the fifth case shows.
        for (const char* f : c.files) WriteFileBytes(tmp.path() / f, "");
        for (const char* d : c.folders) fs::create_directories(tmp.path() / d);
        const auto candidates = InstallerCandidates(tmp.path(), c.is64);
        const auto found = FindInstaller(candidates);
        if (c.expected) {
            ASSERT_TRUE(found.has_value()) << c.expected;
            EXPECT_EQ(*found, tmp.path() / c.expected);
        } else {
            EXPECT_FALSE(found.has_value());
            // With nothing found, the last candidate still has to be the path in the subfolder,
            // since that is the one the launcher names in its message.
            EXPECT_EQ(candidates.back(), tmp.path() / (c.is64 ? "x64/dpInst64.exe" : "x86/dpInst32.exe"));
        }
    }
}

// The tool has to be executable to count as one; it is not run here.
void MakeTool(const fs::path& p) {
    WriteFileBytes(p, "#!/bin/sh\nexit 0\n");
    fs::permissions(p, fs::perms::owner_all);
}

TEST(DriverLauncherMessage, BoxOnlyWithADesktopAndATool) {
    TempDir tmp;
    const fs::path xonly = tmp.path() / "xonly", both = tmp.path() / "both";
    fs::create_directories(xonly);
    fs::create_directories(both);
    MakeTool(xonly / "xmessage");
    MakeTool(both / "xmessage");
    MakeTool(both / "zenity");
    const std::string title = "/opt/orvane/driver/x64/dpInst64.exe", text = kFileNotFoundText;

    EnvGuard env;
    env.Set("PATH", xonly.c_str());
    env.Set("DISPLAY", nullptr);
    env.Set("WAYLAND_DISPLAY", nullptr);
    // A tool is on PATH, so the empty command comes from the missing desktop alone.
    EXPECT_TRUE(MessageBoxCommand(title, text).empty()) << "no desktop";

    // Either display variable is enough by itself: Wayland here, DISPLAY in the next step.
    env.Set("WAYLAND_DISPLAY", "wayland-0");
    EXPECT_EQ(MessageBoxCommand(title, text),
              (std::vector<std::string>{(xonly / "xmessage").string(), "-center", "-title", title, "-buttons",
                                        "OK:0", text}));

    env.Set("WAYLAND_DISPLAY", nullptr);
    env.Set("DISPLAY", ":0");
    // The relative entry is skipped without ending the search. The second folder holds both tools,
    // and zenity is preferred to xmessage.
    env.Set("PATH", (std::string("relative:") + both.string()).c_str());
    EXPECT_EQ(MessageBoxCommand(title, text),
              (std::vector<std::string>{(both / "zenity").string(), "--error", "--no-markup",
                                        "--title=" + title, "--text=" + text}));

    // A relative PATH folder is never searched, even when it holds the tool.
    fs::create_directories(tmp.path() / "rel");
    MakeTool(tmp.path() / "rel" / "xmessage");
    const fs::path old = fs::current_path();
    // From here "rel" does lead to a folder with the tool, so an empty command shows that the
    // entry was refused, not that nothing was there.
    fs::current_path(tmp.path());
    env.Set("PATH", "rel");
    EXPECT_TRUE(MessageBoxCommand(title, text).empty());
    // Goes back before the temporary folder is removed, so later tests do not run in a folder that
    // is gone.
    fs::current_path(old);
}

} // namespace
