// The extractor as the acquisition program runs it: a process with the command line
// "e -y <archive> *.* <folder>/".
#include "simulator/content/rar4_writer.h"
#include "support/file_bytes.h"
#include "support/process_runner.h"
#include "support/temp_dir.h"
#include "tools/archive_builder.h"
#include "tools/rar5_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <map>
#include <set>
#include <span>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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

class UnrarFormats : public UnrarExtract, public ::testing::WithParamInterface<std::string> {};

// Both RAR formats, with a folder, an empty file, a name without extension and, in the
// RAR 5 archive, a FIFO and a device made on Unix (never created: regular files only).
TEST_P(UnrarFormats, ExtractsRegularFilesWithoutTheirPaths) {
    const fs::path archive = tmp.path() / ("calib." + GetParam());
    if (GetParam() == "rar4") {
        WriteBytes(archive, orvane::rar4::MakeStoredRar4({{"sensor\\data\\S1234.FFC", Bytes(BinaryData())},
                                                          {"NOEXT", Bytes("no extension")},
                                                          {"folder", {}, true},
                                                          {"empty.txt", {}}}));
    } else {
        WriteBytes(archive, MakeStoredRar5({{"sensor/data/S1234.FFC", Bytes(BinaryData())},
                                            {"NOEXT", Bytes("no extension")},
                                            {"folder", {}, true},
                                            {"empty.txt", {}},
                                            {"pipe", {}, false, true, std::nullopt, S_IFIFO | 0644},
                                            {"tty", {}, false, true, std::nullopt, S_IFCHR | 0644}}));
    }
    const ProcessResult r = Unpack(archive);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Listing(out()), (std::set<std::string>{"S1234.FFC", "NOEXT", "empty.txt"}));
    EXPECT_EQ(ReadFileBytes(out() / "S1234.FFC"), BinaryData());
    EXPECT_EQ(ReadFileBytes(out() / "NOEXT"), "no extension");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out() / "S1234.FFC")));
    EXPECT_NE(r.out.find("All OK"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Formats, UnrarFormats, ::testing::Values("rar4", "rar5"),
                         [](const auto& info) { return info.param; });

// Every other format libarchive could read is refused, the folder is not even made: a
// compressed archive of zeros would otherwise fill the disk.
TEST_F(UnrarExtract, OnlyRarArchivesAreRead) {
    for (const std::string format : {"zip", "tar", "tar.gz", "7z", "cpio"}) {
        const fs::path archive = tmp.path() / ("calib." + format);
        const std::string error = WriteArchive(archive, format, {{"S1.FFC", std::string(100000, '\0')}});
        if (!error.empty()) continue; // this libarchive cannot write it
        const ProcessResult r = Unpack(archive);
        EXPECT_EQ(r.exitCode, 2) << format << ": " << r.err;
        EXPECT_NE(r.err.find("not a RAR archive"), std::string::npos) << format << ": " << r.err;
        EXPECT_FALSE(fs::exists(out())) << format;
    }
}

TEST_F(UnrarExtract, TraversalNamesLandInTheFolder) {
    const fs::path archive = tmp.path() / "evil.rar";
    WriteBytes(archive, MakeStoredRar5({{"../escape.FFC", Bytes("1")},
                                        {"/abs/x.FFC", Bytes("2")},
                                        {"a/b/c.FFC", Bytes("3")},
                                        {"../../up.FFC", Bytes("4")}}));
    fs::create_directories(out());
    const ProcessResult r = Unpack(archive);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Listing(out()), (std::set<std::string>{"escape.FFC", "x.FFC", "c.FFC", "up.FFC"}));
    EXPECT_EQ(ReadFileBytes(out() / "c.FFC"), "3");
    // Nothing beside the folder or above it.
    EXPECT_EQ(Listing(tmp.path()), (std::set<std::string>{"FFC K2", "evil.rar"}));
}

TEST_F(UnrarExtract, ControlCharactersInNamesAreNotEchoed) {
    const fs::path archive = tmp.path() / "esc.rar";
    const std::string name = "a\x1b[2Jb.FFC";
    WriteBytes(archive, orvane::rar4::MakeStoredRar4({{name, Bytes("x")}}));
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

// Two entries of one name, and a file already there: with -y (or -o+) the last one
// wins, as the acquisition program's "e -y" relies on; without it nothing is replaced.
TEST_F(UnrarExtract, EntriesOfTheSameName) {
    const fs::path archive = tmp.path() / "twice.rar";
    WriteBytes(archive,
               orvane::rar4::MakeStoredRar4(
                   {{"S1.FFC", Bytes("first")}, {"dir\\S1.FFC", Bytes("second")}, {"S2.FFC", Bytes("2")}}));
    struct Case {
        const char* sw;     // the switch, or nullptr
        const char* before; // S1.FFC before the run, or nullptr
        int exitCode;
        const char* s1;     // S1.FFC after the run
        int notOverwritten; // "Not overwritten" reports
    };
    const Case cases[] = {
        {"-y", nullptr, 0, "second", 0},   {"-o+", nullptr, 0, "second", 0}, {"-y", "old", 0, "second", 0},
        {nullptr, nullptr, 1, "first", 1}, {nullptr, "old", 1, "old", 2},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const fs::path folder = tmp.path() / ("out" + std::to_string(n++));
        if (c.before) {
            fs::create_directories(folder);
            WriteFileBytes(folder / "S1.FFC", c.before);
        }
        std::vector<std::string> args = {"e"};
        if (c.sw) args.push_back(c.sw);
        args.insert(args.end(), {archive.string(), "*.*", folder.string() + "/"});
        const ProcessResult r = RunProcess(kUnrar, args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(ReadFileBytes(folder / "S1.FFC"), c.s1);
        EXPECT_EQ(ReadFileBytes(folder / "S2.FFC"), "2");
        EXPECT_EQ(Listing(folder), (std::set<std::string>{"S1.FFC", "S2.FFC"}));
        int reports = 0;
        for (std::size_t p = 0; (p = r.err.find("Not overwritten", p)) != std::string::npos; ++p) ++reports;
        EXPECT_EQ(reports, c.notOverwritten) << r.err;
    }
}

// RAR 4 helpers on archives of MakeStoredRar4: the marker and archive header take 20
// bytes, then come the file headers (32 bytes and the name) each followed by its data.
constexpr std::size_t kRar4FirstBlock = 20;

std::size_t Rar4BlockSize(const std::vector<std::uint8_t>& a, std::size_t at) {
    const std::size_t head = a[at + 5] | (a[at + 6] << 8);
    const std::size_t data =
        a[at + 7] | (a[at + 8] << 8) | (a[at + 9] << 16) | (std::size_t(a[at + 10]) << 24);
    return head + data;
}

// The archive with more flags on the header of entry `entry` (0: the first), its
// header checksum made again.
std::vector<std::uint8_t> WithRar4Flags(std::vector<std::uint8_t> a, int entry, std::uint8_t flags) {
    std::size_t at = kRar4FirstBlock;
    for (int i = 0; i < entry; ++i) at += Rar4BlockSize(a, at);
    a[at + 3] |= flags;
    const std::size_t head = a[at + 5] | (a[at + 6] << 8);
    const std::uint32_t crc = orvane::Crc32(std::span(a).subspan(at + 2, head - 2));
    a[at] = static_cast<std::uint8_t>(crc & 0xFF);
    a[at + 1] = static_cast<std::uint8_t>((crc >> 8) & 0xFF);
    return a;
}

// The archive with an old authenticity block (type 0x76, skipped by readers) before
// entry `entry`.
std::vector<std::uint8_t> WithBlockBefore(std::vector<std::uint8_t> a, int entry) {
    std::size_t at = kRar4FirstBlock;
    for (int i = 0; i < entry; ++i) at += Rar4BlockSize(a, at);
    std::vector<std::uint8_t> block;
    orvane::rar4::detail::PutBlock(block, {0x76, 0, 0, 7, 0});
    a.insert(a.begin() + static_cast<long>(at), block.begin(), block.end());
    return a;
}

// Entries that the archive library would not return one by one: two of one name one
// after the other in RAR 4 (read as the parts of one split file, the second lost), and
// in either format the parts of a file split across volumes (dropped or joined). Such an
// archive is refused before anything is written; in RAR 5 two entries of one name one
// after the other are two entries, and the last one wins.
TEST_F(UnrarExtract, EntriesTheLibraryWouldJoinOrDropAreNeverASilentSuccess) {
    using orvane::rar4::MakeStoredRar4;
    const auto twice4 =
        MakeStoredRar4({{"S1.FFC", Bytes("first")}, {"S1.FFC", Bytes("second")}, {"S2.FFC", Bytes("2")}});
    const auto two4 = MakeStoredRar4({{"S1.FFC", Bytes("first")}, {"S2.FFC", Bytes("2")}});
    const auto twice5 = [](std::uint64_t first, std::uint64_t second, std::uint8_t archiveFlags) {
        Rar5Entry a{"S1.FFC", Bytes("first")};
        Rar5Entry b{"S1.FFC", Bytes("second")};
        a.headerFlags = first;
        b.headerFlags = second;
        return MakeStoredRar5({a, b, {"S2.FFC", Bytes("2")}}, archiveFlags);
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> archive;
        int exitCode;
        const char* message;                      // in the error output, or nullptr
        std::map<std::string, std::string> files; // what the folder holds afterwards
    };
    const Case cases[] = {
        {"rar4, one after the other",
         twice4,
         2,
         "entries 1 and 2, one after the other, are both named S1.FFC",
         {}},
        {"rar4, a block between", WithBlockBefore(twice4, 1), 2, "are both named S1.FFC", {}},
        {"rar4, a folder and a file",
         MakeStoredRar4({{"S1.FFC", {}, true}, {"S1.FFC", Bytes("second")}}),
         2,
         "are both named S1.FFC",
         {}},
        {"rar4, apart",
         MakeStoredRar4({{"S1.FFC", Bytes("first")}, {"S2.FFC", Bytes("2")}, {"S1.FFC", Bytes("second")}}),
         0,
         nullptr,
         {{"S1.FFC", "second"}, {"S2.FFC", "2"}}},
        {"rar4, split after",
         WithRar4Flags(two4, 0, 0x02),
         2,
         "entry 1 is part of a file split across volumes",
         {}},
        {"rar4, split before",
         WithRar4Flags(two4, 1, 0x01),
         2,
         "entry 2 is part of a file split across volumes",
         {}},
        {"rar5, one after the other", twice5(0, 0, 0), 0, nullptr, {{"S1.FFC", "second"}, {"S2.FFC", "2"}}},
        {"rar5, split parts of a volume",
         twice5(0x0010, 0x0008, 0x01),
         2,
         "entry 1 is part of a file split",
         {}},
        {"rar5, split parts", twice5(0x0010, 0x0008, 0), 2, "entry 1 is part of a file split", {}},
        {"rar5, a lone later part", twice5(0, 0x0008, 0), 2, "entry 2 is part of a file split", {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path archive = tmp.path() / ("case" + std::to_string(n) + ".rar");
        const fs::path folder = tmp.path() / ("out" + std::to_string(n++));
        WriteBytes(archive, c.archive);
        const ProcessResult r =
            RunProcess(kUnrar, {"e", "-y", archive.string(), "*.*", folder.string() + "/"});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        if (c.message) {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        }
        EXPECT_EQ(r.out.find("All OK") != std::string::npos, c.exitCode == 0) << r.out;
        std::map<std::string, std::string> files;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec))
            files[e.path().filename().string()] = ReadFileBytes(e.path());
        EXPECT_EQ(files, c.files);
    }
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
    // Cut inside the first bytes of the second file header: the first entry is whole and
    // the archive would read as ending there.
    const std::vector<std::uint8_t> two =
        orvane::rar4::MakeStoredRar4({{"S1.FFC", Bytes("one")}, {"S2.FFC", Bytes("two")}});
    const std::vector<std::uint8_t> cutInHeader(two.begin(), two.begin() + 20 + 32 + 6 + 3 + 4);
    const std::vector<std::uint8_t> rar5 =
        MakeStoredRar5({{"S1.FFC", Bytes("one")}, {"S2.FFC", Bytes("two")}});
    const std::vector<std::uint8_t> rar5NoEnd(rar5.begin(), rar5.end() - 8);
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
        {"truncated", truncated, 2, "Corrupt archive"},
        {"cut-in-header", cutInHeader, 2, "ends inside a block header"},
        {"rar5-no-end", rar5NoEnd, 2, "ends before its end-of-archive block"},
        {"zeros.tar.gz", std::nullopt, 2, "not a RAR archive"},
    };
    ASSERT_EQ(
        WriteArchive(tmp.path() / "zeros.tar.gz.rar", "tar.gz", {{"Z.FFC", std::string(1 << 20, '\0')}}), "");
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

// A FIFO (or any special file) as the archive is refused at once. The guard thread
// stands in for a writer: an open that blocked on the FIFO would let it open its end,
// which releases the open and shows that the program waited on the FIFO.
TEST_F(UnrarExtract, FifoAsTheArchiveIsRefusedWithoutWaiting) {
    const fs::path fifo = tmp.path() / "S1.FFC.RAR";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    std::atomic<bool> done{false};
    std::atomic<bool> waitedOn{false};
    std::thread guard([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done && std::chrono::steady_clock::now() < deadline) {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                waitedOn = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const ProcessResult r = Unpack(fifo);
    const ProcessResult dev = Unpack("/dev/zero");
    done = true;
    guard.join();
    EXPECT_FALSE(waitedOn);
    EXPECT_EQ(r.exitCode, 6) << r.err;
    EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
    EXPECT_EQ(dev.exitCode, 6) << dev.err;
    EXPECT_FALSE(fs::exists(out()));
}

// An entry that says it holds more than the extractor writes in all (a sparse archive
// file, so the test writes nothing of it): refused before anything is written.
TEST_F(UnrarExtract, EntryLargerThanTheLimitIsNotExtracted) {
    const fs::path archive = tmp.path() / "big.rar";
    const std::uint64_t size = (std::uint64_t(300) << 20);
    std::vector<std::uint8_t> head = MakeStoredRar5({{"BIG.FFC", {}}});
    // The same archive with the empty entry's sizes made 300 MiB: rebuilt by hand.
    std::vector<std::uint8_t> h;
    orvane::testing::rar5::PutVint(h, 2);
    orvane::testing::rar5::PutVint(h, 0x0002);
    orvane::testing::rar5::PutVint(h, size);
    orvane::testing::rar5::PutVint(h, 0);
    orvane::testing::rar5::PutVint(h, size);
    orvane::testing::rar5::PutVint(h, 0x20);
    orvane::testing::rar5::PutVint(h, 0);
    orvane::testing::rar5::PutVint(h, 0);
    orvane::testing::rar5::PutVint(h, 7);
    for (char c : std::string("BIG.FFC")) h.push_back(static_cast<std::uint8_t>(c));
    std::vector<std::uint8_t> start(head.begin(), head.begin() + 8 + 8); // signature, main header
    orvane::testing::rar5::PutBlock(start, h);
    std::vector<std::uint8_t> end;
    orvane::testing::rar5::PutBlock(end, {5, 0, 0});
    {
        WriteBytes(archive, start);
        const int fd = ::open(archive.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, end.data(), end.size(), static_cast<off_t>(start.size() + size)),
                  static_cast<ssize_t>(end.size()));
        ::close(fd);
    }
    const ProcessResult r = Unpack(archive);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("more than 268435456 bytes"), std::string::npos) << r.err;
    EXPECT_TRUE(Listing(out()).empty());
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
