// OrvaneRbld as a process: what it leaves behind when it ends normally, when it is
// killed at any point, and when two run at the same time.
#include "platform/profile.h"
#include "platform/replace_file.h"
#include "rebuild_fixture.h"
#include "rebuild_run.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sys/stat.h>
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
    EXPECT_EQ(test::ReadBytes(h.descriptor), descriptorBytes);
    EXPECT_EQ(test::ReadBytes(h.working), h.rawBytes);
    EXPECT_EQ(test::ReadBytes(h.lastRaw), h.rawBytes);
}

// The temporary files in a folder.
std::set<std::string> Temporaries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (TemporaryNameWriter(name)) names.insert(name);
    }
    return names;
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
    EXPECT_EQ(r.exitCode, 2);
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

// Killed at each numbered step: before the publication nothing handed over has changed
// and nothing is visible, after it the published acquisition is complete; while the
// ".NFOT" is there a later run on the same hand-off finishes it (taking the results the
// first one had put in place) and leaves no temporary file of its own.
TEST_P(RebuildKilledAtStep, LeavesTheAcquisitionWhole) {
    TempDir tmp;
    const Handoff h = test::MakeHandoff(tmp.path(), 64, 160);
    const auto descriptorBytes = test::ReadBytes(h.descriptor);
    const int step = GetParam();
    const test::RunResult r = test::RunRbldKilledAt(static_cast<RebuildStep>(step), Args(h));
    EXPECT_EQ(r.exitCode, 128 + 9);
    const fs::path nfo = h.Base() + ".NFO";
    if (step < static_cast<int>(RebuildStep::Published)) {
        ExpectUntouched(h, descriptorBytes);
    } else {
        ASSERT_TRUE(fs::exists(nfo));
        EXPECT_EQ(test::ReadBytes(h.Base() + ".raw"), h.rawBytes);
        EXPECT_TRUE(fs::exists(h.Base() + ".bmp"));
    }
    if (step >= static_cast<int>(RebuildStep::HandoffRemoved)) {
        // Nothing is left to finish (and no ".NFOT" to start a run on).
        ExpectPublished(h);
        EXPECT_FALSE(fs::exists(h.working));
        return;
    }
    const auto published = fs::exists(nfo) ? test::ReadBytes(nfo) : std::vector<std::uint8_t>{};
    const std::set<std::string> leftOver = Temporaries(tmp.path());

    const test::RunResult again = test::RunRbld(Args(h));
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.err.find("failed with error"), std::string::npos) << again.err;
    ExpectPublished(h);
    EXPECT_FALSE(fs::exists(h.working));
    if (!published.empty()) {
        EXPECT_EQ(test::ReadBytes(nfo), published);
    }
    EXPECT_EQ(Temporaries(tmp.path()), leftOver);
}

INSTANTIATE_TEST_SUITE_P(Steps, RebuildKilledAtStep,
                         ::testing::Range(static_cast<int>(RebuildStep::Parsed),
                                          static_cast<int>(RebuildStep::ExtraBitmap) + 1));

TEST(RebuildProcess, KilledAfterDelaysNeverPublishesHalfAnAcquisition) {
    for (const int delay : {0, 2, 5, 10, 20, 40, 80, 160}) {
        SCOPED_TRACE(delay);
        TempDir tmp;
        const Handoff h = test::MakeHandoff(tmp.path(), 1300, 1696);
        const auto descriptorBytes = test::ReadBytes(h.descriptor);
        (void)test::RunRbld(Args(h), {}, delay);
        if (fs::exists(h.Base() + ".NFO")) {
            if (fs::exists(h.descriptor)) {
                // Killed between the publication and the removal of the hand-off: a
                // later run on it finishes it.
                EXPECT_EQ(test::RunRbld(Args(h)).exitCode, 0);
            }
            ExpectPublished(h);
        } else {
            ExpectUntouched(h, descriptorBytes);
        }
    }
}

// The failure of the report above in a descriptor named after another file: nothing in
// the folder changes (here, the raw file of a finished acquisition survives).
TEST(RebuildProcess, DescriptorNotNamedNfotTouchesNothing) {
    TempDir tmp;
    const Handoff h = test::MakeHandoff(tmp.path(), 64, 80, "LAS0001");
    const fs::path odd = tmp.path() / "LAS0001.rawX";
    fs::rename(h.descriptor, odd);
    const std::string keep = "the samples of another acquisition";
    test::WriteBytes(tmp.path() / "LAS0001.raw", keep.data(), keep.size());
    const test::RunResult r = test::RunRbld({"/rf", "/N:" + odd.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(odd.string() + " failed with error 123"), std::string::npos) << r.err;
    const auto raw = test::ReadBytes(tmp.path() / "LAS0001.raw");
    EXPECT_EQ(std::string(raw.begin(), raw.end()), keep);
    EXPECT_TRUE(fs::exists(odd));
    EXPECT_EQ(test::ReadBytes(h.working), h.rawBytes);
}

// Special files in place of the descriptor or the raw file: refused at once, never
// waited on (a FIFO without a writer would block an ordinary open for ever).
TEST(RebuildProcess, FifosInPlaceOfInputsDoNotBlock) {
    TempDir tmp;
    const Handoff h = test::MakeHandoff(tmp.path(), 64, 80);
    const fs::path fifo = tmp.path() / "FIFO.NFOT";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const test::RunResult d = test::RunRbld({"/rf", "/N:" + fifo.string()}, {}, 20000);
    EXPECT_EQ(d.exitCode, 1);
    EXPECT_NE(d.err.find(fifo.string() + ": not a regular file"), std::string::npos) << d.err;
    EXPECT_NE(d.err.find(fifo.string() + " failed with error 2"), std::string::npos) << d.err;

    fs::remove(h.working);
    ASSERT_EQ(::mkfifo(h.working.c_str(), 0644), 0);
    const test::RunResult f = test::RunRbld(Args(h), {}, 20000);
    EXPECT_EQ(f.exitCode, 1);
    EXPECT_NE(f.err.find("ReadFile 16 failed with error 5"), std::string::npos) << f.err;
    EXPECT_FALSE(fs::exists(h.Base() + ".NFO"));
}

// The raw file of another acquisition planted as the working file (a symbolic link, or
// a second name of that file): the program says why on stderr, publishes nothing, and
// the other acquisition keeps its file.
TEST(RebuildProcess, APlantedLinkIsNotPublished) {
    const std::vector<std::pair<std::string, void (*)(const fs::path&, const fs::path&)>> plants = {
        {"a symbolic link", [](const fs::path& from, const fs::path& as) { fs::create_symlink(from, as); }},
        {"a file with more than one name",
         [](const fs::path& from, const fs::path& as) { fs::create_hard_link(from, as); }},
    };
    for (const auto& [kind, plant] : plants) {
        SCOPED_TRACE(kind);
        TempDir tmp;
        const Handoff h = test::MakeHandoff(tmp.path(), 64, 80);
        const fs::path other = tmp.path() / "LAS0999.raw";
        fs::rename(h.working, other);
        plant(other, h.working);
        const test::RunResult r = test::RunRbld(Args(h), {}, 20000);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("OrvaneRbld: " + h.working.string() + ": " + kind), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("ReadFile 16 failed with error 5"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(h.Base() + ".NFO"));
        EXPECT_FALSE(fs::exists(fs::symlink_status(h.Base() + ".raw")));
        EXPECT_EQ(test::ReadBytes(other), h.rawBytes);
        EXPECT_TRUE(fs::exists(h.descriptor));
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

// What each kind of run loads (the dynamic loader's own account, LD_DEBUG=files): the
// program alone answers "--version"; a run on the offscreen platform loads Qt's GUI
// library for the picture and its stamp but neither the widgets nor DCMTK, which only a
// DICOM copy loads.
TEST(RebuildProcess, EachRunLoadsOnlyTheLibrariesItNeeds) {
    struct Case {
        const char* name;
        bool version;     // "--version", else a run on a size-1 hand-off
        bool dialog;      // "/PW", where nobody can see it
        bool dicomExport; // [DICOM] Export=1
        std::vector<std::string> loaded;
        std::vector<std::string> notLoaded;
    };
    const Case cases[] = {
        {"version",
         true,
         false,
         false,
         {},
         {"libQt6Core.so", "libQt6Gui.so", "libQt6Widgets.so", "libdcmdata.so"}},
        {"run", false, false, false, {"libQt6Gui.so"}, {"libQt6Widgets.so", "libdcmdata.so"}},
        {"dialog nobody can see",
         false,
         true,
         false,
         {"libQt6Gui.so"},
         {"libQt6Widgets.so", "libdcmdata.so"}},
        {"DICOM copy", false, false, true, {"libQt6Gui.so", "libdcmdata.so"}, {"libQt6Widgets.so"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        fs::create_directories(tmp.path() / "images");
        const Handoff h = test::MakeHandoff(tmp.path() / "images", 640, 480);
        const fs::path config = tmp.path() / "config";
        if (c.dicomExport) {
            fs::create_directories(config / "Orvane");
            ASSERT_TRUE(profile::WriteString(config / "Orvane" / "Orvane.INI", "DICOM", "Export", "1"));
        }
        std::vector<std::string> args = c.version ? std::vector<std::string>{"--version"} : Args(h);
        if (c.dialog) args.push_back("/PW");
        const test::RunResult r = test::RunRbld(args, {{"LD_DEBUG", "files"},
                                                       {"HOME", tmp.path().string()},
                                                       {"XDG_CONFIG_HOME", config.string()},
                                                       {"XDG_STATE_HOME", (tmp.path() / "state").string()},
                                                       {"XDG_CACHE_HOME", (tmp.path() / "cache").string()}});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        if (!c.version) ExpectPublished(h);
        for (const std::string& library : c.loaded)
            EXPECT_NE(r.err.find("file=" + library), std::string::npos) << library << " in\n" << r.err;
        for (const std::string& library : c.notLoaded)
            EXPECT_EQ(r.err.find("file=" + library), std::string::npos) << library << " in\n" << r.err;
    }
}

// A copy of the program beside only some of its modules: a missing run or windows module
// ends the run before anything is touched, with the module named and exit status 1 (the
// hand-off stays for a later run); a missing DICOM module costs only the DICOM copy.
TEST(RebuildProcess, AMissingModuleIsNamedAndTouchesNothing) {
    struct Case {
        const char* name;
        std::vector<std::string> modules; // beside the copy
        std::map<std::string, std::string> env;
        bool dicomExport;
        int exitCode;
        std::string message;
        bool published;
    };
    const Case cases[] = {
        {"no run module",
         {},
         {},
         false,
         1,
         "OrvaneRbld: the run module cannot be loaded, nothing was done: ",
         false},
        {"no windows module",
         {"orvane-rbld-run.so", "orvane-rbld-dicom.so"},
         {{"QT_QPA_PLATFORM", "xcb"}},
         false,
         1,
         "OrvaneRbld: the windows module cannot be loaded, nothing was done: ",
         false},
        {"no DICOM module",
         {"orvane-rbld-run.so", "orvane-rbld-windows.so"},
         {},
         true,
         0,
         ": the DICOM module cannot be loaded: ",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const fs::path folder = tmp.path() / "program";
        fs::create_directories(folder);
        fs::copy_file(test::RbldPath(), folder / "OrvaneRbld");
        for (const std::string& module : c.modules)
            fs::create_symlink(test::RbldPath().parent_path() / module, folder / module);
        fs::create_directories(tmp.path() / "images");
        const Handoff h = test::MakeHandoff(tmp.path() / "images", 64, 80);
        const std::vector<std::uint8_t> descriptorBytes = test::ReadBytes(h.descriptor);
        const fs::path config = tmp.path() / "config";
        if (c.dicomExport) {
            fs::create_directories(config / "Orvane");
            ASSERT_TRUE(profile::WriteString(config / "Orvane" / "Orvane.INI", "DICOM", "Export", "1"));
        }
        std::map<std::string, std::string> env = c.env;
        env["HOME"] = tmp.path().string();
        env["XDG_CONFIG_HOME"] = config.string();
        env["XDG_STATE_HOME"] = (tmp.path() / "state").string();
        const test::RunResult r = test::RunRbldAt(folder / "OrvaneRbld", Args(h), env);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        if (c.published) {
            ExpectPublished(h);
        } else {
            ExpectUntouched(h, descriptorBytes);
        }
        EXPECT_TRUE(Temporaries(h.folder).empty());
        // The program alone still answers its version.
        EXPECT_EQ(test::RunRbldAt(folder / "OrvaneRbld", {"--version"}).exitCode, 0);
    }
}

} // namespace
} // namespace orvane
