// The main routine in process: the failure table and the finished files.
#include "handoff_descriptor.h"
#include "platform/profile.h"
#include "platform/replace_file.h"
#include "rebuild_fixture.h"
#include "rebuild_run.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {
namespace {

std::uint32_t ReadLe32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
std::uint32_t ReadLe16(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
}

using orvane::testing::TempDir;
using test::Handoff;
namespace fs = std::filesystem;

// Every name of the folder with what it is: the bytes of a file (its size alone for a
// large one), the target of a link, the kind of anything else.
std::map<std::string, std::vector<std::uint8_t>> Snapshot(const fs::path& folder) {
    std::map<std::string, std::vector<std::uint8_t>> files;
    const auto text = [](const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(e.path(), folder).string();
        const fs::file_status st = e.symlink_status();
        if (fs::is_symlink(st))
            files[name] = text("-> " + fs::read_symlink(e.path()).string());
        else if (fs::is_regular_file(st) && e.file_size() > (std::uintmax_t(16) << 20))
            files[name] = text("size " + std::to_string(e.file_size()));
        else if (fs::is_regular_file(st))
            files[name] = test::ReadBytes(e.path());
        else
            files[name] = text("kind " + std::to_string(static_cast<int>(st.type())));
    }
    return files;
}

struct RunOutcome {
    std::vector<std::string> reports;
    std::vector<std::string> logs;
    bool dialogRan = false;
    bool slept = false;
};

RunOutcome RunWith(const std::vector<std::string>& args) {
    RunOutcome run;
    RebuildHooks hooks;
    hooks.report = [&run](const std::string& text) { run.reports.push_back(text); };
    hooks.log = [&run](const std::string& line) { run.logs.push_back(line); };
    hooks.runDialog = [&run](PicturePtr&, std::vector<std::uint16_t>&, int&, int&) {
        run.dialogRan = true;
        return false;
    };
    hooks.sleepMs = [&run](int) { run.slept = true; };
    RunRebuild(ParseRebuildArguments(args), hooks);
    return run;
}

struct FailureCase {
    const char* name;
    // Prepares the folder (the hand-off is already there) and gives the arguments.
    std::function<std::vector<std::string>(const Handoff&)> prepare;
    // The expected report; "$D" stands for the descriptor path, "$P" for the folder,
    // "$F" for the File16 value.
    std::string report;
    // A text the one log line holds; empty: nothing is logged.
    std::string log = "";
};

std::string Fill(std::string text, const Handoff& h, const std::string& file16) {
    for (std::size_t p; (p = text.find("$D")) != std::string::npos;)
        text.replace(p, 2, h.descriptor.string());
    for (std::size_t p; (p = text.find("$P")) != std::string::npos;) text.replace(p, 2, h.folder.string());
    for (std::size_t p; (p = text.find("$F")) != std::string::npos;) text.replace(p, 2, file16);
    return text;
}

const std::string kBadArgs = " failed with error 160 : One or more arguments are not correct.";
const std::string kNotFound = " failed with error 2 : The system cannot find the file specified.";

std::vector<std::string> Rf(const Handoff& h) {
    return {"/rf", "/N:" + h.descriptor.string()};
}

void SetKey(const Handoff& h, const char* key, const std::string& value) {
    ASSERT_TRUE(profile::WriteString(h.descriptor, "ACQUISITION", key, value));
    fs::remove(fs::path(h.descriptor.string() + ".lock"));
}

// The hand-off descriptor under another name in the same folder.
std::vector<std::string> RenamedDescriptor(const Handoff& h, const std::string& name) {
    fs::rename(h.descriptor, h.folder / name);
    return {"/rf", "/N:" + (h.folder / name).string()};
}

void WriteText(const fs::path& file, const std::string& text) {
    test::WriteBytes(file, text.data(), text.size());
}

const std::string kTaken = " failed with error 183 : Cannot create a file when that file already exists.";
const std::string kSameFile = " failed with error 87 : The parameter is incorrect.";
const std::string kBadName =
    " failed with error 123 : The filename, directory name, or volume label syntax is incorrect.";

const FailureCase kFailures[] = {
    {"NoDescriptorArgument", [](const Handoff&) { return std::vector<std::string>{"/rf"}; },
     "invalid /N:" + kBadArgs},
    {"OnlyDescriptor",
     [](const Handoff& h) { return std::vector<std::string>{"/N:" + h.descriptor.string()}; },
     "invalid mode" + kBadArgs},
    {"DescriptorMissing",
     [](const Handoff& h) {
         return std::vector<std::string>{"/rb", "/N:" + (h.folder / "GONE.NFOT").string()};
     },
     "$P/GONE.NFOT" + kNotFound},
    {"DescriptorIsAFolder",
     [](const Handoff& h) {
         fs::create_directory(h.folder / "DIR.NFOT");
         return std::vector<std::string>{"/rb", "/N:" + (h.folder / "DIR.NFOT").string()};
     },
     "$P/DIR.NFOT" + kNotFound, "not a regular file"},
    {"File16Empty",
     [](const Handoff& h) {
         SetKey(h, "File16", "");
         return Rf(h);
     },
     "GetPrivateProfileString" + kNotFound},
    {"File16Missing",
     [](const Handoff& h) {
         SetKey(h, "File16", (h.folder / "GONE.TMP").string());
         return Rf(h);
     },
     "$F" + kNotFound},
    {"File16IsAFolder",
     [](const Handoff& h) {
         fs::create_directory(h.folder / "SUB.TMP");
         SetKey(h, "File16", (h.folder / "SUB.TMP").string());
         return Rf(h);
     },
     "ReadFile 16 failed with error 5 : Access is denied."},
    {"File16TooSmall",
     [](const Handoff& h) {
         test::WriteBytes(h.working, h.rawBytes.data(), 10238);
         SetKey(h, "Width", "1");
         SetKey(h, "Height", "5119");
         return Rf(h);
     },
     "ReadFile 16 failed with error 13 : The data is invalid."},
    {"File16ShorterThanAnnounced",
     [](const Handoff& h) {
         SetKey(h, "Height", "81");
         return Rf(h);
     },
     "Size of file 16 failed with error 0 : The operation completed successfully."},
    {"File16LongerThanAnnounced",
     [](const Handoff& h) {
         std::vector<std::uint8_t> longer = h.rawBytes;
         longer.resize(longer.size() + 2);
         test::WriteBytes(h.working, longer.data(), longer.size());
         return Rf(h);
     },
     "Size of file 16 failed with error 0 : The operation completed successfully."},
    {"NegativeSizes",
     [](const Handoff& h) {
         // (-64) x (-80) x 2 is the file size, but a size below 1 is never taken.
         SetKey(h, "Width", "-64");
         SetKey(h, "Height", "-80");
         return Rf(h);
     },
     "Size of file 16 failed with error 0 : The operation completed successfully."},
    {"ZeroWidth",
     [](const Handoff& h) {
         SetKey(h, "Width", "0");
         return Rf(h);
     },
     "Size of file 16 failed with error 0 : The operation completed successfully."},
    {"ProductOverflows32Bits",
     [](const Handoff& h) {
         // 65536 x 32769 x 2 wraps to 131072 in 32 bits.
         std::vector<std::uint8_t> bytes(131072, 1);
         test::WriteBytes(h.working, bytes.data(), bytes.size());
         SetKey(h, "Width", "65536");
         SetKey(h, "Height", "32769");
         return Rf(h);
     },
     "Size of file 16 failed with error 0 : The operation completed successfully."},
    {"SizesNotNumbers",
     [](const Handoff& h) {
         SetKey(h, "Width", "abc");
         return Rf(h);
     },
     "Size of file 16 failed with error 0 : The operation completed successfully."},

    // Only a hand-off descriptor is published: its name without the last character
    // would otherwise be any file at all (here the raw file of another acquisition).
    {"NotAHandoffName",
     [](const Handoff& h) {
         WriteText(h.folder / "LAS1A2B.raw", "another acquisition");
         return RenamedDescriptor(h, "LAS1A2B.rawX");
     },
     "$P/LAS1A2B.rawX" + kBadName},
    {"NothingBeforeTheExtension", [](const Handoff& h) { return RenamedDescriptor(h, ".NFOT"); },
     "$P/.NFOT" + kBadName},
    {"NoExtensionAtAll", [](const Handoff& h) { return RenamedDescriptor(h, "NFOT"); }, "$P/NFOT" + kBadName},

    // Result names that are taken: never replaced, the run fails and keeps everything
    // (what it had put in place and its temporary files are gone again).
    {"PublishedNameTaken",
     [](const Handoff& h) {
         WriteText(h.Base() + ".NFO", "[ACQUISITION]\r\nFile16=other\r\n");
         return Rf(h);
     },
     "$P/LAS1A2B.NFO" + kTaken},
    {"PublishedNameTakenByAFolder",
     [](const Handoff& h) {
         fs::create_directory(h.Base() + ".NFO");
         return Rf(h);
     },
     "$P/LAS1A2B.NFO" + kTaken},
    {"BitmapNameTaken",
     [](const Handoff& h) {
         WriteText(h.Base() + ".bmp", "somebody's picture");
         return Rf(h);
     },
     "$P/LAS1A2B.bmp" + kTaken},
    {"RawNameTaken",
     [](const Handoff& h) {
         WriteText(h.Base() + ".raw", "somebody's samples");
         return Rf(h);
     },
     "$P/LAS1A2B.raw" + kTaken},
    {"RawNameTakenByADanglingLink",
     [](const Handoff& h) {
         fs::create_symlink(h.folder / "nowhere", h.Base() + ".raw");
         return Rf(h);
     },
     "$P/LAS1A2B.raw" + kTaken},

    // An input that is also an output is refused before anything is written.
    {"File16IsTheBitmap",
     [](const Handoff& h) {
         fs::rename(h.working, h.Base() + ".bmp");
         SetKey(h, "File16", h.Base() + ".bmp");
         return Rf(h);
     },
     "$F" + kSameFile},
    {"File16IsTheExtraBitmap",
     [](const Handoff& h) {
         fs::rename(h.working, h.folder / "LASTACQK2.raw.bmp");
         SetKey(h, "File16", (h.folder / "LASTACQK2.raw.bmp").string());
         return Rf(h);
     },
     "$F" + kSameFile},
    {"File16IsTheRawTarget",
     [](const Handoff& h) {
         fs::rename(h.working, h.Base() + ".raw");
         SetKey(h, "File16", h.Base() + ".raw");
         return Rf(h);
     },
     "$F" + kSameFile},
    {"File16ThroughAnotherFolderName",
     [](const Handoff& h) {
         fs::create_directory_symlink(h.folder, h.folder / "alias");
         fs::rename(h.working, h.Base() + ".bmp");
         SetKey(h, "File16", (h.folder / "alias" / "LAS1A2B.bmp").string());
         return Rf(h);
     },
     "$F" + kSameFile},
    {"File16HardLinkedAsTheExtraBitmap",
     [](const Handoff& h) {
         fs::create_hard_link(h.working, h.folder / "LASTACQK2.raw.bmp");
         return Rf(h);
     },
     "$F" + kSameFile},
    {"File16IsTheDescriptor",
     [](const Handoff& h) {
         SetKey(h, "File16", h.descriptor.string());
         return Rf(h);
     },
     "$F" + kSameFile},
    {"BitmapWouldBeTheExtraBitmap",
     [](const Handoff& h) { return RenamedDescriptor(h, "LASTACQK2.raw.NFOT"); },
     "$P/LASTACQK2.raw.NFOT" + kSameFile},
    {"NameTheDescriptorCannotCarry", [](const Handoff& h) { return RenamedDescriptor(h, "LAS\n1A2B.NFOT"); },
     "$P/LAS\n1A2B.NFOT" + kBadName},

    // A descriptor that cannot be rewritten is not published.
    {"DescriptorReadOnly",
     [](const Handoff& h) {
         fs::permissions(h.descriptor,
                         fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         return Rf(h);
     },
     kNfoFileError},

    // Special and oversized files are not read (and nothing blocks on them).
    {"DescriptorIsAFifo",
     [](const Handoff& h) {
         fs::remove(h.descriptor);
         if (::mkfifo(h.descriptor.c_str(), 0644) != 0) throw std::runtime_error("mkfifo");
         return Rf(h);
     },
     "$D" + kNotFound, "not a regular file"},
    {"DescriptorIsALinkToADevice",
     [](const Handoff& h) {
         fs::remove(h.descriptor);
         fs::create_symlink("/dev/zero", h.descriptor);
         return Rf(h);
     },
     "$D" + kNotFound, "not a regular file"},
    {"DescriptorHuge",
     [](const Handoff& h) {
         fs::resize_file(h.descriptor, std::uintmax_t(3) << 30); // sparse
         return Rf(h);
     },
     "$D failed with error 13 : The data is invalid.", "larger than 4194304 bytes"},

    // A working file that is not a file of its own: the raw file of another acquisition
    // planted under its name, as a symbolic link or as a second name (hard link). It is
    // never published (two acquisitions would share one file), and the other one stays.
    {"File16IsASymbolicLinkToAnotherAcquisition",
     [](const Handoff& h) {
         fs::rename(h.working, h.folder / "LAS0999.raw");
         fs::create_symlink(h.folder / "LAS0999.raw", h.working);
         return Rf(h);
     },
     "ReadFile 16 failed with error 5 : Access is denied.", "a symbolic link"},
    {"File16IsAHardLinkOfAnotherAcquisition",
     [](const Handoff& h) {
         fs::rename(h.working, h.folder / "LAS0999.raw");
         fs::create_hard_link(h.folder / "LAS0999.raw", h.working);
         return Rf(h);
     },
     "ReadFile 16 failed with error 5 : Access is denied.", "more than one name"},
    {"File16IsAFifo",
     [](const Handoff& h) {
         fs::remove(h.working);
         if (::mkfifo(h.working.c_str(), 0644) != 0) throw std::runtime_error("mkfifo");
         return Rf(h);
     },
     "ReadFile 16 failed with error 5 : Access is denied."},
};

class RebuildFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(RebuildFailure, ReportsAndWritesNothing) {
    TempDir tmp;
    const Handoff h = test::MakeHandoff(tmp.path(), 64, 80);
    const auto args = GetParam().prepare(h);
    const std::string file16 = profile::ReadString(h.descriptor, "ACQUISITION", "File16").value_or("");
    const auto before = Snapshot(tmp.path());
    const RunOutcome run = RunWith(args);
    ASSERT_EQ(run.reports.size(), 1u);
    EXPECT_EQ(run.reports[0], Fill(GetParam().report, h, file16));
    EXPECT_EQ(Snapshot(tmp.path()), before);
    if (GetParam().log.empty()) {
        EXPECT_TRUE(run.logs.empty());
    } else {
        ASSERT_EQ(run.logs.size(), 1u);
        EXPECT_NE(run.logs[0].find(GetParam().log), std::string::npos) << run.logs[0];
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RebuildFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RebuildRoutine, ModeFtEndsSilently) {
    TempDir tmp;
    const Handoff h = test::MakeHandoff(tmp.path(), 64, 80);
    const auto before = Snapshot(tmp.path());
    const RunOutcome run = RunWith({"/ft", "/N:" + h.descriptor.string()});
    EXPECT_TRUE(run.reports.empty());
    EXPECT_EQ(Snapshot(tmp.path()), before);
}

// The smallest file taken: 10240 bytes, 64 x 80.
TEST(RebuildRoutine, FinishesTheAcquisition) {
    TempDir tmp;
    const Handoff h = test::MakeHandoff(tmp.path(), 64, 80);
    const RunOutcome run = RunWith({"/rb", "/N:" + h.descriptor.string(), "/Tx:300", "/Ty:200"});
    EXPECT_TRUE(run.reports.empty());
    EXPECT_TRUE(run.dialogRan);
    EXPECT_FALSE(run.slept) << "no preview can be shown here, so there is nothing to wait for";

    const fs::path nfo = tmp.path() / "LAS1A2B.NFO";
    const fs::path bmp = tmp.path() / "LAS1A2B.bmp";
    const fs::path raw = tmp.path() / "LAS1A2B.raw";
    ASSERT_TRUE(fs::exists(nfo));
    EXPECT_FALSE(fs::exists(h.descriptor));
    EXPECT_FALSE(fs::exists(h.working));
    // Exactly the results beside the last acquisition: no temporary or lock file.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(tmp.path())) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"LAS1A2B.NFO", "LAS1A2B.bmp", "LAS1A2B.raw", "LASTACQKII.RAW",
                                            "LASTACQK2.raw.bmp"}));
    EXPECT_EQ(test::ReadBytes(raw), h.rawBytes);
    EXPECT_EQ(test::ReadBytes(h.lastRaw), h.rawBytes);
    EXPECT_EQ(profile::ReadString(nfo, "ACQUISITION", "File8"), bmp.string());
    EXPECT_EQ(profile::ReadString(nfo, "ACQUISITION", "File16"), raw.string());
    EXPECT_EQ(profile::ReadString(nfo, "ACQUISITION", "Width"), "64");
    EXPECT_EQ(profile::ReadString(nfo, "ACQUISITION", "Height"), "80");
    EXPECT_EQ(profile::ReadString(nfo, "FILTER", "Gamma"), "1.00");
    // Still UTF-16LE with its byte-order mark.
    const auto nfoBytes = test::ReadBytes(nfo);
    ASSERT_GE(nfoBytes.size(), 2u);
    EXPECT_EQ(nfoBytes[0], 0xFF);
    EXPECT_EQ(nfoBytes[1], 0xFE);

    // The 8-bit bitmap: 64 x 80, 8 bits, 50000 pixels per metre, 1078-byte header.
    const auto b = test::ReadBytes(bmp);
    ASSERT_EQ(b.size(), 64u * 80u + 1078u);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(ReadLe32(b.data() + 10), 1078u);
    EXPECT_EQ(ReadLe32(b.data() + 18), 64u);
    EXPECT_EQ(ReadLe32(b.data() + 22), 80u);
    EXPECT_EQ(ReadLe16(b.data() + 28), 8u);
    EXPECT_EQ(ReadLe32(b.data() + 38), 50000u);
    // The extra 24-bit copy.
    const auto extra = test::ReadBytes(tmp.path() / "LASTACQK2.raw.bmp");
    ASSERT_GT(extra.size(), 54u);
    EXPECT_EQ(ReadLe16(extra.data() + 28), 24u);
}

// "LASTACQKII.RAW" as the working file (no temporary name could be made): it stays
// the last acquisition, and the result raw file is a copy of its own.
TEST(RebuildRoutine, LastRawAsTheWorkingFileStays) {
    TempDir tmp;
    const Handoff h = test::MakeHandoff(tmp.path(), 64, 80, "LASTACQKII");
    SetKey(h, "File16", h.lastRaw.string());
    fs::remove(h.working);
    const RunOutcome run = RunWith(Rf(h));
    ASSERT_TRUE(run.reports.empty()) << run.reports[0];
    const fs::path nfo = tmp.path() / "LASTACQKII.NFO";
    const fs::path raw = tmp.path() / "LASTACQKII.raw";
    EXPECT_EQ(profile::ReadString(nfo, "ACQUISITION", "File16"), raw.string());
    EXPECT_EQ(test::ReadBytes(raw), h.rawBytes);
    EXPECT_EQ(test::ReadBytes(h.lastRaw), h.rawBytes);
    EXPECT_FALSE(fs::equivalent(raw, h.lastRaw));
    EXPECT_FALSE(fs::exists(h.descriptor));
}

// "LASTACQK2.raw.bmp" is replaced each time, but a node that is not a file is left as it
// is (and never opened); the acquisition is finished all the same.
TEST(RebuildRoutine, ExtraBitmapNameHeldByAFifoIsLeftAlone) {
    TempDir tmp;
    const Handoff h = test::MakeHandoff(tmp.path(), 64, 80);
    const fs::path extra = tmp.path() / "LASTACQK2.raw.bmp";
    ASSERT_EQ(::mkfifo(extra.c_str(), 0644), 0);
    const RunOutcome run = RunWith(Rf(h));
    ASSERT_TRUE(run.reports.empty()) << run.reports[0];
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(extra)));
    EXPECT_TRUE(fs::exists(h.Base() + ".NFO"));
    for (const auto& e : fs::directory_iterator(tmp.path()))
        EXPECT_FALSE(TemporaryNameWriter(e.path().filename().string())) << e.path();
}

// A hand-off another run works on (it holds the descriptor's lock) is left to it.
TEST(RebuildRoutine, DescriptorInUseIsLeftToItsOwner) {
    TempDir tmp;
    const Handoff h = test::MakeHandoff(tmp.path(), 64, 80);
    const int owner = ::open(h.descriptor.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(owner, 0);
    ASSERT_EQ(::flock(owner, LOCK_EX), 0);
    const auto before = Snapshot(tmp.path());
    const RunOutcome run = RunWith(Rf(h));
    ::close(owner);
    ASSERT_EQ(run.reports.size(), 1u);
    EXPECT_EQ(run.reports[0], h.descriptor.string() +
                                  " failed with error 32 : The process cannot access the file because it is "
                                  "being used by another process.");
    EXPECT_EQ(Snapshot(tmp.path()), before);
}

// A run on a hand-off whose results an earlier run put in place and published (it was
// stopped before removing the hand-off names): the publication stands, the working file
// and the ".NFOT" go, and nothing is reported.
TEST(RebuildRoutine, EarlierPublicationIsFinished) {
    TempDir tmp;
    const Handoff h = test::MakeHandoff(tmp.path(), 64, 80);
    const auto handedOver = test::ReadBytes(h.descriptor);
    const auto working = test::ReadBytes(h.working);
    ASSERT_TRUE(RunWith(Rf(h)).reports.empty());
    // The state of a run stopped right after the publication.
    test::WriteBytes(h.descriptor, handedOver.data(), handedOver.size());
    test::WriteBytes(h.working, working.data(), working.size());
    const auto published = test::ReadBytes(h.Base() + ".NFO");
    const RunOutcome run = RunWith(Rf(h));
    EXPECT_TRUE(run.reports.empty()) << run.reports[0];
    EXPECT_EQ(test::ReadBytes(h.Base() + ".NFO"), published);
    EXPECT_FALSE(fs::exists(h.descriptor));
    EXPECT_FALSE(fs::exists(h.working));
    EXPECT_EQ(test::ReadBytes(h.Base() + ".raw"), h.rawBytes);
}

// The orientation dialog ending with OK after a quarter turn of the picture and the samples.
bool TurnAndOk(PicturePtr& picture, std::vector<std::uint16_t>& samples, int& w, int& hh,
               std::vector<std::uint16_t>& expected) {
    RotateFlipPicture(*picture, RotateFlip::Rotate90FlipNone);
    std::vector<std::uint16_t> turned(samples.size());
    for (int i = 0; i < hh; ++i)
        for (int j = 0; j < w; ++j)
            turned[static_cast<std::size_t>((w - 1 - j) * hh + i)] =
                samples[static_cast<std::size_t>(i * w + j)];
    samples = turned;
    expected = turned;
    std::swap(w, hh);
    return true;
}

TEST(RebuildRoutine, OkInTheDialogKeepsTheTurnInBothFiles) {
    TempDir tmp;
    const Handoff h = test::MakeHandoff(tmp.path(), 64, 160);
    RebuildHooks hooks;
    std::vector<std::string> reports;
    hooks.report = [&](const std::string& t) { reports.push_back(t); };
    std::vector<std::uint16_t> expected;
    hooks.runDialog = [&](PicturePtr& picture, std::vector<std::uint16_t>& samples, int& w, int& hh) {
        return TurnAndOk(picture, samples, w, hh, expected);
    };
    RunRebuild(ParseRebuildArguments({"/rf", "/PW", "/N:" + h.descriptor.string()}), hooks);
    ASSERT_TRUE(reports.empty());
    const fs::path nfo = tmp.path() / "LAS1A2B.NFO";
    EXPECT_EQ(profile::ReadString(nfo, "ACQUISITION", "Width"), "160");
    EXPECT_EQ(profile::ReadString(nfo, "ACQUISITION", "Height"), "64");
    const auto raw = test::ReadBytes(tmp.path() / "LAS1A2B.raw");
    ASSERT_EQ(raw.size(), expected.size() * 2);
    EXPECT_EQ(std::memcmp(raw.data(), expected.data(), raw.size()), 0);
    EXPECT_EQ(ReadLe32(test::ReadBytes(tmp.path() / "LAS1A2B.bmp").data() + 18), 160u);
}

} // namespace
} // namespace orvane
