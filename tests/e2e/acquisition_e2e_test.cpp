// The real program Orvane, headless against the simulated sensor (or in demo mode):
// every run must leave a complete, published acquisition in the image folder.
#include "e2e/e2e_support.h"
#include "support/file_bytes.h"

#include "imaging/display_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace orvane::e2e {
namespace {

using Keys = std::vector<std::pair<std::string, std::string>>;

// What one published acquisition must look like.
struct Expected {
    char size = '2';                          // descriptor Size
    std::uint32_t serial = 0;                 // 0: any
    std::string inside = "no";                // descriptor inside
    bool inProcess = false;                   // finished by Orvane itself (else by OrvaneRbld)
    std::string patientId;                    // in-process names start with it
    std::set<std::pair<int, int>> geometries; // width x height the image may have
};

// The read drops two or four rows, depending on the calibration of the sensor.
std::set<std::pair<int, int>> GeometryOfSize(char size) {
    if (size == '1') return {{1000, 1496}, {1000, 1492}};
    return {{1300, 1696}, {1300, 1692}};
}

std::size_t CountLines(const std::string& text, bool& crlf) {
    std::size_t lines = 0;
    crlf = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') continue;
        ++lines;
        if (i == 0 || text[i - 1] != '\r') crlf = false;
    }
    if (!text.empty() && text.back() != '\n') crlf = false;
    return lines;
}

class AcquisitionRun : public ::testing::Test {
protected:
    // The settings of one simulated run: short exposure delays, images into the world.
    void Settings(const Keys& simulator, const Keys& sensor = {}) {
        Keys s = {{"ImagesPath", world_.Images().string()}};
        s.insert(s.end(), sensor.begin(), sensor.end());
        world_.WriteSettings({{"SENSOR", s}, {"SIMULATOR", simulator}});
    }

    World::Run Acquire(int count, const std::vector<std::string>& extra = {"/simulator"},
                       const fs::path& program = {}) {
        std::vector<std::string> args = {"/headless:" + std::to_string(count),
                                         "/image_path",
                                         world_.Images().string(),
                                         "/patient",
                                         "Test Patient",
                                         "/doctor",
                                         "Test Doctor"};
        args.insert(args.end(), extra.begin(), extra.end());
        World::Run run = world_.RunOrvane(args, program);
        EXPECT_EQ(run.exitCode, std::optional<int>(0)) << run.err;
        return run;
    }

    // Checks one published descriptor and the files it names; returns it.
    // `latest`: the last acquisition of the run, which LASTACQKII.OSC belongs to.
    Descriptor CheckPublished(const fs::path& nfo, const Expected& want, bool latest = true) {
        const Descriptor d = ReadDescriptor(nfo);
        EXPECT_EQ(DescriptorProblems(d), "") << nfo;
        EXPECT_EQ(d.Get("PATIENT", "Name"), "Test Patient");
        EXPECT_EQ(d.Get("DOCTOR", "Name"), "Test Doctor");
        EXPECT_EQ(d.Get("SENSOR", "Size"), std::string(1, want.size));
        if (want.serial != 0) {
            EXPECT_EQ(d.Get("SENSOR", "Serial"), std::to_string(want.serial));
        }
        EXPECT_EQ(d.Get("SENSOR", "inside"), want.inside);

        const int w = std::stoi(d.Get("ACQUISITION", "Width").value_or("0"));
        const int h = std::stoi(d.Get("ACQUISITION", "Height").value_or("0"));
        const auto& geometries = want.geometries.empty() ? GeometryOfSize(want.size) : want.geometries;
        EXPECT_TRUE(geometries.contains({w, h}) || geometries.contains({h, w})) << w << " x " << h;

        const fs::path file8 = d.Get("ACQUISITION", "File8").value_or("");
        const fs::path file16 = d.Get("ACQUISITION", "File16").value_or("");
        EXPECT_EQ(file8.parent_path(), world_.Images());
        EXPECT_EQ(file16.parent_path(), world_.Images());
        if (want.inProcess) {
            const std::string base = (want.patientId.empty() ? "" : want.patientId + "_") + "LastBmpKVR2_";
            EXPECT_TRUE(file8.filename().string().starts_with(base)) << file8;
            EXPECT_EQ(file8.extension(), ".bmp");
            EXPECT_EQ(file16, fs::path(file8).replace_extension(".RAW"));
        } else {
            EXPECT_TRUE(file8.filename().string().starts_with("LAS")) << file8;
            EXPECT_EQ(file8, fs::path(nfo).replace_extension(".bmp"));
            EXPECT_EQ(file16, fs::path(nfo).replace_extension(".raw"));
        }
        EXPECT_EQ(fs::path(file8).replace_extension(".NFO"), nfo);

        std::string problem;
        const auto bmp = ReadGreyBitmap(file8, problem);
        EXPECT_TRUE(bmp) << file8 << ": " << problem;
        if (bmp) {
            EXPECT_EQ(bmp->width, w);
            EXPECT_EQ(bmp->height, h);
        }
        std::error_code ec;
        EXPECT_EQ(fs::file_size(file16, ec), std::uintmax_t(w) * std::uintmax_t(h) * 2) << file16;
        EXPECT_EQ(fs::file_size(world_.Images() / "LASTACQKII.RAW", ec),
                  std::uintmax_t(w) * std::uintmax_t(h) * 2);

        // The trace: one CR LF line per sample, the same samples as the descriptor's Oscillo.
        const std::string osc = orvane::testing::ReadFileBytes(world_.Images() / "LASTACQKII.OSC");
        EXPECT_TRUE(fs::exists(world_.Images() / "LASTACQKII.OSC"));
        bool crlf = false;
        const std::size_t lines = CountLines(osc, crlf);
        EXPECT_TRUE(crlf || osc.empty());
        const std::string hex = d.Get("ACQUISITION", "Oscillo").value_or("");
        if (latest) {
            EXPECT_EQ(lines, hex.size() / 2);
        }
        if (latest && !hex.empty()) {
            EXPECT_EQ(std::stoi(osc.substr(0, osc.find('\r'))), std::stoi(hex.substr(0, 2), nullptr, 16));
        }

        const bool dose = fs::exists(world_.Images() / "LASTK2INSIDE.DAT");
        EXPECT_TRUE(dose) << "the dose report is written for every acquisition";
        return d;
    }

    // The bitmap of an in-process finish is the plain conversion of its raw file with
    // the sensor mark in the bottom-right corner, and nothing else changed.
    void CheckMark(const Descriptor& d) {
        std::string problem;
        const auto bmp = ReadGreyBitmap(d.Get("ACQUISITION", "File8").value_or(""), problem);
        ASSERT_TRUE(bmp) << problem;
        const std::vector<std::uint8_t> raw = ReadBytes(d.Get("ACQUISITION", "File16").value_or(""));
        const int w = bmp->width;
        const int h = bmp->height;
        ASSERT_EQ(raw.size(), std::size_t(w) * std::size_t(h) * 2);
        std::vector<std::uint16_t> samples(raw.size() / 2);
        std::memcpy(samples.data(), raw.data(), raw.size());
        const std::uint8_t* plain = ConvertTo8Bit(samples.data(), w, h, false);
        int changed = 0;
        int outside = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const std::size_t i = std::size_t(y) * std::size_t(w) + std::size_t(x);
                if (bmp->pixels[i] == plain[i]) continue;
                ++changed;
                // File row 0 is the bottom row.
                if (x < w / 2 || y > h / 4) ++outside;
            }
        }
        EXPECT_GT(changed, 50) << "no sensor mark";
        EXPECT_EQ(outside, 0) << "pixels changed away from the mark's corner";
    }

    World world_;
};

struct SizeCase {
    int size;
    std::uint32_t serial;
};

class EachSize : public AcquisitionRun, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(EachSize, OneAcquisitionIsPublishedByTheReconstructionProgram) {
    const SizeCase c = GetParam();
    Settings({{"Sensors", "1"},
              {"Sensor1Size", std::to_string(c.size)},
              {"Sensor1Serial", std::to_string(c.serial)},
              {"Sensor1ExposureDelay", "50"}});
    Acquire(1);
    const auto published = world_.WaitForPublished(1);
    ASSERT_EQ(published.size(), 1u);
    CheckPublished(published[0], {.size = char('0' + c.size), .serial = c.serial});
    // The calibration came from the sensor, unpacked by the extractor.
    EXPECT_TRUE(fs::exists(world_.CalibrationFolder() / (std::to_string(c.serial) + ".FFC")));
    // The working file is gone (renamed by the reconstruction program).
    EXPECT_TRUE(FilesEndingWith(world_.Images(), ".TMP").empty());
}

INSTANTIATE_TEST_SUITE_P(Sizes, EachSize, ::testing::Values(SizeCase{1, 100001}, SizeCase{2, 100002}),
                         [](const auto& info) { return "Size" + std::to_string(info.param.size); });

TEST_F(AcquisitionRun, AHeadlessRunEndsOnlyWhenItsAcquisitionsArePublished) {
    // A slow reconstruction program: the real one, started a second late.
    const fs::path folder = world_.Root() / "program";
    fs::create_directories(folder);
    for (const char* name : {"Orvane", "UnRAR", "Orvane.TXT"})
        fs::copy_file(fs::path(ORVANE_BIN_DIR) / name, folder / name);
    orvane::testing::WriteFileBytes(folder / "OrvaneRbld",
                                    "#!/bin/sh\nsleep 1\nexec '" +
                                        (fs::path(ORVANE_BIN_DIR) / "OrvaneRbld").string() + "' \"$@\"\n");
    fs::permissions(folder / "OrvaneRbld", fs::perms::owner_all);
    Settings({{"Sensors", "1"}, {"Sensor1ExposureDelay", "50"}});
    Acquire(2, {"/simulator"}, folder / "Orvane");
    // No wait here: when the program has ended, the reconstruction programs it started
    // have published.
    EXPECT_EQ(FilesEndingWith(world_.Images(), ".NFO").size(), 2u);
    EXPECT_TRUE(FilesEndingWith(world_.Images(), ".NFOT").empty());
    EXPECT_TRUE(FilesEndingWith(world_.Images(), ".TMP").empty());
}

TEST_F(AcquisitionRun, WithBothSensorsOnlyTheExposedOneIsRead) {
    Settings({{"Sensors", "2"},
              {"Sensor1ExposureDelay", "-1"},
              {"Sensor2ExposureDelay", "50"},
              {"Sensor2Serial", "100002"}});
    Acquire(1);
    const auto published = world_.WaitForPublished(1);
    ASSERT_EQ(published.size(), 1u);
    CheckPublished(published[0], {.size = '2', .serial = 100002});
}

TEST_F(AcquisitionRun, AnInsideSensorLeavesItsDoseRecord) {
    Settings(
        {{"Sensors", "1"}, {"Sensor1Size", "2"}, {"Sensor1Serial", "250123"}, {"Sensor1ExposureDelay", "50"}},
        {{"AXO_K2INSIDE_THRESHOLD", "3200"}});
    Acquire(1);
    const auto published = world_.WaitForPublished(1);
    ASSERT_EQ(published.size(), 1u);
    const Descriptor d = CheckPublished(published[0], {.size = '2', .serial = 250123, .inside = "yes"});
    // The simulated sensor's dose record: 70 kV, 7 mA, 120 ms set, 118 ms done.
    EXPECT_EQ(d.Get("INSIDE_SETTINGS", "kV"), "70");
    EXPECT_EQ(d.Get("INSIDE_SETTINGS", "mA"), "7");
    EXPECT_EQ(d.Get("INSIDE_SETTINGS", "TimeSet"), "120");
    EXPECT_EQ(d.Get("INSIDE_SETTINGS", "ThresholD"), "3200");
    EXPECT_EQ(d.Get("INSIDE_MEASURED", "TimeDone"), "118");
    EXPECT_EQ(d.Get("INSIDE_MEASURED", "Energy"), d.Get("ACQUISITION", "Energy"));
    // The dose report holds the same record (UTF-16LE text).
    const std::vector<std::uint8_t> dat = ReadBytes(world_.Images() / "LASTK2INSIDE.DAT");
    std::string text;
    for (std::size_t i = 2; i + 1 < dat.size(); i += 2) text.push_back(char(dat[i]));
    EXPECT_NE(text.find("KV=70"), std::string::npos) << text;
    EXPECT_NE(text.find("THRESHOLD=3200"), std::string::npos) << text;
}

// Faults of the sensor or the bus: the cycle recovers and the next exposure is
// acquired and published.
struct FaultCase {
    const char* name;
    Keys keys;
    const char* stderrHas; // a line the run must have written; empty = none
    const char* logFile;   // a hardware log the run must have written; empty = none
};

class Faults : public AcquisitionRun, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(Faults, TheCycleRecoversAndPublishesTheNextExposure) {
    const FaultCase& c = GetParam();
    Keys keys = {{"Sensors", "1"},
                 {"Sensor1Size", "2"},
                 {"Sensor1ExposureDelay", "50"},
                 {"Sensor1ReplugDelay", "100"}};
    keys.insert(keys.end(), c.keys.begin(), c.keys.end());
    Settings(keys);
    const World::Run run = Acquire(1);
    const auto published = world_.WaitForPublished(1);
    ASSERT_EQ(published.size(), 1u) << run.err;
    CheckPublished(published[0], {.size = '2'});
    if (*c.stderrHas) {
        EXPECT_NE(run.err.find(c.stderrHas), std::string::npos) << run.err;
    }
    if (*c.logFile) {
        EXPECT_TRUE(fs::exists(world_.SensorLogFolder() / c.logFile));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sensor, Faults,
    ::testing::Values(
        FaultCase{"UnplugWhileArming", {{"Sensor1UnplugOnCommand", "3"}}, "the sensor devices changed", ""},
        FaultCase{
            "UnplugDuringTheImageRead", {{"Sensor1UnplugOnImage", "1"}}, "the sensor devices changed", ""},
        FaultCase{"UnplugWhileWaitingForTheExposure",
                  {{"Sensor1ExposureDelay", "1500"}, {"Sensor1UnplugAfter", "500"}},
                  "the sensor devices changed",
                  ""},
        FaultCase{"LostBytes", {{"Sensor1LostBytes", "700"}}, "", "BKAVRO_II.Log"},
        FaultCase{"XraysDuringTheDark", {{"Sensor1XraysDuringDark", "1"}}, "", ""},
        FaultCase{"NeedsInitialisation", {{"Sensor1NeedsInit", "1"}}, "", ""},
        FaultCase{"ReadyWithoutInitialisation", {{"Sensor1NeedsInit", "0"}}, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AcquisitionRun, DemoModeFinishesInProcessWithTheSensorMark) {
    world_.WriteSettings({{"SENSOR", {{"ImagesPath", world_.Images().string()}, {"DemoMode", "1"}}}});
    Acquire(1, {"/idpatient", "1234"});
    const auto published = world_.WaitForPublished(1);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].filename(), "1234_LastBmpKVR2_001.NFO");
    const Descriptor d = CheckPublished(
        published[0], {.size = '1',
                       .serial = 0,
                       .inside = "no",
                       .inProcess = true,
                       .patientId = "1234",
                       .geometries = {{1300, 1696}, {1000, 1492}, {1300, 1692}, {1000, 1496}}});
    CheckMark(d);
    // The demo images are already corrected: no calibration is fetched.
    EXPECT_FALSE(fs::exists(world_.CalibrationFolder()));
    std::string problem;
    const auto bmp = ReadGreyBitmap(d.Get("ACQUISITION", "File8").value_or(""), problem);
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->xPelsPerMeter, 50000); // 1270 dots per inch
}

TEST_F(AcquisitionRun, WithoutTheReconstructionProgramOrvaneFinishesInProcess) {
    // Orvane alone in a program folder, with the extractor and its language file.
    const fs::path folder = world_.Root() / "program";
    fs::create_directories(folder);
    for (const char* name : {"Orvane", "UnRAR", "Orvane.TXT"})
        fs::copy_file(fs::path(ORVANE_BIN_DIR) / name, folder / name);
    Settings({{"Sensors", "1"},
              {"Sensor1Size", "1"},
              {"Sensor1Serial", "150000"},
              {"Sensor1ExposureDelay", "50"}});
    Acquire(2, {"/simulator"}, folder / "Orvane");
    const auto published = world_.WaitForPublished(2);
    ASSERT_EQ(published.size(), 2u);
    EXPECT_EQ(published[0].filename(), "LastBmpKVR2_001.NFO");
    EXPECT_EQ(published[1].filename(), "LastBmpKVR2_002.NFO");
    for (const fs::path& nfo : published) {
        const Descriptor d =
            CheckPublished(nfo, {.size = '1', .serial = 150000, .inProcess = true}, nfo == published.back());
        CheckMark(d);
    }
    EXPECT_TRUE(FilesEndingWith(world_.Images(), ".TMP").empty());
    EXPECT_TRUE(FilesEndingWith(world_.Images(), ".raw").empty());
}

TEST_F(AcquisitionRun, WithoutADisplayTheWindowRunSaysSoAndEnds) {
    Settings({{"Sensors", "1"}});
    // No X11 or Wayland display and no Qt platform named.
    const auto run = orvane::testing::RunInWorld(world_.Root(), orvane::testing::OrvaneProgram(),
                                                 {"/image_path", world_.Images().string()},
                                                 {{"QT_QPA_PLATFORM", std::nullopt}});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.exitCode, -1) << "ended by a signal";
    // One line on stderr, naming the way to run without a window.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find("/headless"), std::string::npos) << run.err;
    std::string logged;
    for (const auto& entry : fs::recursive_directory_iterator(world_.Root()))
        if (entry.path().filename() == "LogDK2.Log") logged += orvane::testing::ReadFileBytes(entry.path());
    EXPECT_NE(logged.find("/headless"), std::string::npos) << logged;
    EXPECT_TRUE(FilesEndingWith(world_.Images(), ".NFO").empty());
}

} // namespace
} // namespace orvane::e2e

namespace orvane::e2e {
namespace {

TEST_F(AcquisitionRun, ALaterCloseEndsAHeadlessRunInAnOrderlyWay) {
    Settings({{"Sensors", "1"}, {"Sensor1ExposureDelay", "-1"}});
    orvane::testing::BackgroundProgram first(
        world_.Root(), orvane::testing::OrvaneProgram(),
        {"/headless", "/simulator", "/image_path", world_.Images().string()});
    ASSERT_TRUE(first.Started());
    // A "/close" before the first one listens finds no instance and ends; try again
    // until the running one has been told.
    std::optional<int> code;
    for (int attempt = 0; attempt < 100 && !code; ++attempt) {
        const World::Run close = world_.RunOrvane({"/close"});
        EXPECT_EQ(close.exitCode, std::optional<int>(0)) << close.err;
        code = first.WaitForExit(200);
    }
    ASSERT_EQ(code, std::optional<int>(0)) << first.Stderr();
    EXPECT_TRUE(FilesEndingWith(world_.Images(), ".NFO").empty());
}

} // namespace
} // namespace orvane::e2e
