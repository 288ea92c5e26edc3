// The main routine in process: the failure table and the finished files.
#include "platform/profile.h"
#include "rebuild_fixture.h"
#include "rebuild_run.h"
#include "support/temp_dir.h"
#include <cstring>

#include <gtest/gtest.h>

#include <map>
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

// Every file of the folder with its bytes.
std::map<std::string, std::vector<std::uint8_t>> Snapshot(const fs::path& folder) {
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (e.is_regular_file())
            files[fs::relative(e.path(), folder).string()] = test::ReadBytes(e.path());
        else
            files[fs::relative(e.path(), folder).string() + "/"] = {};
    }
    return files;
}

struct RunOutcome {
    std::vector<std::string> reports;
    bool dialogRan = false;
    bool slept = false;
};

RunOutcome RunWith(const std::vector<std::string>& args) {
    RunOutcome run;
    RebuildHooks hooks;
    hooks.report = [&run](const std::string& text) { run.reports.push_back(text); };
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
    // The expected report; "$D" stands for the descriptor path, "$F" for the File16 value.
    std::string report;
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

const FailureCase kFailures[] = {
    {"NoDescriptorArgument", [](const Handoff&) { return std::vector<std::string>{"/rf"}; },
     "invalid /N:" + kBadArgs},
    {"OnlyDescriptor",
     [](const Handoff& h) { return std::vector<std::string>{"/N:" + h.descriptor.string()}; },
     "invalid mode" + kBadArgs},
    {"DescriptorMissing",
     [](const Handoff& h) {
         return std::vector<std::string>{"/rb", "/N:" + h.descriptor.string() + "X"};
     },
     "$DX" + kNotFound},
    {"DescriptorIsAFolder",
     [](const Handoff& h) {
         fs::create_directory(h.folder / "DIR.NFOT");
         return std::vector<std::string>{"/rb", "/N:" + (h.folder / "DIR.NFOT").string()};
     },
     "$P/DIR.NFOT" + kNotFound},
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
    EXPECT_FALSE(run.dialogRan);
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
    EXPECT_FALSE(fs::exists(fs::path(h.descriptor.string() + ".lock")));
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

// Keys that cannot be written into the descriptor (a read-only file): the descriptor
// still names the working file, so that file must stay.
TEST(RebuildRoutine, DescriptorKeysNotWrittenKeepTheFileItNames) {
    TempDir tmp;
    const Handoff h = test::MakeHandoff(tmp.path(), 64, 80);
    fs::permissions(h.descriptor, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const RunOutcome run = RunWith({"/rb", "/N:" + h.descriptor.string()});
    EXPECT_TRUE(run.reports.empty());
    const fs::path nfo = tmp.path() / "LAS1A2B.NFO";
    ASSERT_TRUE(fs::exists(nfo));
    const std::string file16 = profile::ReadString(nfo, "ACQUISITION", "File16").value_or("");
    EXPECT_EQ(file16, h.working.string());
    EXPECT_EQ(test::ReadBytes(file16), h.rawBytes);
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

// The turned samples cannot be stored (their temporary name is taken by a folder): the
// raw file keeps the samples as they came, and Width and Height still describe them.
TEST(RebuildRoutine, ATurnThatCannotBeStoredLeavesWidthAndHeightOfTheRawFile) {
    TempDir tmp;
    const Handoff h = test::MakeHandoff(tmp.path(), 64, 160);
    fs::create_directory(tmp.path() / ("LAS1A2B.raw.part" + std::to_string(::getpid())));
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
    ASSERT_TRUE(fs::exists(nfo));
    EXPECT_EQ(profile::ReadString(nfo, "ACQUISITION", "Width"), "64");
    EXPECT_EQ(profile::ReadString(nfo, "ACQUISITION", "Height"), "160");
    const std::string file16 = profile::ReadString(nfo, "ACQUISITION", "File16").value_or("");
    EXPECT_EQ(test::ReadBytes(file16), h.rawBytes);
}

} // namespace
} // namespace orvane
