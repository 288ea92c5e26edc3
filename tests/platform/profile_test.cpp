/*
 * Runs the settings-file functions on real files: keys and sections are written, read back and
 * deleted, and the raw bytes are compared to show that the rest of a file stays as it was. The
 * files are made in a TempDir in several encodings, some of them unreadable on purpose. Failure
 * cases expect false and an unchanged file. The problem log is shared by the whole process, so the
 * test that sets it also clears it. One test forks several writers to check that the lock holds
 * between processes.
 */
#include "platform/profile.h"

#include "support/file_bytes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace orvane::profile {
namespace {

using orvane::testing::ReadFileBytes;
using orvane::testing::TempDir;
using orvane::testing::Utf16File;
using orvane::testing::WriteFileBytes;

// "W<w>K<k>", appended piecewise (GCC 12 at -O3 warns falsely on "W" + std::string&&).
std::string WriterKey(int w, int k) {
    // Writer 2 with key 17 gives "W2K17". The K between the numbers keeps pairs such as 1, 11 and
    // 11, 1 apart, so no two writers share a key.
    std::string key(1, 'W');
    key += std::to_string(w);
    key += 'K';
    key += std::to_string(k);
    return key;
}

TEST(Profile, WriteCreatesUtf16FileWithCrLf) {
    TempDir dir;
    const auto file = dir / "Orvane.INI";
    ASSERT_TRUE(WriteString(file, "SENSOR", "AcqWay", "2"));
    // A file that did not exist yet is started as UTF-16 with CR LF line ends.
    EXPECT_EQ(ReadFileBytes(file), Utf16File("[SENSOR]\r\nAcqWay=2\r\n"));
    EXPECT_EQ(ReadString(file, "sensor", "ACQWAY"), "2");
}

TEST(Profile, MissingFileReadsAsAbsent) {
    TempDir dir;
    EXPECT_EQ(ReadString(dir / "none.ini", "S", "k"), std::nullopt);
    EXPECT_TRUE(ReadSection(dir / "none.ini", "S").empty());
    // Deleting from a missing file succeeds, because the key is already absent, and it must not
    // create the file either.
    EXPECT_TRUE(DeleteKey(dir / "none.ini", "S", "k"));
    EXPECT_FALSE(std::filesystem::exists(dir / "none.ini"));
}

TEST(Profile, WriteKeepsUntouchedBytesOfADamagedFile) {
    TempDir dir;
    const auto file = dir / "damaged.ini";
    // The length of 22 is given because the literal contains a NUL, at which a plain conversion to
    // std::string would stop.
    const std::string head =
        std::string("\x01\x02garbage\0\xFF no equals\n", 22) + "[SENSOR]\nAcqMode=1\nAcqMode=5\n";
    // A second [SENSOR] section, a very long value and no line end after it, so that writing has
    // to cope with all three.
    const std::string tail = "[SENSOR]\nLogInfo=1\nlong=" + std::string(70000, 'y');
    WriteFileBytes(file, head + tail);
    ASSERT_TRUE(WriteString(file, "SENSOR", "AcqWay", "3"));
    ASSERT_TRUE(WriteString(file, "TWAIN", "AcqMultiImages", "1"));
    // AcqWay goes to the end of the first [SENSOR] section, before the second one. [TWAIN] is new
    // and goes to the end of the file, after a line end that the last line lacked. Both use the
    // bare LF of the file.
    EXPECT_EQ(ReadFileBytes(file), head + "AcqWay=3\n" + tail + "\n[TWAIN]\nAcqMultiImages=1\n");
    EXPECT_EQ(ReadString(file, "SENSOR", "AcqMode"), "1");
    EXPECT_EQ(ReadString(file, "SENSOR", "AcqWay"), "3");
    EXPECT_EQ(ReadString(file, "TWAIN", "AcqMultiImages"), "1");
}

// `ascii` as UTF-16 in either byte order, with or without a byte-order mark.
std::string Utf16(const std::string& ascii, bool bigEndian, bool bom) {
    std::string out = bom ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
    for (char c : ascii) {
        // An ASCII character has a zero high byte, so 'S' becomes 53 00 in little-endian and 00 53
        // in big-endian order.
        out += bigEndian ? '\0' : c;
        out += bigEndian ? c : '\0';
    }
    return out;
}

// A settings file saved by an editor in another form of UTF-16 is read, and a write
// adds its line in that same form.
TEST(Profile, Utf16FilesOfEitherByteOrderAreReadAndWrittenInTheirForm) {
    struct Case {
        const char* what;
        bool bigEndian;
        bool bom;
    };
    const Case cases[] = {{"le", false, true},
                          {"le without bom", false, false},
                          {"be", true, true},
                          {"be without bom", true, false}};
    TempDir dir;
    for (const Case& c : cases) {
        const auto file = dir / (std::string(c.what) + ".INI");
        WriteFileBytes(file, Utf16("[SENSOR]\r\nAcqWay=2\r\n", c.bigEndian, c.bom));
        EXPECT_EQ(ReadString(file, "SENSOR", "AcqWay"), "2") << c.what;
        ASSERT_TRUE(WriteString(file, "SENSOR", "LastSensorType", "1")) << c.what;
        // The whole file is compared, so a mark added to a file without one, or a line in the
        // wrong byte order, would show.
        EXPECT_EQ(ReadFileBytes(file),
                  Utf16("[SENSOR]\r\nAcqWay=2\r\nLastSensorType=1\r\n", c.bigEndian, c.bom))
            << c.what;
        EXPECT_EQ(ReadSection(file, "SENSOR"), (KeyValues{{"AcqWay", "2"}, {"LastSensorType", "1"}}))
            << c.what;
    }
}

// Collects the lines of the problem log. A function-local static can be reached by the callback
// without capturing anything.
std::vector<std::string>& LoggedProblems() {
    static std::vector<std::string> lines;
    return lines;
}

// A file in no encoding the reader knows reads as absent, is never written into (its
// bytes stay as they are), and is named in one line of the problem log.
TEST(Profile, UndecodableFileIsKeptAsItIsAndReportedOnce) {
    std::string utf32 = "\xFF\xFE\0\0";
    for (char c : std::string("[SENSOR]\r\nAcqWay=2\r\n")) {
        utf32 += c;
        utf32.append(3, '\0');
    }
    const std::pair<const char*, std::string> cases[] = {
        {"zeros", std::string(4096, '\0')}, {"utf32le", utf32}, {"utf32le without bom", utf32.substr(4)}};
    TempDir dir;
    // The list outlives a single test run in this process, so it is emptied before the counts
    // below rely on it.
    LoggedProblems().clear();
    SetProblemLog([](const std::string& line) { LoggedProblems().push_back(line); });
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        const auto file = dir / (std::string(what) + ".INI");
        WriteFileBytes(file, bytes);
        EXPECT_EQ(ReadString(file, "SENSOR", "AcqWay"), std::nullopt);
        EXPECT_TRUE(ReadSection(file, "SENSOR").empty());
        EXPECT_FALSE(WriteString(file, "SENSOR", "LastSensorType", "1"));
        EXPECT_FALSE(WriteKeys(file, "SENSOR", {{"LastSensorType", "1"}}));
        EXPECT_FALSE(DeleteKey(file, "SENSOR", "AcqWay"));
        EXPECT_EQ(ReadFileBytes(file), bytes);
        // Counts the lines that contain the path of this file. Five calls have met the same
        // unreadable file by now, and together they may report it once.
        const auto named =
            std::count_if(LoggedProblems().begin(), LoggedProblems().end(),
                          [&](const std::string& l) { return l.find(file.string()) != std::string::npos; });
        EXPECT_EQ(named, 1);
    }
    SetProblemLog(nullptr);
    // One line for each file in total, so nothing else was logged during the loop.
    EXPECT_EQ(LoggedProblems().size(), std::size(cases));
    for (const std::string& line : LoggedProblems())
        EXPECT_NE(line.find("no encoding"), std::string::npos) << line;
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, std::size(cases)) << "no temporary or lock file left";
}

TEST(Profile, DeleteAndWriteKeys) {
    TempDir dir;
    const auto file = dir / "a.ini";
    ASSERT_TRUE(WriteKeys(file, "WPlacement-CONTROL", {{"length", "44"}, {"flags", "0"}, {"showCmd", "1"}}));
    const KeyValues expected{{"length", "44"}, {"flags", "0"}, {"showCmd", "1"}};
    // The section is found in lower case too, and its keys come back in the order in which they
    // were written.
    EXPECT_EQ(ReadSection(file, "wplacement-control"), expected);
    EXPECT_TRUE(DeleteKey(file, "WPlacement-CONTROL", "flags"));
    EXPECT_EQ(ReadString(file, "WPlacement-CONTROL", "flags"), std::nullopt);
    EXPECT_EQ(ReadString(file, "WPlacement-CONTROL", "showCmd"), "1");
}

TEST(Profile, WriteSectionsKeepsOtherKeys) {
    TempDir dir;
    const auto file = dir / "a.ini";
    ASSERT_TRUE(WriteKeys(file, "MEASURED", {{"DAP", "1"}, {"Note", "kept"}}));
    // One call changes two sections. SETTINGS is new, while "measured" has to match the existing
    // [MEASURED]: DAP changes in place from 1 to 12, and Note, which is not mentioned, stays.
    ASSERT_TRUE(
        WriteSections(file, {{"SETTINGS", {{"KV", "60"}, {"MA", "7"}}}, {"measured", {{"DAP", "12"}}}}));
    EXPECT_EQ(ReadSection(file, "SETTINGS"), (KeyValues{{"KV", "60"}, {"MA", "7"}}));
    EXPECT_EQ(ReadSection(file, "MEASURED"), (KeyValues{{"DAP", "12"}, {"Note", "kept"}}));
}

TEST(Profile, ReplaceKeepsModeAndFollowsSymlink) {
    TempDir dir;
    const auto real = dir / "real.ini";
    WriteFileBytes(real, "[S]\nk=1\n");
    ::chmod(real.c_str(), 0640);
    std::filesystem::create_symlink(real, dir / "link.ini");
    // The write has to go through to the file behind the link; putting a new file under the link's
    // own name would leave real.ini with the old value.
    ASSERT_TRUE(WriteString(dir / "link.ini", "S", "k", "2"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.ini"));
    EXPECT_EQ(ReadFileBytes(real), "[S]\nk=2\n");
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    // The content was replaced, but the permissions of the old file must carry over.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Nothing is left behind: no temporary file, no lock file.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    // Just real.ini and link.ini.
    EXPECT_EQ(entries, 2u);
}

TEST(Profile, WriteIntoMissingFolderFails) {
    TempDir dir;
    // The missing folder is not created for the sake of the write.
    EXPECT_FALSE(WriteString(dir / "no" / "such.ini", "S", "k", "v"));
    WriteFileBytes(dir / "plain", "x");
    // Here the parent exists but is a plain file, so nothing can be created below it.
    EXPECT_FALSE(WriteString(dir / "plain" / "under-a-file.ini", "S", "k", "v"));
}

TEST(Profile, UnreadableFileIsNeverReplaced) {
    // Permission bits do not stop root from reading, so the situation could not be set up.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    TempDir dir;
    const auto file = dir / "locked.ini";
    WriteFileBytes(file, "[S]\nkeep=1\n");
    ::chmod(file.c_str(), 0200);
    // Mode 0200 allows writing but not reading. A write that took the unreadable content for empty
    // would lose keep=1, so it has to fail.
    EXPECT_FALSE(WriteString(file, "S", "k", "v"));
    ::chmod(file.c_str(), 0600);
    // The owner got read permission back just before, as the test has to read the file itself.
    EXPECT_EQ(ReadFileBytes(file), "[S]\nkeep=1\n");
}

// A read-only settings file stays as it is, even where its folder could take a new one.
TEST(Profile, ReadOnlyFileIsNeverReplaced) {
    TempDir dir;
    const auto file = dir / "readonly.ini";
    WriteFileBytes(file, "[S]\nkeep=1\n");
    ::chmod(file.c_str(), 0444);
    EXPECT_FALSE(WriteString(file, "S", "k", "v"));
    EXPECT_FALSE(WriteKeys(file, "S", {{"k", "v"}}));
    EXPECT_FALSE(DeleteKey(file, "S", "keep"));
    EXPECT_TRUE(DeleteKey(file, "S", "absent")) << "nothing to change";
    EXPECT_EQ(ReadFileBytes(file), "[S]\nkeep=1\n");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
}

// Two processes write different keys of the same file at the same time, many times;
// with the lock around each read-modify-write no key is ever lost.
TEST(Profile, ConcurrentProcessesNeverLoseKeys) {
    TempDir dir;
    const auto file = dir / "shared.ini";
    // The file exists before the fork, so the writers all change the same existing file, and Start
    // is a key that none of them touches.
    ASSERT_TRUE(WriteString(file, "MAW", "Start", "1"));
    constexpr int kWriters = 3;
    constexpr int kKeys = 150;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child leaves through _exit, which runs neither destructors nor exit handlers, so the
        // test state copied from the parent is not torn down a second time.
        if (pid == 0) {
            bool ok = true;
            for (int k = 0; k < kKeys; ++k) {
                const std::string key = WriterKey(w, k);
                // Writer 0 has [SENSOR] to itself, while writers 1 and 2 share [MAW], so both
                // separate and common sections are covered. The call stands before "&& ok", so the
                // remaining keys are still written after a failure.
                ok = WriteString(file, w == 0 ? "SENSOR" : "MAW", key, std::to_string(k)) && ok;
                // Reads the key back at once, while the other writers may be replacing the file.
                ok = ReadString(file, w == 0 ? "SENSOR" : "MAW", key) == std::to_string(k) && ok;
            }
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    // The parent waits for all writers before it reads, so the check below sees the final file.
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // A writer killed by a signal has no exit status, so a normal exit is asked for first.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // All 450 keys must be there. Two writers reading the same old content without a lock would
    // each write it back without the other's new key.
    for (int w = 0; w < kWriters; ++w) {
        for (int k = 0; k < kKeys; ++k) {
            const std::string key = WriterKey(w, k);
            EXPECT_EQ(ReadString(file, w == 0 ? "SENSOR" : "MAW", key), std::to_string(k)) << key;
        }
    }
    EXPECT_EQ(ReadString(file, "MAW", "Start"), "1");
}

} // namespace
} // namespace orvane::profile
