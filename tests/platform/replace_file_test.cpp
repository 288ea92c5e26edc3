// Replacing a file through a temporary name beside it.
#include "platform/replace_file.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

TEST(ReplaceFile, TemporaryNamesCarryTheWriter) {
    // The file name has 255 characters, the usual limit for one name on Linux, so a temporary name
    // made by adding to it could not be created.
    const fs::path name = TemporaryNameBeside("/some/folder/" + std::string(255, 'x'));
    EXPECT_EQ(name.parent_path(), "/some/folder");
    EXPECT_LE(name.filename().string().size(), 32u);
    EXPECT_EQ(TemporaryNameWriter(name.filename().string()), std::optional<pid_t>(::getpid()));
    // Same target and same process, so the writer's id alone cannot tell the two names apart.
    EXPECT_NE(TemporaryNameBeside("a"), TemporaryNameBeside("a"));
    // The whole name must match: ".~orv", a nonzero process id, "-", digits, ".tmp". So
    // ".~orv12-345.tmp" gives 12, while a missing number, a stray letter or a trailing "x" gives
    // no writer.
    struct Case {
        const char* name;
        std::optional<pid_t> writer;
    } cases[] = {{".~orv12-0.tmp", 12},           {".~orv12-345.tmp", 12},
                 {".~orv-1.tmp", std::nullopt},   {".~orv12-.tmp", std::nullopt},
                 {".~orv1x-2.tmp", std::nullopt}, {".~orv12-3.tmpx", std::nullopt},
                 {"LAS0001.TMP", std::nullopt},   {".~orv0-1.tmp", std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(TemporaryNameWriter(c.name), c.writer) << c.name;
}

TEST(ReplaceFile, ReplacesWholeAndLeavesNoTemporaryFile) {
    TempDir dir;
    const fs::path file = dir.path() / "data.bin";
    WriteFileBytes(file, "old content");
    ::chmod(file.c_str(), 0640);
    const std::string bytes(100000, 'n');
    ASSERT_EQ(ReplaceFileWith(file, bytes.data(), bytes.size(), {.sync = true, .keepMode = true}),
              ReplaceFailure::None);
    EXPECT_EQ(ReadFileBytes(file), bytes);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type bits; 0640 has to come from the old file, as keepMode asks.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // data.bin alone; a leftover temporary file would make it 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
}

TEST(ReplaceFile, SpecialFilesAreLeftAlone) {
    TempDir dir;
    const fs::path fifo = dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path folder = dir.path() / "folder";
    fs::create_directory(folder);
    for (const fs::path& target : {fifo, folder}) {
        // A plain rename would quietly put a regular file in the FIFO's place, so the target's
        // type must be refused before it.
        EXPECT_EQ(ReplaceFileWith(target, "x", 1), ReplaceFailure::Refused) << target;
        EXPECT_EQ(errno, EEXIST);
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 2);
    // A file in a folder that does not exist: nothing is created.
    EXPECT_EQ(ReplaceFileWith(dir.path() / "no" / "file", "x", 1), ReplaceFailure::Create);
}

} // namespace
} // namespace orvane
