// One study per visit at a real PACS (Debian's Orthanc): the real program, headless on
// the simulator, through OrvaneRbld and finished in process (demo mode). Three
// acquisitions of one command line are one patient, one study, one series and three
// instances numbered 1 to 3; the next command line is a second study. Each image names
// the simulator in its device fields and in the application log.
#include "dicom_fixture.h"
#include "e2e/e2e_support.h"
#include "orthanc_fixture.h"

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <set>
#include <sstream>

namespace orvane::dicom::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Keys = std::vector<std::pair<std::string, std::string>>;

struct PathCase {
    const char* name;
    Keys sensor; // extra [SENSOR] keys
};
void PrintTo(const PathCase& c, std::ostream* os) {
    *os << c.name;
}

class StudyAtPacs : public ::testing::TestWithParam<PathCase> {};

std::string FileText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_P(StudyAtPacs, OneCommandLineIsOneStudyAtThePacs) {
    e2e::World world;
    Orthanc pacs(world.Root() / "orthanc");
    Keys sensor = {{"ImagesPath", world.Images().string()}};
    sensor.insert(sensor.end(), GetParam().sensor.begin(), GetParam().sensor.end());
    world.WriteSettings({{"SENSOR", sensor},
                         {"SIMULATOR", {{"Sensors", "1"}, {"Sensor1ExposureDelay", "50"}}},
                         {"DICOM",
                          {{"Export", "1"},
                           {"StoreAE", Orthanc::kAeTitle},
                           {"StoreHost", "127.0.0.1"},
                           {"StorePort", std::to_string(pacs.DicomPort())},
                           {"CallingAE", "CHAIR1"}}}});
    const std::vector<std::string> args = {
        "/simulator", "/image_path", world.Images().string(), "/patient", "Jane Roe", "/idpatient", "P77"};
    std::vector<std::string> first = args;
    first.insert(first.begin(), "/headless:3");
    const e2e::World::Run run = world.RunOrvane(first);
    ASSERT_EQ(run.exitCode, std::optional<int>(0)) << run.err;
    ASSERT_EQ(world.WaitForPublished(3).size(), 3u) << run.err;
    ASSERT_TRUE(WaitFor([&] { return pacs.Counts().instances == 3; }, 60s)) << run.err << pacs.Log();
    PacsCounts counts = pacs.Counts();
    EXPECT_EQ(counts.patients, 1);
    EXPECT_EQ(counts.studies, 1);
    EXPECT_EQ(counts.series, 1);
    EXPECT_EQ(pacs.InstanceNumbers(), (std::vector<int>{1, 2, 3}));

    // Every file names the simulator; the log names it for every acquisition.
    const std::vector<fs::path> files = e2e::FilesEndingWith(world.Images(), ".dcm");
    ASSERT_EQ(files.size(), 3u);
    for (const fs::path& file : files) {
        DcmFileFormat dcm;
        ASSERT_TRUE(dcm.loadFile(file.c_str()).good()) << file;
        OFString station, model;
        EXPECT_TRUE(dcm.getDataset()->findAndGetOFString(DCM_StationName, station).good());
        EXPECT_EQ(std::string(station.c_str()), "SIMULATOR");
        EXPECT_TRUE(dcm.getDataset()->findAndGetOFString(DCM_ManufacturerModelName, model).good());
        EXPECT_NE(std::string(model.c_str()).find("SIMULATOR"), std::string::npos) << model;
    }
    const std::string log = FileText(world.AppLog());
    std::size_t named = 0;
    for (std::size_t at = log.find("comes from the sensor simulator"); at != std::string::npos;
         at = log.find("comes from the sensor simulator", at + 1))
        ++named;
    EXPECT_EQ(named, 3u) << log;

    // The next command line: a second study of the same patient.
    std::vector<std::string> second = args;
    second.insert(second.begin(), "/headless:1");
    const e2e::World::Run next = world.RunOrvane(second);
    ASSERT_EQ(next.exitCode, std::optional<int>(0)) << next.err;
    ASSERT_TRUE(WaitFor([&] { return pacs.Counts().instances == 4; }, 60s)) << next.err << pacs.Log();
    counts = pacs.Counts();
    EXPECT_EQ(counts.patients, 1);
    EXPECT_EQ(counts.studies, 2);
    EXPECT_EQ(counts.series, 2);
    EXPECT_EQ(pacs.InstanceNumbers(), (std::vector<int>{1, 1, 2, 3}));
    const std::vector<std::string> studies = pacs.StudyUids();
    EXPECT_EQ(std::set<std::string>(studies.begin(), studies.end()).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Paths, StudyAtPacs,
                         ::testing::Values(PathCase{"ThroughOrvaneRbld", {}},
                                           PathCase{"InProcess", {{"DemoMode", "1"}}}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvane::dicom::testing
