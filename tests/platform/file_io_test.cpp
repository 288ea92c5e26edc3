// Reads of files that must be regular files, and renames that never replace a file.
#include "platform/file_io.h"

#include "support/file_bytes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using orvane::testing::ReadFileBytes;
using orvane::testing::TempDir;
using orvane::testing::WriteFileBytes;

// One row of the table: make builds what lies at the path, and bytes is compared just when refusal
// is None.
struct ReadCase {
    const char* name;
    // Makes the file "f" in the folder.
    std::function<void(const fs::path& f)> make;
    FileRefusal refusal;
    std::string bytes; // when read
};

// The test reads with a limit of 16 bytes, so 16 bytes are still accepted and 17 are refused. The
// limit is inclusive.
const ReadCase kReads[] = {
    {"Small", [](const fs::path& f) { WriteFileBytes(f, "abc"); }, FileRefusal::None, "abc"},
    {"Empty", [](const fs::path& f) { WriteFileBytes(f, ""); }, FileRefusal::None, ""},
    {"AtTheLimit", [](const fs::path& f) { WriteFileBytes(f, std::string(16, 'x')); }, FileRefusal::None,
     std::string(16, 'x')},
    {"OneByteTooMany", [](const fs::path& f) { WriteFileBytes(f, std::string(17, 'x')); },
     FileRefusal::TooLarge, ""},
    {"SparseHuge",
     [](const fs::path& f) {
         WriteFileBytes(f, "");
         // Extends the file to 3 GiB without writing data, so it takes up hardly any disk space.
         // The cast comes before the shift because 3 << 30 does not fit in a 32-bit int.
         fs::resize_file(f, std::uintmax_t(3) << 30);
     },
     FileRefusal::TooLarge, ""},
    {"LinkToAFile",
     [](const fs::path& f) {
         WriteFileBytes(f.string() + ".target", "via link");
         fs::create_symlink(f.string() + ".target", f);
     },
     FileRefusal::None, "via link"},
    // Regular files whose size fstat gives as 0: read to their end, and refused past the limit.
    {"ProcFileOfUnknownSize", [](const fs::path& f) { fs::create_symlink("/proc/sys/kernel/ostype", f); },
     FileRefusal::None, "Linux\n"},
    {"ProcFileBeyondTheLimit", [](const fs::path& f) { fs::create_symlink("/proc/self/status", f); },
     FileRefusal::TooLarge, ""},
    {"Missing", [](const fs::path&) {}, FileRefusal::CannotOpen, ""},
    {"Folder", [](const fs::path& f) { fs::create_directory(f); }, FileRefusal::NotRegular, ""},
    {"Fifo", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0644), 0); }, FileRefusal::NotRegular, ""},
    {"LinkToDevZero", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }, FileRefusal::NotRegular,
     ""},
};

class ReadRegular : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadRegular, ReadsOnlyRegularFilesWithinTheLimit) {
    TempDir tmp;
    const fs::path f = tmp.path() / "f";
    GetParam().make(f);
    const RegularFileBytes r = ReadRegularFile(f, 16);
    EXPECT_EQ(r.refusal, GetParam().refusal);
    // The bytes are present exactly when nothing was refused, so an empty file gives an empty
    // string and not an absent value.
    EXPECT_EQ(r.bytes.has_value(), GetParam().refusal == FileRefusal::None);
    if (r.bytes) {
        EXPECT_EQ(*r.bytes, GetParam().bytes);
    }
    if (GetParam().refusal == FileRefusal::CannotOpen) {
        // The one row with CannotOpen is the missing file, hence ENOENT.
        EXPECT_EQ(r.error, ENOENT);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ReadRegular, ::testing::ValuesIn(kReads),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OpenRegular, NeverBlocksAndLeavesTheDescriptorBlocking) {
    TempDir tmp;
    const fs::path fifo = tmp.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // A plain open of a FIFO for reading or for writing waits for the other end, and here there is
    // none, so a blocking open would hang the test. All three modes have to come back with
    // NotRegular.
    for (const int flags : {O_RDONLY, O_WRONLY, O_RDWR}) {
        FileRefusal refusal = FileRefusal::None;
        EXPECT_EQ(OpenRegularFile(fifo, flags, &refusal), -1);
        EXPECT_EQ(refusal, FileRefusal::NotRegular);
    }
    WriteFileBytes(tmp.path() / "file", "x");
    const int fd = OpenRegularFile(tmp.path() / "file", O_RDWR);
    ASSERT_GE(fd, 0);
    const int fl = ::fcntl(fd, F_GETFL);
    // O_NONBLOCK helps while opening but must not stay set for the caller. FD_CLOEXEC has to be
    // set, so that started programs do not inherit the descriptor.
    EXPECT_EQ(fl & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    ::close(fd);
}

TEST(RefusalText, SaysWhy) {
    EXPECT_EQ(RefusalText(FileRefusal::NotRegular, 0), "not a regular file");
    EXPECT_EQ(RefusalText(FileRefusal::TooLarge, 0, 4194304), "larger than 4194304 bytes");
    EXPECT_EQ(RefusalText(FileRefusal::CannotOpen, ENOENT), "No such file or directory");
}

using Rename = bool (*)(const fs::path&, const fs::path&);

struct RenameCase {
    const char* name;
    std::function<void(const fs::path& to)> occupy; // what is at the target first (nothing: free)
    bool moved;
};

const RenameCase kRenames[] = {
    {"FreeName", [](const fs::path&) {}, true},
    {"File", [](const fs::path& to) { WriteFileBytes(to, "keep"); }, false},
    {"EmptyFile", [](const fs::path& to) { WriteFileBytes(to, ""); }, false},
    {"DanglingLink", [](const fs::path& to) { fs::create_symlink(to.parent_path() / "nowhere", to); }, false},
    {"Folder", [](const fs::path& to) { fs::create_directory(to); }, false},
    {"Fifo", [](const fs::path& to) { ASSERT_EQ(::mkfifo(to.c_str(), 0644), 0); }, false},
};

// The flag in the tuple selects the link + unlink form, so each row runs once for each of the two
// functions.
class NoReplace : public ::testing::TestWithParam<std::tuple<RenameCase, bool>> {};

// The rename and its link + unlink form behave the same: a free name is taken, any
// existing name is left as it was (and the source too), with EEXIST.
TEST_P(NoReplace, NeverReplacesWhatIsThere) {
    const auto& [c, byLink] = GetParam();
    const Rename rename = byLink ? RenameNoReplaceByLink : RenameNoReplace;
    TempDir tmp;
    const fs::path from = tmp.path() / "from";
    const fs::path to = tmp.path() / "to";
    WriteFileBytes(from, "new");
    c.occupy(to);
    // symlink_status does not follow links, so the dangling link is seen as a link and not as a
    // missing file.
    const fs::file_status before = fs::symlink_status(to);
    // Just regular files are read: opening the FIFO would block, and a folder has no bytes.
    const std::string beforeBytes = fs::is_regular_file(before) ? ReadFileBytes(to) : "";
    // Cleared so that an EEXIST found below comes from this call and not from an earlier one.
    errno = 0;
    EXPECT_EQ(rename(from, to), c.moved);
    if (c.moved) {
        EXPECT_EQ(ReadFileBytes(to), "new");
        EXPECT_FALSE(fs::exists(from));
    } else {
        EXPECT_EQ(errno, EEXIST);
        EXPECT_EQ(ReadFileBytes(from), "new");
        EXPECT_EQ(fs::symlink_status(to).type(), before.type());
        if (fs::is_regular_file(before)) {
            EXPECT_EQ(ReadFileBytes(to), beforeBytes);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, NoReplace,
                         ::testing::Combine(::testing::ValuesIn(kRenames), ::testing::Bool()),
                         [](const auto& info) {
                             // The suffix keeps the two runs of a row apart, for example File and
                             // FileByLink, because test names have to be unique.
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "ByLink" : "");
                         });

TEST(NoReplace, MissingSourceChangesNothing) {
    TempDir tmp;
    WriteFileBytes(tmp.path() / "to", "keep");
    for (const Rename rename : {&RenameNoReplace, &RenameNoReplaceByLink}) {
        errno = 0;
        // The target name is free, so the failure can come from the source alone. Neither form may
        // leave anything at the new name.
        EXPECT_FALSE(rename(tmp.path() / "gone", tmp.path() / "new"));
        EXPECT_EQ(errno, ENOENT);
        EXPECT_FALSE(fs::exists(tmp.path() / "new"));
    }
}

} // namespace
} // namespace orvane
