// One study per visit: the acquisitions of one command line share a study and a series
// and are numbered 1, 2, 3...; a new command line starts a new study. The placement
// reaches the file in process and through OrvaneRbld's command line, and an image of
// the simulator names the simulator in its device fields.
#include "config/parameters.h"
#include "config/settings_store.h"
#include "dicom/dicom_export.h"
#include "dicom/dicom_settings.h"
#include "dicom/study_placement.h"
#include "dicom_fixture.h"
#include "output/reconstruction_handoff.h"
#include "output/visit_placement.h"
#include "program/command_line.h"
#include "rebuild_settings.h"
#include "support/env_guard.h"
#include "support/xdg_world.h"

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <gtest/gtest.h>

namespace orvane::dicom {
namespace {

namespace fs = std::filesystem;
using namespace orvane::dicom::testing;

// An element that cannot be read comes back as the text "<absent>", so the tables further down can
// expect a missing tag in the same way as a value. The array form of the lookup returns every
// value of a multi-valued element, not just the first.
std::string StringOf(DcmItem& item, const DcmTagKey& tag) {
    OFString value;
    if (item.findAndGetOFStringArray(tag, value).bad()) return "<absent>";
    return value.c_str();
}

// Every test gets its own folder as home, with its own settings file and a parameter record that
// starts afresh. The members depend on their order: record is a reference into parameters, so
// parameters has to be declared before it.
class StudyGrouping : public ::testing::Test {
protected:
    void SetUp() override {
        // The environment has to point into the temporary folder before GetIniPath is asked, or
        // the path could lead to the settings of the user who runs the tests.
        env.Set("HOME", dir.path().c_str());
        orvane::testing::xdg::Point(env, dir.path());
        settings = GetIniPath();
        // The export must be on for a placement to be given at all; with "0" TakeVisitPlacement
        // returns nothing.
        SetDicomKey(settings, "Export", "1");
    }

    // Each call uses up one number of the current visit, so calls are not interchangeable and must
    // not be added just to look at a value. A missing placement is a failed expectation, not an
    // assertion, because ASSERT macros cannot be used in a function that returns a value; the
    // default placement lets the test run on.
    StudyPlacement Take() {
        const std::optional<StudyPlacement> p = TakeVisitPlacement(record.Visit, settings);
        EXPECT_TRUE(p.has_value());
        return p.value_or(StudyPlacement{});
    }

    orvane::testing::TempDir dir;
    orvane::testing::EnvGuard env;
    ParametersScope parameters;
    CMAParameters& record = parameters.Record();
    fs::path settings;
};

TEST_F(StudyGrouping, OneCommandLineIsOneStudyAndTheNextOneANewStudy) {
    ASSERT_TRUE(ParseCommandLine("/patient \"Jane Roe\"", record, {}));
    // Declarators are initialised from left to right, so first, second and third get the numbers
    // 1, 2 and 3 in that order.
    const StudyPlacement first = Take(), second = Take(), third = Take();
    EXPECT_TRUE(IsValidPlacement(first));
    EXPECT_EQ(first.instanceNumber, 1);
    EXPECT_EQ(second.instanceNumber, 2);
    EXPECT_EQ(third.instanceNumber, 3);
    // The study time belongs to the visit, not to the image: later acquisitions repeat the one the
    // first was given.
    for (const StudyPlacement* p : {&second, &third}) {
        EXPECT_EQ(p->studyUid, first.studyUid);
        EXPECT_EQ(p->seriesUid, first.seriesUid);
        EXPECT_EQ(p->studyId, first.studyId);
        EXPECT_EQ(p->studyTime, first.studyTime);
    }
    EXPECT_NE(first.studyUid, first.seriesUid);
    // The UIDs are made under the settings file's root.
    const std::string root = ReadDicomSettings(settings).uidRoot;
    // With an empty root the prefix check below would look for no more than a leading dot.
    ASSERT_FALSE(root.empty());
    // rfind with position 0 can match only at the start, which makes this a prefix test. The added
    // dot keeps a root such as 1.2 from matching a UID that begins with 1.23.
    EXPECT_EQ(first.studyUid.rfind(root + ".", 0), 0u) << first.studyUid;

    // The next patient's command line (as a later start hands it over).
    ASSERT_TRUE(ParseCommandLine("/patient \"John Doe\"", record, {}));
    // The same record is parsed again, and that alone ends the old visit: new UIDs, and the count
    // is back at 1.
    const StudyPlacement next = Take();
    EXPECT_NE(next.studyUid, first.studyUid);
    EXPECT_NE(next.seriesUid, first.seriesUid);
    EXPECT_EQ(next.instanceNumber, 1);

    // Without the export nothing is made or numbered.
    SetDicomKey(settings, "Export", "0");
    // The refused call must not use up a number. This visit has had number 1, so once the export
    // is on again the next is 2, not 3.
    EXPECT_FALSE(TakeVisitPlacement(record.Visit, settings).has_value());
    SetDicomKey(settings, "Export", "1");
    EXPECT_EQ(Take().instanceNumber, 2);
}

TEST_F(StudyGrouping, TheStageOfANewAcquisitionIsPlacedOnceAndALeftoverIsNot) {
    ASSERT_TRUE(ParseCommandLine("/patient A", record, {}));
    ResultStage stage;
    stage.teeth = {36};
    int calls = 0;
    // The callback writes to the stage it is handed, and counts its calls so that a second
    // placement, which would leave a gap in the visit's numbers, is noticed.
    stage.placeInVisit = [&](ResultStage& s) {
        ++calls;
        s.study = Take();
        s.simulated = true;
    };
    // PlacedInVisit returns a placed copy and leaves its argument as it was; the last checks of
    // this test rely on that. The callback is cleared in the copy, so placing the copy again
    // cannot take another number.
    const ResultStage placed = PlacedInVisit(stage);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(placed.placeInVisit);
    const DicomContext context = DicomContextOf(placed);
    EXPECT_EQ(context.teeth, std::vector<int>{36});
    ASSERT_TRUE(context.placement.has_value());
    EXPECT_EQ(context.placement->instanceNumber, 1);
    EXPECT_TRUE(context.simulated);
    // A stage that is not placed (an earlier run's leftover) is a study of its own.
    EXPECT_FALSE(DicomContextOf(stage).placement.has_value());
    EXPECT_FALSE(DicomContextOf(stage).simulated);
}

// A round trip: what ReconstructionArguments writes, ParseRebuildArguments must read back
// unchanged. The two sides have to be changed together.
TEST(StudyHandoff, OrvaneRbldReadsThePlacementItIsGiven) {
    ReconstructionCall call;
    call.program = "/opt/orvane/OrvaneRbld";
    call.descriptor = "/img/LAS0001.NFOT";
    call.teeth = {36, 37};
    // The last member is the instance number. The study time is 14 digits, date then time:
    // 20270102175006 is 2 January 2027, 17:50:06.
    call.study = StudyPlacement{"1.2.3.1.77", "1.2.3.2.78", "20270102175006", "20270102175006", 3};
    call.simulated = true;
    const std::vector<std::string> args = ReconstructionArguments(call);
    const RebuildSettings read = ParseRebuildArguments(args);
    EXPECT_EQ(read.Dicom().teeth, call.teeth);
    EXPECT_EQ(read.Dicom().placement, call.study);
    EXPECT_TRUE(read.Dicom().simulated);
    // Only the tail is compared, as the program, the descriptor and other switches come first.
    // This fixes both the spelling and the order of the switches, with the teeth joined by a
    // comma.
    EXPECT_TRUE(ReconstructionCommandLine(call).ends_with(
        " /Teeth:36,37 /Study:1.2.3.1.77 /Series:1.2.3.2.78 /Instance:3 /StudyID:20270102175006"
        " /StudyTime:20270102175006 /Sim"))
        << ReconstructionCommandLine(call);
    // Without a placement or the simulator, none of those switches.
    call.study.reset();
    call.simulated = false;
    call.teeth.clear();
    // The teeth, placement and simulator switches come after /Ty, so /Ty:0 as the last argument
    // shows that none of them was written.
    EXPECT_EQ(ReconstructionArguments(call).back(), "/Ty:0");
}

// The name becomes part of the test's name, so it may hold only letters and digits.
struct BadPlacementCase {
    const char* name;
    std::vector<std::string> args;
};

class StudyHandoffRefused : public ::testing::TestWithParam<BadPlacementCase> {};

// The placement is taken whole or not at all: one switch that is missing or bad discards the four
// good ones too.
TEST_P(StudyHandoffRefused, APlacementNotWhollyGivenOrNotValidIsNone) {
    EXPECT_FALSE(ParseRebuildArguments(GetParam().args).study.has_value());
}

// The cases below pick a switch by its position here: 0 study, 1 series, 2 instance, 3 study ID, 4
// study time. Reordering the list would make them spoil the wrong switch.
const std::vector<std::string> kGood = {"/Study:1.2.3.1.77", "/Series:1.2.3.2.78", "/Instance:3",
                                        "/StudyID:20270102175006", "/StudyTime:20270102175006"};

// Returns the good switches with one changed. An empty replacement removes the switch: With(1, "")
// leaves four without /Series, while With(2, "/Instance:0") keeps five.
std::vector<std::string> With(std::size_t index, const std::string& replacement) {
    std::vector<std::string> args = kGood;
    if (replacement.empty())
        args.erase(args.begin() + static_cast<long>(index));
    else
        args[index] = replacement;
    return args;
}

// The lengths sit against DICOM limits: the long UID has 72 characters where 64 are allowed, and
// the study ID has 17 where 16 are. 1.02.3 fails for the leading zero in a component, and 20270102
// is a date without its six time digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, StudyHandoffRefused,
    ::testing::Values(BadPlacementCase{"NoSeries", With(1, "")}, BadPlacementCase{"NoInstance", With(2, "")},
                      BadPlacementCase{"InstanceZero", With(2, "/Instance:0")},
                      BadPlacementCase{"InstanceNegative", With(2, "/Instance:-4")},
                      BadPlacementCase{"InstanceNotANumber", With(2, "/Instance:3x")},
                      BadPlacementCase{"StudyUidNotValid", With(0, "/Study:1.02.3")},
                      BadPlacementCase{"StudyUidTooLong", With(0, "/Study:1." + std::string(70, '2'))},
                      BadPlacementCase{"StudyIdTooLong", With(3, "/StudyID:12345678901234567")},
                      BadPlacementCase{"StudyTimeShort", With(4, "/StudyTime:20270102")}),
    [](const auto& info) { return std::string(info.param.name); });

// The counterpart of the refused cases: the unchanged list is accepted, so each refusal above
// comes from the one switch that was altered.
TEST(StudyHandoffAccepted, TheFivePlacementSwitchesGiveThePlacement) {
    const std::optional<StudyPlacement> p = ParseRebuildArguments(kGood).study;
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->instanceNumber, 3);
    EXPECT_EQ(p->studyUid, "1.2.3.1.77");
}

// The file: the placement's study, series and number; the simulator named in the device
// fields, and only for its images.
class StudyInFile : public ::testing::Test {
protected:
    // The settings path is handed straight to the export, so no environment is set here. The
    // folder must exist before the first key is written.
    void SetUp() override {
        settings = dir.path() / "Orvane" / "Orvane.INI";
        fs::create_directories(settings.parent_path());
        SetDicomKey(settings, "Export", "1");
    }
    orvane::testing::TempDir dir;
    fs::path settings;
    LogLines log;
};

TEST_F(StudyInFile, ThePlacementAndTheSimulatorAreInTheFile) {
    const StudyPlacement study = NewStudy("1.2.826.0.1.3680043.10.999", std::chrono::system_clock::now());
    // The sensor image goes first on purpose: the log is not emptied between the passes, so a
    // simulator line from an earlier pass would break the check that a sensor image logs none.
    for (const bool simulated : {false, true}) {
        const fs::path folder = dir.path() / (simulated ? "sim" : "sensor");
        fs::create_directories(folder);
        // Both images share one study and differ in their number, 1 for the sensor and 2 for the
        // simulator.
        StudyPlacement placement = study;
        placement.instanceNumber = simulated ? 2 : 1;
        AcquisitionSpec spec;
        spec.serial = 150000;
        const ExportResult r = ExportDicomForDescriptor(PublishAcquisition(folder, spec).nfo, settings, false,
                                                        log.Sink(), {{}, placement, simulated});
        ASSERT_EQ(r.status, ExportResult::Status::Written) << r.message;
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(r.file.c_str()).good());
        // The dataset belongs to the file object, so this reference is good only while file lives.
        DcmDataset& ds = *file.getDataset();
        EXPECT_EQ(StringOf(ds, DCM_StudyInstanceUID), study.studyUid);
        EXPECT_EQ(StringOf(ds, DCM_SeriesInstanceUID), study.seriesUid);
        EXPECT_EQ(StringOf(ds, DCM_StudyID), study.studyId);
        // DICOM keeps date and time in two elements; joined they must give back the 14 digits, as
        // 20270102 and 175006 give 20270102175006.
        EXPECT_EQ(StringOf(ds, DCM_StudyDate) + StringOf(ds, DCM_StudyTime), study.studyTime);
        EXPECT_EQ(StringOf(ds, DCM_InstanceNumber), simulated ? "2" : "1");
        // The "<absent>" rows matter as much as the others: an image from a real sensor must carry
        // no station name, detector description or comment of the simulator.
        const std::vector<std::pair<DcmTagKey, std::string>> device =
            simulated
                ? std::vector<std::pair<
                      DcmTagKey,
                      std::string>>{{DCM_ManufacturerModelName, "KAVRO2 T2 SIMULATOR"},
                                    {DCM_DeviceSerialNumber, "SIMULATOR 150000"},
                                    {DCM_StationName, "SIMULATOR"},
                                    {DCM_DetectorID, "SIMULATOR 150000"},
                                    {DCM_DetectorDescription,
                                     "Made by the sensor simulator: not an X-ray image of a patient"},
                                    {DCM_ImageComments,
                                     "Made by the sensor simulator: not an X-ray image of a patient"}}
                : std::vector<std::pair<DcmTagKey, std::string>>{{DCM_ManufacturerModelName, "KAVRO2 T2"},
                                                                 {DCM_DeviceSerialNumber, "150000"},
                                                                 {DCM_StationName, "<absent>"},
                                                                 {DCM_DetectorID, "150000"},
                                                                 {DCM_DetectorDescription, "<absent>"},
                                                                 {DCM_ImageComments, "<absent>"}};
        for (const auto& [tag, value] : device)
            EXPECT_EQ(StringOf(ds, tag), value)
                << DcmTag(tag).getTagName() << (simulated ? " simulated" : "");
        EXPECT_EQ(log.Contains("names the sensor simulator"), simulated);
    }
    // A placement that is not valid is left out and said.
    StudyPlacement bad = study;
    // Only the number is spoiled; the UIDs stay good. A different study UID in the file therefore
    // shows that the whole placement was dropped, not just the bad number.
    bad.instanceNumber = 0;
    const fs::path folder = dir.path() / "bad";
    fs::create_directories(folder);
    const ExportResult r = ExportDicomForDescriptor(PublishAcquisition(folder).nfo, settings, false,
                                                    log.Sink(), {{}, bad, false});
    ASSERT_EQ(r.status, ExportResult::Status::Written) << r.message;
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(r.file.c_str()).good());
    EXPECT_NE(StringOf(*file.getDataset(), DCM_StudyInstanceUID), study.studyUid);
    // The export still succeeds, as an image numbered 1 in a study of its own.
    EXPECT_EQ(StringOf(*file.getDataset(), DCM_InstanceNumber), "1");
    EXPECT_TRUE(log.Contains("is not valid"));
}

} // namespace
} // namespace orvane::dicom
