/*
 * Checks the small platform services through their public functions: language ids, XDG folders,
 * log rotation, temporary files, child processes, error texts, clock, version and notifications.
 * Expected results are fixed values where they can be known in advance; where they cannot, two
 * local helpers check the shape of a time stamp or a temporary name. Files are made in a TempDir
 * and environment variables are changed through an EnvGuard. The program path override, the notify
 * hook and the notifier are process-wide state, so the tests that set them put the default back
 * before they end.
 */
#include "platform/clock.h"
#include "platform/error_text.h"
#include "platform/known_folders.h"
#include "platform/locale.h"
#include "platform/log_rotation.h"
#include "platform/notify.h"
#include "platform/process.h"
#include "platform/temp_name.h"
#include "platform/version.h"

#include "support/env_guard.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>

namespace orvane {
namespace {

using orvane::testing::EnvGuard;
using orvane::testing::ReadFileBytes;
using orvane::testing::TempDir;
using orvane::testing::WriteFileBytes;

// Accepts the shape of "%Y%m%d-%H%M%S": eight digits, a dash, six digits. The digits are not
// checked as a date, so "99999999-999999" passes too.
bool IsTimeStamp(const std::string& t) {
    // The length is tested first, so index 8 is read only when it exists.
    if (t.size() != 15 || t[8] != '-') return false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (i != 8 && (t[i] < '0' || t[i] > '9')) return false;
    }
    return true;
}

// "LAS" + one to four upper-case hexadecimal digits + ".TMP".
bool IsTempName(const std::string& name) {
    // Three letters, one to four digits and a four-character ending give 8 to 11 characters, from
    // "LAS1.TMP" to "LASFFFF.TMP". This check must stay first, because the subtractions of 4 below
    // would wrap around on a shorter name.
    if (name.size() < 8 || name.size() > 11 || name.compare(0, 3, "LAS") != 0) return false;
    if (name.compare(name.size() - 4, 4, ".TMP") != 0) return false;
    // Walks the digits between prefix and ending; for "LASFFFF.TMP" these are the indexes 3 to 6.
    for (std::size_t i = 3; i < name.size() - 4; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

// One row of the table below: a locale name as found in the environment and the Windows language
// id expected for it.
struct LocaleCase {
    const char* name;
    std::uint16_t id;
};

class LocaleNames : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(LocaleNames, MapToWindowsLanguageIds) {
    EXPECT_EQ(locale::LanguageIdFromName(GetParam().name), GetParam().id) << GetParam().name;
}

// Encoding and modifier suffixes do not change the id, and "FR-be" shows that case and the kind of
// separator do not either. A region without an id of its own here, fr_CI, gets the id of fr_FR.
// "C", "POSIX", the empty name and an unknown language all give 0x0409, the id of en_US.
INSTANTIATE_TEST_SUITE_P(
    Table, LocaleNames,
    ::testing::Values(LocaleCase{"en_US.UTF-8", 0x0409}, LocaleCase{"fr_FR.UTF-8", 0x040C},
                      LocaleCase{"fr_BE", 0x080C}, LocaleCase{"fr_BE.UTF-8@euro", 0x080C},
                      LocaleCase{"de_DE", 0x0407}, LocaleCase{"zh_CN.GB18030", 0x0804},
                      LocaleCase{"zh_TW", 0x0404}, LocaleCase{"zh_HK", 0x0C04}, LocaleCase{"es_ES", 0x0C0A},
                      LocaleCase{"it_IT", 0x0410}, LocaleCase{"pt_BR", 0x0416}, LocaleCase{"pt_PT", 0x0816},
                      LocaleCase{"nl_NL", 0x0413}, LocaleCase{"ja", 0x0411},
                      LocaleCase{"ja_JP.eucJP", 0x0411}, LocaleCase{"fr_CI", 0x040C},
                      LocaleCase{"FR-be", 0x080C}, LocaleCase{"C", 0x0409}, LocaleCase{"C.UTF-8", 0x0409},
                      LocaleCase{"POSIX", 0x0409}, LocaleCase{"", 0x0409}, LocaleCase{"xx_YY", 0x0409}));

// LC_ALL outranks LC_MESSAGES, which outranks LANG; with none of them the result is 0x0409.
TEST(Locale, EnvironmentOrder) {
    EnvGuard env;
    // A value taken over from the machine that runs the test would outrank the two set next.
    env.Set("LC_ALL", nullptr);
    env.Set("LC_MESSAGES", "de_AT.UTF-8");
    env.Set("LANG", "fr_FR.UTF-8");
    EXPECT_EQ(locale::UserLanguageId(), 0x0C07);
    env.Set("LC_ALL", "zh_HK");
    EXPECT_EQ(locale::UserLanguageId(), 0x0C04);
    // An empty LC_ALL has to count as unset. Were it taken as the name, the result would be
    // 0x0409, as in the table, and not the 0x040C that comes from LANG.
    env.Set("LC_ALL", "");
    env.Set("LC_MESSAGES", nullptr);
    EXPECT_EQ(locale::UserLanguageId(), 0x040C);
    env.Set("LANG", nullptr);
    EXPECT_EQ(locale::UserLanguageId(), 0x0409);
}

TEST(KnownFolders, XdgRules) {
    TempDir dir;
    EnvGuard env;
    env.Set("HOME", dir.path().c_str());
    env.Set("XDG_DATA_HOME", nullptr);
    env.Set("XDG_DOCUMENTS_DIR", nullptr);
    // Cleared so that the user-dirs.dirs file is looked for in .config under the HOME of this
    // test.
    env.Set("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(known_folders::LocalAppData(), dir.path() / ".local/share");
    EXPECT_EQ(known_folders::CommonDocuments(), dir.path() / "Documents");

    std::filesystem::create_directories(dir / ".config");
    // With no variable set, the documents folder comes from this file. The comment line is
    // skipped, the quotes are taken off and $HOME is replaced, while the space in the name is
    // kept.
    WriteFileBytes(dir / ".config/user-dirs.dirs", "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Docs FR\"\n");
    EXPECT_EQ(known_folders::CommonDocuments(), dir.path() / "Docs FR");

    // A relative XDG path is ignored, and the default under HOME is used as if the variable were
    // unset.
    env.Set("XDG_DATA_HOME", "relative/ignored");
    EXPECT_EQ(known_folders::LocalAppData(), dir.path() / ".local/share");
    env.Set("XDG_DATA_HOME", "/data/home");
    // user-dirs.dirs still names "Docs FR" at this point, so the result also shows that the
    // variable outranks the file.
    env.Set("XDG_DOCUMENTS_DIR", "/shared/docs");
    EXPECT_EQ(known_folders::LocalAppData(), std::filesystem::path("/data/home"));
    EXPECT_EQ(known_folders::CommonDocuments(), std::filesystem::path("/shared/docs"));

    // With neither HOME nor the variables there is nothing to build a path from, and the answer is
    // an empty optional, not a relative path.
    env.Set("HOME", nullptr);
    env.Set("XDG_DATA_HOME", nullptr);
    env.Set("XDG_DOCUMENTS_DIR", nullptr);
    EXPECT_EQ(known_folders::LocalAppData(), std::nullopt);
    EXPECT_EQ(known_folders::CommonDocuments(), std::nullopt);
}

TEST(KnownFolders, BaseFoldersOfTheProgram) {
    TempDir dir;
    EnvGuard env;
    env.Set("HOME", dir.path().c_str());
    // The three folders follow the same rules, so a row holds the variable, the function that
    // reads it and the default below HOME.
    struct Case {
        const char* variable;
        std::optional<std::filesystem::path> (*folder)();
        const char* underHome;
    };
    const Case cases[] = {
        {"XDG_CONFIG_HOME", &known_folders::ConfigHome, ".config"},
        {"XDG_STATE_HOME", &known_folders::StateHome, ".local/state"},
        {"XDG_CACHE_HOME", &known_folders::CacheHome, ".cache"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable);
        env.Set(c.variable, nullptr);
        EXPECT_EQ(c.folder(), dir.path() / c.underHome);
        env.Set(c.variable, "relative/ignored");
        EXPECT_EQ(c.folder(), dir.path() / c.underHome);
        env.Set(c.variable, "/elsewhere/x");
        EXPECT_EQ(c.folder(), std::filesystem::path("/elsewhere/x"));
        // Each round leaves its variable unset, since the checks after the loop expect the
        // defaults under HOME and, once HOME is gone, no folder at all.
        env.Set(c.variable, nullptr);
    }
    EXPECT_EQ(known_folders::AppStateFolder(), dir.path() / ".local/state/Orvane");
    EXPECT_EQ(known_folders::AppCacheFolder(), dir.path() / ".cache/Orvane");
    env.Set("HOME", nullptr);
    for (const Case& c : cases) EXPECT_EQ(c.folder(), std::nullopt) << c.variable;
    EXPECT_EQ(known_folders::AppStateFolder(), std::nullopt);
}

// A log at its bound becomes "<name>.1" (replacing the older one) before the next
// entry; below it, or missing, nothing happens.
TEST(LogRotation, OneRotationAtTheBound) {
    TempDir dir;
    const std::filesystem::path log = dir.path() / "LogDK2.Log";
    EXPECT_FALSE(RotateLogWhenFull(log, 10));
    WriteFileBytes(log, "123456789");
    // Nine bytes are below the bound of ten; the ten bytes written next reach it, and reaching it
    // is enough to rotate.
    EXPECT_FALSE(RotateLogWhenFull(log, 10));
    EXPECT_EQ(ReadFileBytes(log), "123456789");
    WriteFileBytes(log, "1234567890");
    // An older rotated file is put in the way first. The ten digits found there afterwards show
    // that it was replaced, neither kept nor appended to.
    WriteFileBytes(RotatedLogPath(log), "older");
    EXPECT_TRUE(RotateLogWhenFull(log, 10));
    EXPECT_FALSE(std::filesystem::exists(log));
    EXPECT_EQ(ReadFileBytes(dir.path() / "LogDK2.Log.1"), "1234567890");
    // A link in the log's place is not followed nor moved.
    std::filesystem::create_symlink(dir.path() / "LogDK2.Log.1", log);
    // The link leads to a file of ten bytes, well over the bound of 1, so the size cannot be the
    // reason for false.
    EXPECT_FALSE(RotateLogWhenFull(log, 1));
    EXPECT_EQ(kLogBoundBytes, 1024u * 1024u);
}

TEST(KnownFolders, ProgramPathAndOverride) {
    // Without an override this is the running test program, so the check depends on the executable
    // being called platform_tests.
    EXPECT_EQ(known_folders::ProgramPath().filename(), "platform_tests");
    known_folders::OverrideProgramPath("/opt/orvane/Orvane");
    EXPECT_EQ(known_folders::ProgramPath(), std::filesystem::path("/opt/orvane/Orvane"));
    EXPECT_EQ(known_folders::ProgramFolder(), std::filesystem::path("/opt/orvane"));
    // An empty path takes the override away again; otherwise later tests in this process would see
    // /opt/orvane.
    known_folders::OverrideProgramPath({});
    EXPECT_EQ(known_folders::ProgramPath().filename(), "platform_tests");
}

TEST(TempName, ExclusiveNamesWithPrefixAndHex) {
    TempDir dir;
    std::set<std::string> names;
    // The files are not deleted between rounds, so a new name has to avoid the ones already there,
    // and the set must end with 50 entries.
    for (int i = 0; i < 50; ++i) {
        // The prefix has four letters, but only three may reach the name: T is no hexadecimal
        // digit, so IsTempName would reject a name that kept it.
        const auto path = temp_name::CreateTempFile(dir.path(), "LAST");
        ASSERT_TRUE(path.has_value());
        EXPECT_TRUE(std::filesystem::exists(*path));
        EXPECT_EQ(std::filesystem::file_size(*path), 0u);
        EXPECT_EQ(path->parent_path(), dir.path());
        EXPECT_TRUE(IsTempName(path->filename().string())) << *path;
        names.insert(path->filename().string());
    }
    EXPECT_EQ(names.size(), 50u);
    EXPECT_EQ(temp_name::CreateTempFile(dir / "missing", "LAS"), std::nullopt);
}

// /usr/bin/test compares its first and third argument and exits with 0 when they are equal. A
// shell in between would run the $(...) part and cut the command at the semicolon.
TEST(Process, ArgumentsArePassedVerbatimNeverThroughAShell) {
    const auto same =
        process::Run("/usr/bin/test", {"$(false); x", "=", "$(false); x"}, process::Wait::ForExit);
    EXPECT_TRUE(same.started);
    EXPECT_EQ(same.exitCode, 0);
    // Unequal strings give 1, which shows that the 0 above came from a real comparison.
    const auto differ = process::Run("/usr/bin/test", {"a", "=", "b"}, process::Wait::ForExit);
    EXPECT_EQ(differ.exitCode, 1);
}

TEST(Process, ExitCodesAndStartFailures) {
    EXPECT_EQ(process::Run("/bin/sh", {"-c", "exit 7"}, process::Wait::ForExit).exitCode, 7);
    // $$ is the shell's own process id, so it kills itself. Death by a signal is reported as 128
    // plus the signal number, here 137.
    EXPECT_EQ(process::Run("/bin/sh", {"-c", "kill -9 $$"}, process::Wait::ForExit).exitCode, 128 + 9);
    const auto missing = process::Run("/no/such/program", {}, process::Wait::ForExit);
    // A program that cannot be executed is told apart from one that ran and failed: started is
    // false and error holds the errno value.
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.error, ENOENT);
    const auto noSearch = process::Run("true", {}, process::Wait::UntilStarted);
    EXPECT_FALSE(noSearch.started) << "programs are never looked up along PATH";
}

TEST(Process, StartWithoutWaitingForTheEnd) {
    TempDir dir;
    const auto marker = dir / "done";
    // After -c and the script, the first argument becomes $0, here the marker path. The child
    // creates the marker after 0.2 s, so its absence below shows that the call returned early.
    // Standard error is dropped because the test does not wait for the child, whose late
    // complaints would mix with the test output.
    const auto started = process::StartAndWaitStarted(
        "/bin/sh", {"-c", "exec 2>/dev/null; sleep 0.2; : > \"$0\"", marker.string()}, 5000);
    EXPECT_TRUE(started.started);
    // An exit code of -1 means that the end of the child was not waited for.
    EXPECT_EQ(started.exitCode, -1);
    EXPECT_FALSE(std::filesystem::exists(marker));
    const auto detached = process::Run("/bin/sh", {"-c", "exit 0"}, process::Wait::UntilStarted);
    EXPECT_TRUE(detached.started);
    EXPECT_FALSE(process::StartAndWaitStarted("/no/such", {}, 100).started);
}

// Codes and texts are those of Windows, and an unknown code gives an empty text. ENOENT happens to
// be 2 on both sides, but on Linux EACCES is 13 and ENOSPC is 28, so the mapping to 5 and 112 is a
// real translation.
TEST(ErrorText, KnownCodes) {
    EXPECT_EQ(error_text::SystemMessage(2), "The system cannot find the file specified.");
    EXPECT_EQ(error_text::SystemMessage(5), "Access is denied.");
    EXPECT_EQ(error_text::SystemMessage(987654), "");
    EXPECT_EQ(error_text::CodeFromErrno(ENOENT), 2);
    EXPECT_EQ(error_text::CodeFromErrno(EACCES), 5);
    EXPECT_EQ(error_text::CodeFromErrno(ENOSPC), 112);
}

TEST(Clock, LocalTimeAndCounters) {
    EXPECT_TRUE(IsTimeStamp(clock::LocalTimeText("%Y%m%d-%H%M%S")));
    // Ten characters are too few for the helper, which shows that it can say no.
    EXPECT_FALSE(IsTimeStamp("2026-01-01"));
    const auto a = clock::PerformanceCounter();
    // The comparison after it is strict, so the counter needs time to move on.
    clock::SleepMs(2);
    EXPECT_GT(clock::PerformanceCounter(), a);
    // A frequency of 1000000000 makes one tick of the counter a nanosecond.
    EXPECT_EQ(clock::PerformanceFrequency(), 1000000000);
    EXPECT_GT(clock::UptimeMs(), 0u);
}

TEST(Version, IsTheProjectVersion) {
    const auto v = version::GetFileVersion();
    EXPECT_EQ(version::VersionText(), std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
                                          std::to_string(v.patch) + "." + std::to_string(v.build));
    EXPECT_GE(v.major, 1);
}

// Keeps the last message as "title|text" and answers No. The stderr notifier answers Ok and Yes in
// the test below, so the answer tells which of the two was called.
class RecordingNotifier : public Notifier {
public:
    NotifyAnswer Show(const std::string& title, const std::string& text, NotifyIcon, bool,
                      NotifyAnswer) override {
        shown = title + "|" + text;
        return NotifyAnswer::No;
    }
    std::string shown;
};

TEST(Notify, StderrDefaultHookAndReplacement) {
    std::string hooked;
    // The hook writes to a local variable by reference, so it has to be removed before this test
    // returns.
    SetNotifyHook([&](const std::string& title, const std::string& text) { hooked = title + "|" + text; });
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(GetNotifier().Show("Orvane", "Hello", NotifyIcon::Warning), NotifyAnswer::Ok);
    // The last argument is the answer to give when nobody can be asked; without one, the call
    // above answers Ok.
    EXPECT_EQ(GetNotifier().Show("Orvane", "Again?", NotifyIcon::Question, true, NotifyAnswer::Yes),
              NotifyAnswer::Yes);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Orvane: Hello\nOrvane: Again?\n");
    // The hook runs in addition to the output on stderr, and the second message has overwritten
    // the first.
    EXPECT_EQ(hooked, "Orvane|Again?");
    SetNotifyHook({});

    RecordingNotifier recording;
    // The notifier is a local object registered by its address, so it must be replaced before it
    // goes out of scope. Setting nullptr below brings the stderr notifier back.
    SetNotifier(&recording);
    EXPECT_EQ(GetNotifier().Show("T", "x", NotifyIcon::Error), NotifyAnswer::No);
    EXPECT_EQ(recording.shown, "T|x");
    SetNotifier(nullptr);
    EXPECT_EQ(&GetNotifier(), &StderrNotifier());
}

} // namespace
} // namespace orvane
