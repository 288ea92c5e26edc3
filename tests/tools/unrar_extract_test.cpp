// The extractor as the acquisition program runs it: a process with the command line
// "e -y <archive> *.* <folder>/".
#include "support/file_bytes.h"
#include "support/process_runner.h"
#include "support/temp_dir.h"
#include "tools/archive_builder.h"
#include "simulator/content/rar4_writer.h"

#include <gtest/gtest.h>

#include <set>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using namespace orvane::testing;

const fs::path kUnrar = fs::path(ORVANE_BIN_DIR) / "UnRAR";

std::string BinaryData() {
    std::string s;
    for (int i = 0; i < 1000; ++i) s.push_back(static_cast<char>((i * 31) & 0xFF));
    return s;
}

std::vector<std::uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

void WriteBytes(const fs::path& p, const std::vector<std::uint8_t>& b) {
    WriteFileBytes(p, std::string(b.begin(), b.end()));
}

// Names of everything in a folder (not recursive).
std::set<std::string> Listing(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

class UnrarExtract : public ::testing::Test {
protected:
    TempDir tmp;
    fs::path out() const { return tmp.path() / "FFC K2"; }
    // The command line of the acquisition program.
    ProcessResult Unpack(const fs::path& archive) {
        return RunProcess(kUnrar, {"e", "-y", archive.string(), "*.*", out().string() + "/"});
    }
};

struct FormatCase {
    const char* format;
    bool links; // the archive also holds a symbolic link, a hard link and a fifo (tar)
};

class UnrarFormats : public UnrarExtract, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(UnrarFormats, ExtractsRegularFilesWithoutTheirPaths) {
    const FormatCase c = GetParam();
    const fs::path archive = tmp.path() / (std::string("calib.") + c.format);
    std::vector<TestEntry> entries = {
        {"sensor/data/S1234.FFC", BinaryData()},
        {"NOEXT", "no extension"},
        {"folder", "", TestEntry::Directory},
        {"empty.txt", ""},
    };
    if (c.links) {
        entries.push_back({"link.FFC", "", TestEntry::Symlink, "/etc/passwd"});
        entries.push_back({"hard.FFC", "", TestEntry::Hardlink, "NOEXT"});
        entries.push_back({"pipe", "", TestEntry::Fifo});
    }
    if (std::string(c.format) == "rar4") {
        std::vector<orvane::rar4::Rar4Entry> rar;
        for (const TestEntry& e : entries)
            rar.push_back({e.name, Bytes(e.data), e.kind == TestEntry::Directory});
        rar[0].name = "sensor\\data\\S1234.FFC"; // as made on Windows
        WriteBytes(archive, orvane::rar4::MakeStoredRar4(rar));
    } else {
        const std::string error = WriteArchive(archive, c.format, entries);
        if (!error.empty()) GTEST_SKIP() << "libarchive cannot write " << c.format << ": " << error;
    }

    const ProcessResult r = Unpack(archive);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Listing(out()), (std::set<std::string>{"S1234.FFC", "NOEXT", "empty.txt"}));
    EXPECT_EQ(ReadFileBytes(out() / "S1234.FFC"), BinaryData());
    EXPECT_EQ(ReadFileBytes(out() / "NOEXT"), "no extension");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out() / "S1234.FFC")));
}

INSTANTIATE_TEST_SUITE_P(Formats, UnrarFormats,
                         ::testing::Values(FormatCase{"rar4", false}, FormatCase{"zip", false},
                                           FormatCase{"tar", true}, FormatCase{"tar.gz", true},
                                           FormatCase{"7z", false}, FormatCase{"cpio", false}),
                         [](const auto& info) {
                             std::string n = info.param.format;
                             for (char& ch : n)
                                 if (ch == '.') ch = '_';
                             return n;
                         });

TEST_F(UnrarExtract, TraversalNamesLandInTheFolder) {
    const fs::path archive = tmp.path() / "evil.tar";
    ASSERT_EQ(WriteArchive(
                  archive, "tar",
                  {{"../escape.FFC", "1"}, {"/abs/x.FFC", "2"}, {"a/b/c.FFC", "3"}, {"../../up.FFC", "4"}}),
              "");
    fs::create_directories(out());
    const ProcessResult r = Unpack(archive);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Listing(out()), (std::set<std::string>{"escape.FFC", "x.FFC", "c.FFC", "up.FFC"}));
    EXPECT_EQ(ReadFileBytes(out() / "c.FFC"), "3");
    // Nothing beside the folder or above it.
    EXPECT_EQ(Listing(tmp.path()), (std::set<std::string>{"FFC K2", "evil.tar"}));
}

TEST_F(UnrarExtract, ControlCharactersInNamesAreNotEchoed) {
    const fs::path archive = tmp.path() / "esc.tar";
    const std::string name = "a\x1b[2Jb.FFC";
    ASSERT_EQ(WriteArchive(archive, "tar", {{name, "x"}}), "");
    const ProcessResult r = Unpack(archive);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(out() / name), "x");
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_NE(r.out.find("a?[2Jb.FFC"), std::string::npos) << r.out;
}

TEST_F(UnrarExtract, DotDotNameIsRefusedAndTheRestExtracted) {
    const fs::path archive = tmp.path() / "dots.rar";
    WriteBytes(archive, orvane::rar4::MakeStoredRar4({{"sub\\..", Bytes("x")}, {"GOOD.FFC", Bytes("g")}}));
    const ProcessResult r = Unpack(archive);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Refused entry name"), std::string::npos) << r.err;
    EXPECT_EQ(Listing(out()), (std::set<std::string>{"GOOD.FFC"}));
}

TEST_F(UnrarExtract, SymlinkInTheFolderIsReplacedNotFollowed) {
    const fs::path victim = tmp.path() / "victim";
    WriteFileBytes(victim, "keep me");
    fs::create_directories(out());
    fs::create_symlink(victim, out() / "S1.FFC");
    const fs::path archive = tmp.path() / "a.rar";
    WriteBytes(archive, orvane::rar4::MakeStoredRar4({{"S1.FFC", Bytes("new")}}));
    const ProcessResult r = Unpack(archive);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(victim), "keep me");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out() / "S1.FFC")));
    EXPECT_EQ(ReadFileBytes(out() / "S1.FFC"), "new");
}

TEST_F(UnrarExtract, OverwritesAndKeepsOtherFiles) {
    fs::create_directories(out());
    WriteFileBytes(out() / "S1.FFC", "old calibration, longer than the new one");
    WriteFileBytes(out() / "OTHER.FFC", "other");
    const fs::path archive = tmp.path() / "a.rar";
    WriteBytes(archive, orvane::rar4::MakeStoredRar4({{"S1.FFC", Bytes("new")}}));
    const ProcessResult r = Unpack(archive);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(out() / "S1.FFC"), "new");
    EXPECT_EQ(ReadFileBytes(out() / "OTHER.FFC"), "other");
    EXPECT_EQ(Listing(out()), (std::set<std::string>{"S1.FFC", "OTHER.FFC"}));
    struct stat st {};
    ASSERT_EQ(::stat((out() / "S1.FFC").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0644, 0644U);
}

TEST_F(UnrarExtract, MasksSelectEntries) {
    const fs::path archive = tmp.path() / "a.rar";
    WriteBytes(archive,
               orvane::rar4::MakeStoredRar4(
                   {{"A.FFC", Bytes("a")}, {"b.ffc", Bytes("b")}, {"c.txt", Bytes("c")}, {"d", Bytes("d")}}));
    struct Case {
        std::vector<std::string> masks;
        std::set<std::string> expected;
    };
    const Case cases[] = {
        {{"*.FFC"}, {"A.FFC", "b.ffc"}},
        {{"*.txt", "d"}, {"c.txt", "d"}},
        {{"?.*"}, {"A.FFC", "b.ffc", "c.txt", "d"}},
        {{}, {"A.FFC", "b.ffc", "c.txt", "d"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path folder = tmp.path() / ("out" + std::to_string(n++));
        std::vector<std::string> args = {"e", "-y", archive.string()};
        args.insert(args.end(), c.masks.begin(), c.masks.end());
        args.push_back(folder.string() + "/");
        const ProcessResult r = RunProcess(kUnrar, args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Listing(folder), c.expected) << n;
    }
    // No entry matches: the RAR tools' "no files" code, nothing written.
    const ProcessResult none =
        RunProcess(kUnrar, {"e", "-y", archive.string(), "*.BMP", out().string() + "/"});
    EXPECT_EQ(none.exitCode, 10);
    EXPECT_NE(none.err.find("No files to extract"), std::string::npos);
    EXPECT_TRUE(Listing(out()).empty());
}

TEST_F(UnrarExtract, BadArchivesFailWithAMessageAndPublishNothing) {
    const std::vector<std::uint8_t> good = orvane::rar4::MakeStoredRar4({{"S1.FFC", Bytes(BinaryData())}});
    std::vector<std::uint8_t> badCrc = good;
    badCrc[good.size() - 7 - 10] ^= 0xFF; // a data byte
    std::vector<std::uint8_t> truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    struct Case {
        const char* name;
        std::optional<std::vector<std::uint8_t>> content; // nullopt: the file does not exist
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {"missing", std::nullopt, 6, "Cannot open"},
        {"empty", std::vector<std::uint8_t>{}, 2, "not an archive"},
        {"garbage", Bytes("this is not an archive at all, just text\n"), 2, "not an archive"},
        {"bad-crc", badCrc, 3, "CRC error in S1.FFC"},
        {"truncated", truncated, 2, ""},
    };
    for (const Case& c : cases) {
        const fs::path archive = tmp.path() / (std::string(c.name) + ".rar");
        if (c.content) WriteBytes(archive, *c.content);
        const fs::path folder = tmp.path() / c.name;
        const ProcessResult r =
            RunProcess(kUnrar, {"e", "-y", archive.string(), "*.*", folder.string() + "/"});
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
        EXPECT_FALSE(r.err.empty()) << c.name;
        // Neither the file nor a temporary file is left behind.
        if (fs::exists(folder)) {
            EXPECT_TRUE(Listing(folder).empty()) << c.name;
        }
    }
}

TEST_F(UnrarExtract, FolderIsCreatedWhenMissing) {
    const fs::path archive = tmp.path() / "a.rar";
    WriteBytes(archive, orvane::rar4::MakeStoredRar4({{"S1.FFC", Bytes("x")}}));
    const fs::path deep = tmp.path() / "new" / "deeper";
    const ProcessResult r = RunProcess(kUnrar, {"e", "-y", archive.string(), "*.*", deep.string() + "/"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(deep / "S1.FFC"), "x");
}

TEST_F(UnrarExtract, UnusableFolderFails) {
    const fs::path archive = tmp.path() / "a.rar";
    WriteBytes(archive, orvane::rar4::MakeStoredRar4({{"S1.FFC", Bytes("x")}}));
    const fs::path file = tmp.path() / "plainfile";
    WriteFileBytes(file, "");
    const fs::path loop = tmp.path() / "loop"; // a symbolic link to itself
    fs::create_symlink(loop, loop);
    for (const fs::path& folder : {file, file / "sub", loop}) {
        const ProcessResult r =
            RunProcess(kUnrar, {"e", "-y", archive.string(), "*.*", folder.string() + "/"});
        EXPECT_EQ(r.exitCode, 9) << folder;
        EXPECT_NE(r.err.find("Cannot create folder"), std::string::npos) << r.err;
    }
    // A folder entry of the archive's file name blocks the rename: reported, not hidden.
    fs::create_directories(out() / "S1.FFC");
    const ProcessResult r = Unpack(archive);
    EXPECT_EQ(r.exitCode, 9);
    EXPECT_NE(r.err.find("Cannot create"), std::string::npos) << r.err;
    EXPECT_EQ(Listing(out()), (std::set<std::string>{"S1.FFC"}));
}

TEST_F(UnrarExtract, BadCommandLine) {
    const std::vector<std::vector<std::string>> cases = {{}, {"x", "a.rar"}, {"e"}, {"e", "-bad", "a.rar"}};
    for (const auto& args : cases) {
        const ProcessResult r = RunProcess(kUnrar, args);
        EXPECT_EQ(r.exitCode, 7) << args.size();
        EXPECT_NE(r.err.find("usage: UnRAR"), std::string::npos) << r.err;
    }
}

} // namespace
