// OrvaneRbld as a process: what it leaves behind when it ends normally, when it is
// killed at any point, and when two run at the same time.
#include "platform/profile.h"
#include "rebuild_fixture.h"
#include "rebuild_run.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <thread>

namespace orvane {
namespace {

using orvane::testing::TempDir;
using test::Handoff;
namespace fs = std::filesystem;

std::vector<std::string> Args(const Handoff& h) {
    return {"/rf", "/N:" + h.descriptor.string(), "/F:63", "/V:3", "/G:80", "/L:5", "/C:10"};
}

// A finished acquisition: published descriptor naming a complete bitmap and raw file.
void ExpectPublished(const Handoff& h) {
    const fs::path nfo = h.Base() + ".NFO";
    ASSERT_TRUE(fs::exists(nfo));
    EXPECT_FALSE(fs::exists(h.descriptor));
    const auto file8 = profile::ReadString(nfo, "ACQUISITION", "File8").value_or("");
    const auto file16 = profile::ReadString(nfo, "ACQUISITION", "File16").value_or("");
    EXPECT_EQ(file8, h.Base() + ".bmp");
    EXPECT_EQ(file16, h.Base() + ".raw");
    EXPECT_EQ(fs::file_size(file8), static_cast<std::uintmax_t>(h.width * h.height + 1078));
    EXPECT_EQ(test::ReadBytes(file16), h.rawBytes);
    EXPECT_EQ(test::ReadBytes(h.lastRaw), h.rawBytes);
}

// An acquisition not yet finished: everything as handed over, nothing visible.
void ExpectUntouched(const Handoff& h, const std::vector<std::uint8_t>& descriptorBytes) {
    EXPECT_FALSE(fs::exists(h.Base() + ".NFO"));
    EXPECT_TRUE(fs::exists(h.descriptor));
    EXPECT_EQ(test::ReadBytes(h.working), h.rawBytes);
    EXPECT_EQ(test::ReadBytes(h.lastRaw), h.rawBytes);
    const auto now = test::ReadBytes(h.descriptor);
    // The descriptor is the one handed over, or the completed one (still ".NFOT").
    if (now != descriptorBytes) {
        EXPECT_EQ(profile::ReadString(h.descriptor, "ACQUISITION", "File16"), h.Base() + ".raw");
        EXPECT_EQ(test::ReadBytes(h.Base() + ".raw"), h.rawBytes);
    }
}

TEST(RebuildProcess, FinishesASize2Acquisition) {
    TempDir tmp;
    const Handoff h = test::MakeHandoff(tmp.path(), 1300, 1696);
    const test::RunResult r = test::RunRbld(Args(h));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err.find("failed with error"), std::string::npos) << r.err;
    ExpectPublished(h);
    EXPECT_FALSE(fs::exists(h.working));
    EXPECT_TRUE(fs::exists(tmp.path() / "LASTACQK2.raw.bmp"));
}

TEST(RebuildProcess, ReportsGoToStderrWithoutADisplay) {
    const test::RunResult r = test::RunRbld({"/N:/nowhere/LAS1.NFOT"}, {{"QT_QPA_PLATFORM", ""}});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(
        r.err.find("Error: invalid mode failed with error 160 : One or more arguments are not correct."),
        std::string::npos)
        << r.err;
}

// "/PW" where nobody can see the dialog (the offscreen platform): it closes at once
// instead of waiting forever, and the acquisition is finished.
TEST(RebuildProcess, DialogNobodyCanSeeDoesNotBlock) {
    TempDir tmp;
    const Handoff h = test::MakeHandoff(tmp.path(), 64, 80);
    std::vector<std::string> args = Args(h);
    args.push_back("/PW");
    const test::RunResult r = test::RunRbld(args, {}, 30000);
    EXPECT_EQ(r.exitCode, 0);
    ExpectPublished(h);
}

// No platform asked for and no display to connect to: the program still runs (without
// a dialog or preview) instead of aborting in the platform's start.
TEST(RebuildProcess, NoDisplayAtAllStillFinishes) {
    TempDir tmp;
    const Handoff h = test::MakeHandoff(tmp.path(), 64, 80);
    std::vector<std::string> args = Args(h);
    args.insert(args.end(), {"/PW", "/Tx:322", "/Ty:200"});
    const test::RunResult r =
        test::RunRbld(args, {{"QT_QPA_PLATFORM", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, 30000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ExpectPublished(h);
}

class RebuildKilledAtStep : public ::testing::TestWithParam<int> {};

// Killed at each numbered step: before the publication nothing is lost or visible,
// after it the acquisition is complete.
TEST_P(RebuildKilledAtStep, LeavesTheAcquisitionWhole) {
    TempDir tmp;
    const Handoff h = test::MakeHandoff(tmp.path(), 64, 160);
    const auto descriptorBytes = test::ReadBytes(h.descriptor);
    const int step = GetParam();
    const test::RunResult r = test::RunRbld(Args(h), {{kAbortStepVariable, std::to_string(step)}});
    EXPECT_EQ(r.exitCode, 128 + 9);
    if (step < static_cast<int>(RebuildStep::Published)) {
        ExpectUntouched(h, descriptorBytes);
    } else {
        ExpectPublished(h);
    }
    // A later run on the same hand-off finishes it.
    if (step < static_cast<int>(RebuildStep::Published)) {
        EXPECT_EQ(test::RunRbld(Args(h)).exitCode, 0);
        ExpectPublished(h);
        // Once the completed descriptor names the result file, the working name is no
        // longer known to a second run and stays behind as a spare copy.
        if (step < static_cast<int>(RebuildStep::KeysWritten)) {
            EXPECT_FALSE(fs::exists(h.working));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, RebuildKilledAtStep,
                         ::testing::Range(static_cast<int>(RebuildStep::Parsed),
                                          static_cast<int>(RebuildStep::WorkingRemoved) + 1));

TEST(RebuildProcess, KilledAfterDelaysNeverPublishesHalfAnAcquisition) {
    for (const int delay : {0, 2, 5, 10, 20, 40, 80, 160}) {
        SCOPED_TRACE(delay);
        TempDir tmp;
        const Handoff h = test::MakeHandoff(tmp.path(), 1300, 1696);
        const auto descriptorBytes = test::ReadBytes(h.descriptor);
        (void)test::RunRbld(Args(h), {}, delay);
        if (fs::exists(h.Base() + ".NFO")) {
            ExpectPublished(h);
        } else {
            ExpectUntouched(h, descriptorBytes);
        }
    }
}

TEST(RebuildProcess, TwoAcquisitionsInQuickSuccessionBothPublish) {
    TempDir tmp;
    const Handoff a = test::MakeHandoff(tmp.path(), 1000, 1496, "LAS0A01");
    const Handoff b = test::MakeHandoff(tmp.path(), 1000, 1496, "LAS0A02");
    test::RunResult ra, rb;
    std::thread first([&] { ra = test::RunRbld(Args(a)); });
    std::thread second([&] { rb = test::RunRbld(Args(b)); });
    first.join();
    second.join();
    EXPECT_EQ(ra.exitCode, 0);
    EXPECT_EQ(rb.exitCode, 0);
    ExpectPublished(a);
    ExpectPublished(b);
}

} // namespace
} // namespace orvane
