// Damaged archives and the limits of the extractor, run in process (the same code the
// program runs) so that every cut and every mutated byte of small archives is tried.
#include "simulator/content/rar4_writer.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "tools/rar5_writer.h"
#include "tools/unrar/extract.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <sys/statvfs.h>

namespace {

namespace fs = std::filesystem;
using namespace orvane::testing;
using namespace orvane::unrar;

std::vector<std::uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

std::string Pattern(std::size_t n, int seed) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s.push_back(static_cast<char>((i * 31 + static_cast<std::size_t>(seed)) & 0xFF));
    return s;
}

// The entries of the test archives, by name.
const std::map<std::string, std::string> kEntries = {
    {"A.FFC", Pattern(300, 1)}, {"B.FFC", Pattern(5, 2)}, {"C.FFC", Pattern(120, 3)}};

std::vector<std::uint8_t> Archive(const std::string& format) {
    if (format == "rar4") {
        std::vector<orvane::rar4::Rar4Entry> entries;
        for (const auto& [name, data] : kEntries) entries.push_back({name, Bytes(data)});
        return orvane::rar4::MakeStoredRar4(entries);
    }
    std::vector<Rar5Entry> entries;
    for (const auto& [name, data] : kEntries) entries.push_back({name, Bytes(data)});
    return MakeStoredRar5(entries);
}

struct Outcome {
    int exitCode = -1;
    std::map<std::string, std::string> files; // what the folder holds afterwards
    std::string err;
};

class ExtractRun {
public:
    Outcome Run(const std::vector<std::uint8_t>& archive, const ExtractLimits& limits = {}) {
        const fs::path file = tmp_.path() / "a.rar";
        const fs::path folder = tmp_.path() / ("out" + std::to_string(n_++));
        WriteFileBytes(file, std::string(archive.begin(), archive.end()));
        CommandLine cmd;
        cmd.archive = file;
        cmd.masks = {"*.*"};
        cmd.folder = folder;
        cmd.overwrite = true;
        std::ostringstream out, err;
        Outcome o;
        o.exitCode = Extract(cmd, out, err, limits);
        o.err = err.str();
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec))
            o.files[e.path().filename().string()] = ReadFileBytes(e.path());
        fs::remove_all(folder, ec);
        return o;
    }

private:
    TempDir tmp_;
    int n_ = 0;
};

// What may be left in the folder after any run: whole, correct entries, nothing else
// (no part of an entry, no temporary file).
void ExpectOnlyWholeEntries(const Outcome& o, const std::string& what) {
    for (const auto& [name, data] : o.files) {
        const auto it = kEntries.find(name);
        ASSERT_NE(it, kEntries.end()) << what << ": unexpected file " << name;
        EXPECT_EQ(data, it->second) << what << ": " << name;
    }
}

class UnrarDamage : public ::testing::TestWithParam<std::string> {};

// Cut at every length: a RAR 5 archive is always refused and nothing is written (its
// end-of-archive block is missing); a RAR 4 archive, whose end block is optional, is
// taken only when cut exactly after a whole entry, with the entries before the cut.
TEST_P(UnrarDamage, EveryTruncationFailsOrGivesWholeEntries) {
    const std::vector<std::uint8_t> whole = Archive(GetParam());
    ExtractRun run;
    const Outcome full = run.Run(whole);
    ASSERT_EQ(full.exitCode, 0) << full.err;
    ASSERT_EQ(full.files, kEntries);
    // Where each entry of the RAR 4 archive ends (stored: header, then the data).
    std::map<std::size_t, std::size_t> entriesEndingAt;
    std::size_t pos = 20, count = 0;
    for (const auto& [name, data] : kEntries) {
        pos += 32 + name.size() + data.size();
        entriesEndingAt[pos] = ++count;
    }
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        const Outcome o = run.Run({whole.begin(), whole.begin() + static_cast<long>(cut)});
        const std::string what = GetParam() + " cut at " + std::to_string(cut);
        const auto boundary = entriesEndingAt.find(cut);
        if (GetParam() == "rar4" && boundary != entriesEndingAt.end()) {
            EXPECT_EQ(o.exitCode, 0) << what << ": " << o.err;
            EXPECT_EQ(o.files.size(), boundary->second) << what;
        } else {
            EXPECT_NE(o.exitCode, 0) << what;
            EXPECT_TRUE(o.files.empty()) << what;
            EXPECT_FALSE(o.err.empty()) << what;
        }
        ExpectOnlyWholeEntries(o, what);
    }
}

// Every byte changed in two ways: the archive is refused or some entries fail, but a
// file that is published is always a whole, correct entry, and success means all of them.
TEST_P(UnrarDamage, EveryMutatedByteFailsOrGivesWholeEntries) {
    const std::vector<std::uint8_t> whole = Archive(GetParam());
    ExtractRun run;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        for (const std::uint8_t flip : {std::uint8_t{0x01}, std::uint8_t{0xFF}}) {
            std::vector<std::uint8_t> bad = whole;
            bad[i] ^= flip;
            const Outcome o = run.Run(bad);
            const std::string what = GetParam() + " byte " + std::to_string(i) + " ^ " + std::to_string(flip);
            if (o.exitCode == 0) {
                EXPECT_EQ(o.files, kEntries) << what;
            } else {
                EXPECT_FALSE(o.err.empty()) << what;
            }
            ExpectOnlyWholeEntries(o, what);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, UnrarDamage, ::testing::Values("rar4", "rar5"),
                         [](const auto& info) { return info.param; });

// Entries that say they hold less than they do: the limit on the total is kept while
// writing; the entry that would pass it is removed and extraction stops there.
TEST(UnrarLimits, TotalSizeIsKeptWhileWriting) {
    const std::vector<std::uint8_t> archive =
        MakeStoredRar5({{"A.FFC", Bytes(Pattern(600, 1)), false, true, 10},
                        {"B.FFC", Bytes(Pattern(600, 2)), false, true, 10}});
    ExtractRun run;
    const Outcome fits = run.Run(archive, {1200, 0});
    EXPECT_EQ(fits.exitCode, 0) << fits.err;
    EXPECT_EQ(fits.files.size(), 2u);
    const Outcome over = run.Run(archive, {1000, 0});
    EXPECT_EQ(over.exitCode, 2);
    EXPECT_NE(over.err.find("more than"), std::string::npos) << over.err;
    EXPECT_EQ(over.files, (std::map<std::string, std::string>{{"A.FFC", Pattern(600, 1)}}));
}

// An entry that says it holds more than is left is not started.
TEST(UnrarLimits, DeclaredSizeBeyondTheLimitIsNotStarted) {
    const std::vector<std::uint8_t> archive =
        orvane::rar4::MakeStoredRar4({{"A.FFC", Bytes(Pattern(600, 1))}, {"B.FFC", Bytes(Pattern(600, 2))}});
    ExtractRun run;
    const Outcome o = run.Run(archive, {1000, 0});
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_EQ(o.files, (std::map<std::string, std::string>{{"A.FFC", Pattern(600, 1)}}));
}

// Free space: an extraction that would leave less than the reserve free writes nothing
// (here the reserve is more than the disk has).
TEST(UnrarLimits, FreeSpaceReserveIsKept) {
    TempDir tmp;
    struct statvfs vfs {};
    ASSERT_EQ(::statvfs(tmp.path().c_str(), &vfs), 0);
    const std::uint64_t free = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    const std::vector<std::uint8_t> archive = MakeStoredRar5({{"A.FFC", Bytes(Pattern(600, 1))}});
    ExtractRun run;
    const Outcome full = run.Run(archive, {kMaxExtractedBytes, free + (std::uint64_t(1) << 40)});
    EXPECT_EQ(full.exitCode, 5);
    EXPECT_NE(full.err.find("not enough free space"), std::string::npos) << full.err;
    EXPECT_TRUE(full.files.empty());
    EXPECT_EQ(run.Run(archive, {kMaxExtractedBytes, 0}).exitCode, 0);
}

} // namespace
