/*
 * Steers the folder functions through environment variables, INI values and fields of the shared
 * record, then compares returned paths, files on disk, shown messages and exit codes.
 * GetWorkingImagesFolder is the main path: a requested folder, or else the configured one, must
 * accept a test.fil. If it does not, a warning is shown and the default folder is tried, and if
 * that fails too an error is shown and the exit handler gets code 1. The record keeps the images
 * folder, the INI path and the warning flag between calls, so tests clear those fields before
 * expecting a fresh lookup.
 */
#include "config/folders.h"
#include "config/format_text.h"
#include "config/language.h"
#include "config/settings_store.h"
#include "platform/version.h"

#include "app_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

namespace orvane {
namespace {

using testing::AppTest;
using testing::ReadFileBytes;

// "<%Y%m%d-%H%M%S>;<message>\n"
bool IsLogEntry(const std::string& line, const std::string& message) {
    // The prefix is 8 digits, a dash, 6 digits and a semicolon, 16 characters in all, so "second"
    // needs 16 + 6 + 1 = 23. Testing the size first keeps the fixed indexes after it in range.
    if (line.size() != 16 + message.size() + 1 || line[8] != '-' || line[15] != ';' || line.back() != '\n')
        return false;
    // Digits alone are checked, not whether they form a real date or time.
    for (std::size_t i = 0; i < 15; ++i) {
        if (i != 8 && (line[i] < '0' || line[i] > '9')) return false;
    }
    return line.compare(16, message.size(), message) == 0;
}

class Folders : public AppTest {
protected:
    std::string Docs() const { return (home_ / "Documents" / "Orvane").string(); }
    // Keeps the order in which messages were shown, so one comparison with an expected list checks
    // count, order and wording together.
    std::vector<std::string> ShownTexts() const {
        std::vector<std::string> texts;
        for (const auto& s : notifier_.shown) texts.push_back(s.text);
        return texts;
    }
};

TEST_F(Folders, DataDefaultImagesAndLogFolders) {
    // The data folder carries a trailing "/", while the default images folder and the log folder
    // do not. Each getter also creates its folder, which the is_directory checks rely on.
    EXPECT_EQ(GetDataFolder(), (home_ / ".config/Orvane").string() + "/");
    EXPECT_TRUE(std::filesystem::is_directory(home_ / ".config/Orvane"));
    EXPECT_EQ(GetDefaultImagesFolder(), Docs());
    EXPECT_TRUE(std::filesystem::is_directory(Docs()));
    EXPECT_EQ(GetLogFolder(), (home_ / ".local/state/Orvane/app-log").string());
    EXPECT_TRUE(std::filesystem::is_directory(home_ / ".local/state/Orvane/app-log"));
    // Nothing of the program under the local data folder any more.
    EXPECT_FALSE(std::filesystem::exists(home_ / ".local/share"));
    EXPECT_EQ(ProgramBaseName(), "Orvane");
}

TEST_F(Folders, DocumentsFromXdg) {
    // The variable replaces the Documents folder itself, and "Orvane" is still appended below it.
    // The blank in the name must survive.
    SetEnv("XDG_DOCUMENTS_DIR", (root_ / "shared docs").c_str());
    EXPECT_EQ(GetDefaultImagesFolder(), (root_ / "shared docs" / "Orvane").string());
}

TEST_F(Folders, ImagesFolderFromSettingsWithSlashAndCached) {
    EXPECT_EQ(GetImagesFolder(), Docs() + "/");
    // Clearing the cached value makes the next call read the INI again; otherwise it would return
    // the earlier result.
    record().ImagesFolder.clear();
    WriteIniString("SENSOR", "ImagesPath", "");
    EXPECT_EQ(GetImagesFolder(), Docs() + "/") << "an empty value counts as absent";
    record().ImagesFolder.clear();
    WriteIniString("SENSOR", "ImagesPath", (root_ / "imgs").string());
    EXPECT_EQ(GetImagesFolder(), (root_ / "imgs").string() + "/");
    // The INI changes here without the cache being cleared, so the old folder must still come
    // back. The new value already ends in "/", and once it is read no second slash may be added.
    WriteIniString("SENSOR", "ImagesPath", (root_ / "other/").string());
    EXPECT_EQ(GetImagesFolder(), (root_ / "imgs").string() + "/") << "cached";
    record().ImagesFolder.clear();
    EXPECT_EQ(GetImagesFolder(), (root_ / "other").string() + "/");
}

TEST_F(Folders, FirstStartUsesTheImagesFolderAndLeavesAnEmptyTestFile) {
    const std::string folder = GetWorkingImagesFolder(RecordExit());
    EXPECT_EQ(folder, Docs() + "/");
    // The write test leaves its file behind with zero bytes, so later starts will find it there.
    EXPECT_EQ(std::filesystem::file_size(Docs() + "/test.fil"), 0u);
    EXPECT_TRUE(notifier_.shown.empty());
    EXPECT_TRUE(exitCodes.empty());
    // A configured folder that is missing is created.
    record().ImagesFolder.clear();
    WriteIniString("SENSOR", "ImagesPath", (root_ / "configured").string());
    EXPECT_EQ(GetWorkingImagesFolder(RecordExit()), (root_ / "configured").string() + "/");
    EXPECT_TRUE(std::filesystem::exists(root_ / "configured/test.fil"));
}

TEST_F(Folders, RequestThatCanBeCreatedIsCreatedOneLevel) {
    // A request comes back exactly as given, without the "/" that a configured folder gets. Its
    // parent exists, so creating one level is enough.
    record().ImageFolderRequest = (root_ / "requested").string();
    EXPECT_EQ(GetWorkingImagesFolder(RecordExit()), (root_ / "requested").string());
    EXPECT_TRUE(std::filesystem::exists(root_ / "requested/test.fil"));
    EXPECT_TRUE(notifier_.shown.empty());
}

TEST_F(Folders, UnusableRequestWarns810OnceThenDefault) {
    // Two levels are missing here, so creating the last one fails, and the missing parent must not
    // be created on the way.
    const std::string request = (root_ / "missing-drive" / "images").string();
    record().ImageFolderRequest = request;
    EXPECT_EQ(GetWorkingImagesFolder(RecordExit()), Docs());
    // The repeated call falls back again but stays silent, because the first one set
    // FolderWarningShown.
    EXPECT_EQ(GetWorkingImagesFolder(RecordExit()), Docs());
    ASSERT_EQ(notifier_.shown.size(), 1u);
    EXPECT_EQ(notifier_.shown[0].title, "Orvane");
    EXPECT_EQ(notifier_.shown[0].icon, NotifyIcon::Warning);
    EXPECT_EQ(notifier_.shown[0].text, FormatText(GetString(810), {request, Docs()}));
    EXPECT_NE(notifier_.shown[0].text.find(request), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(request));
    EXPECT_TRUE(record().FolderWarningShown);
    // A new request re-arms the warning.
    record().FolderWarningShown = false;
    GetWorkingImagesFolder(RecordExit());
    EXPECT_EQ(notifier_.shown.size(), 2u);
}

TEST_F(Folders, UnwritableConfiguredFolderWarns812OnceThenDefault) {
    const std::string configured = Unwritable("images").string();
    WriteIniString("SENSOR", "ImagesPath", configured);
    EXPECT_EQ(GetWorkingImagesFolder(RecordExit()), Docs());
    EXPECT_EQ(GetWorkingImagesFolder(RecordExit()), Docs());
    ASSERT_EQ(notifier_.shown.size(), 1u);
    EXPECT_EQ(notifier_.shown[0].icon, NotifyIcon::Warning);
    // The message names the configured folder with its added "/", but the default it falls back to
    // without one.
    EXPECT_EQ(notifier_.shown[0].text, FormatText(GetString(812), {configured + "/", Docs()}));
    EXPECT_TRUE(exitCodes.empty());
}

TEST_F(Folders, RequestThatIsAFileFailsTheWriteTest) {
    // The path exists, so the failure comes from writing test.fil inside it and not from creating
    // a folder. That gives text 812 instead of 810.
    const auto file = root_ / "a-file";
    testing::WriteFileBytes(file, "x");
    record().ImageFolderRequest = file.string();
    EXPECT_EQ(GetWorkingImagesFolder(RecordExit()), Docs());
    ASSERT_EQ(notifier_.shown.size(), 1u);
    EXPECT_EQ(notifier_.shown[0].text, FormatText(GetString(812), {file.string(), Docs()}));
}

TEST_F(Folders, ReadOnlyFolderByPermissions) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders; covered by the other cases";
    const auto folder = root_ / "readonly";
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0555);
    // Mode 0555 allows listing and entering but not creating entries, so this folder exists and
    // fails at the write test.
    record().ImageFolderRequest = folder.string();
    EXPECT_EQ(GetWorkingImagesFolder(RecordExit()), Docs());
    ASSERT_EQ(notifier_.shown.size(), 1u);
    EXPECT_EQ(notifier_.shown[0].text, FormatText(GetString(812), {folder.string(), Docs()}));
    ::chmod(folder.c_str(), 0755);
}

TEST_F(Folders, UnwritableConfiguredAndDefaultEndWith811) {
    const auto documents = Unwritable("Documents");
    SetEnv("XDG_DOCUMENTS_DIR", documents.c_str());
    const std::string fallback = (documents / "Orvane").string();
    const std::string configured = Unwritable("images").string();
    WriteIniString("SENSOR", "ImagesPath", configured);
    // The recording handler returns instead of ending the process, so the call carries on and
    // yields an empty string.
    EXPECT_EQ(GetWorkingImagesFolder(RecordExit()), "");
    EXPECT_EQ(exitCodes, std::vector<int>{1});
    // The warning still announces the default as the replacement, because it is shown before the
    // default itself has been tried.
    const std::vector<std::string> expected{FormatText(GetString(812), {configured + "/", fallback}),
                                            FormatText(GetString(811), {fallback})};
    EXPECT_EQ(ShownTexts(), expected);
    EXPECT_EQ(notifier_.shown.back().icon, NotifyIcon::Error);
}

TEST_F(Folders, NoImagesPathAndUnwritableDefaultWarns812ThenEnds811) {
    const auto documents = Unwritable("Documents");
    SetEnv("XDG_DOCUMENTS_DIR", documents.c_str());
    const std::string fallback = (documents / "Orvane").string();
    // Without ImagesPath the candidate is already the default folder, so the same place fails
    // twice: first as candidate with a warning, then as fallback with the fatal error.
    EXPECT_EQ(GetWorkingImagesFolder(RecordExit()), "");
    EXPECT_EQ(exitCodes, std::vector<int>{1});
    // The candidate carries the trailing "/" and the default does not.
    const std::vector<std::string> expected{FormatText(GetString(812), {fallback + "/", fallback}),
                                            FormatText(GetString(811), {fallback})};
    EXPECT_EQ(ShownTexts(), expected);
}

TEST_F(Folders, UnusableRequestAndUnwritableDefaultEndWith811Directly) {
    const auto documents = Unwritable("Documents");
    SetEnv("XDG_DOCUMENTS_DIR", documents.c_str());
    const std::string fallback = (documents / "Orvane").string();
    const std::string request = Unwritable("request").string();
    record().ImageFolderRequest = request;
    EXPECT_EQ(GetWorkingImagesFolder(RecordExit()), "");
    EXPECT_EQ(exitCodes, std::vector<int>{1});
    // A request that cannot be created gives 810. The configured folder is not tried in between,
    // or a 812 entry would stand between these two.
    const std::vector<std::string> expected{FormatText(GetString(810), {request, fallback}),
                                            FormatText(GetString(811), {fallback})};
    EXPECT_EQ(ShownTexts(), expected);
}

TEST_F(Folders, FatalFolderErrorEndsTheProcessWithExitCode1) {
    const auto documents = Unwritable("Documents");
    SetEnv("XDG_DOCUMENTS_DIR", documents.c_str());
    // Without the recording notifier, messages go to standard error, which is where EXPECT_EXIT
    // looks for the pattern.
    SetNotifier(nullptr);
    // EXPECT_EXIT runs the call in a child process, so the real exit taken when no handler is
    // passed does not end the test run.
    EXPECT_EXIT(GetWorkingImagesFolder(), ::testing::ExitedWithCode(1), "Orvane: .*cannot be written");
}

TEST_F(Folders, AppLogAppendsTimeStampedEntries) {
    // The message contains semicolons itself, so an entry has to be checked by position and not
    // split at ";".
    WriteAppLog("3;1B;00");
    WriteAppLog("second");
    const std::string log = ReadFileBytes(home_ / ".local/state/Orvane/app-log/LogDK2.Log");
    // The cut lies behind the first line end, so each part keeps its own. Without any line end,
    // npos + 1 wraps to 0 and the first check fails on an empty string.
    const std::size_t cut = log.find('\n') + 1;
    EXPECT_TRUE(IsLogEntry(log.substr(0, cut), "3;1B;00")) << log;
    EXPECT_TRUE(IsLogEntry(log.substr(cut), "second")) << log;
}

TEST_F(Folders, WithoutLocalDataTheLogGoesToTheWorkingImagesFolder) {
    SetEnv("HOME", nullptr);
    SetEnv("XDG_DOCUMENTS_DIR", (root_ / "docs").c_str());
    const auto before = std::filesystem::current_path();
    // With no data folder the settings file is placed in the current folder, so the test moves
    // into its own tree first and goes back at the end.
    std::filesystem::current_path(root_);
    EXPECT_EQ(GetDataFolder(), "");
    EXPECT_EQ(GetLogFolder(), (root_ / "docs/Orvane/app-log").string());
    WriteAppLog("entry");
    EXPECT_NE(ReadFileBytes(root_ / "docs/Orvane/app-log/LogDK2.Log").find(";entry\n"), std::string::npos);
    std::filesystem::current_path(before);
}

TEST_F(Folders, WithoutAnyKnownFolderTheDefaultIsTheSettingsFolder) {
    SetEnv("HOME", nullptr);
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(root_);
    EXPECT_EQ(GetDefaultImagesFolder(), "./");
    std::filesystem::current_path(before);
    SetEnv("XDG_CONFIG_HOME", (root_ / "config").c_str());
    // The INI path found earlier is cached as well; it must be cleared before the new
    // XDG_CONFIG_HOME can take effect.
    record().IniPath.clear();
    EXPECT_EQ(GetDefaultImagesFolder(), (root_ / "config/Orvane").string() + "/");
}

TEST_F(Folders, NotifierMessagesCopiedIntoTheLog) {
    SetNotifier(nullptr);
    LogNotifierMessages();
    ::testing::internal::CaptureStderr();
    GetNotifier().Show("Orvane", "A message", NotifyIcon::Warning);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Orvane: A message\n");
    // The hook outlives this test unless it is removed, and later messages would then be copied
    // into the log too.
    SetNotifyHook({});
    const std::string log = ReadFileBytes(home_ / ".local/state/Orvane/app-log/LogDK2.Log");
    EXPECT_NE(log.find(";Orvane: A message\n"), std::string::npos) << log;
}

TEST_F(Folders, VersionSuffix) {
    const auto v = version::GetFileVersion();
    // The expected text is built from the version numbers themselves, so a version change needs no
    // edit here. The leading blank lets callers append the suffix directly to a title.
    EXPECT_EQ(GetVersionSuffix(), " [" + std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
                                      std::to_string(v.patch) + "]");
}

} // namespace
} // namespace orvane
