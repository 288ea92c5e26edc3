// The real program Orvane, headless on the simulator with the DICOM export on and a
// PACS (DCMTK's storescp) on 127.0.0.1: the acquisition arrives as its descriptor and
// as a DICOM file beside its bitmap and at the PACS, through OrvaneRbld and finished in
// process (demo mode), with the tooth the command line names.
#include "dicom/dental_anatomy.h"
#include "dicom/dicom_export.h"
#include "dicom/dicom_fixture.h"
#include "dicom/dicom_settings.h"
#include "dicom/store_queue.h"
#include "e2e/e2e_support.h"
#include "support/xdg_world.h"

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <ostream>
#include <unistd.h>

namespace orvane::dicom::testing {
namespace {

namespace fs = std::filesystem;
using Keys = std::vector<std::pair<std::string, std::string>>;

struct PathCase {
    const char* name;
    Keys sensor; // extra [SENSOR] keys
};
void PrintTo(const PathCase& c, std::ostream* os) {
    *os << c.name;
}

class DicomRun : public ::testing::TestWithParam<PathCase> {};

TEST_P(DicomRun, TheAcquisitionArrivesAsDescriptorAndAtThePacs) {
    e2e::World world;
    const std::uint16_t port = FreePort();
    Receiver pacs(port, world.Root() / "pacs");
    ASSERT_TRUE(pacs.Running());
    ASSERT_TRUE(WaitForListener(port, std::chrono::seconds(10)));
    Keys sensor = {{"ImagesPath", world.Images().string()}};
    sensor.insert(sensor.end(), GetParam().sensor.begin(), GetParam().sensor.end());
    world.WriteSettings({{"SENSOR", sensor},
                         {"SIMULATOR", {{"Sensors", "1"}, {"Sensor1ExposureDelay", "50"}}},
                         {"DICOM",
                          {{"Export", "1"},
                           {"StoreAE", "STORESCP"},
                           {"StoreHost", "127.0.0.1"},
                           {"StorePort", std::to_string(port)},
                           {"CallingAE", "ORVANE"}}}});
    const e2e::World::Run run =
        world.RunOrvane({"/headless:1", "/simulator", "/image_path", world.Images().string(), "/patient",
                         "Test", "/teeth", "46"});
    ASSERT_EQ(run.exitCode, std::optional<int>(0)) << run.err;

    const std::vector<fs::path> nfos = world.WaitForPublished(1);
    ASSERT_EQ(nfos.size(), 1u) << run.err;
    const e2e::Descriptor d = e2e::ReadDescriptor(nfos[0]);
    const fs::path bitmap = d.Get("ACQUISITION", "File8").value_or("");
    ASSERT_FALSE(bitmap.empty());
    fs::path dcm = bitmap;
    dcm.replace_extension(".dcm");
    ASSERT_TRUE(WaitFor([&] { return fs::exists(dcm); }, std::chrono::seconds(20))) << run.err;
    ASSERT_TRUE(WaitFor([&] { return pacs.Files().size() == 1; }, std::chrono::seconds(20))) << run.err;
    EXPECT_EQ(DatasetBytes(pacs.Files()[0]), DatasetBytes(dcm));
    // The tooth the command line named is in the file.
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(dcm.c_str()).good());
    DcmItem* tooth = nullptr;
    ASSERT_TRUE(
        file.getDataset()->findAndGetSequenceItem(DCM_PrimaryAnatomicStructureSequence, tooth, 0).good());
    OFString code;
    EXPECT_TRUE(tooth->findAndGetOFString(DCM_CodeValue, code).good());
    EXPECT_EQ(std::string(code.c_str()), ToothConcept(46)->value);
    // Nothing is left waiting to be sent.
    for (const auto& entry : fs::recursive_directory_iterator(world.Root())) {
        if (entry.path().parent_path().filename() == "pending")
            ADD_FAILURE() << "still queued: " << entry.path();
    }
}

// Large entries an earlier run or another program left in the queue: a valid file
// padded with zeros to 300 MB, a 4 GB and a 3 GB sparse file. They go to failed/ and the
// new acquisition is sent; the run ends as it would without them and says little.
TEST(DicomRunQueue, LargeEntriesHoldUpNeitherTheNewFileNorTheEnd) {
    e2e::World world;
    const std::uint16_t port = FreePort();
    Receiver pacs(port, world.Root() / "pacs");
    ASSERT_TRUE(pacs.Running());
    world.WriteSettings({{"SENSOR", {{"ImagesPath", world.Images().string()}}},
                         {"SIMULATOR", {{"Sensors", "1"}, {"Sensor1ExposureDelay", "50"}}},
                         {"DICOM",
                          {{"Export", "1"},
                           {"StoreAE", "STORESCP"},
                           {"StoreHost", "127.0.0.1"},
                           {"StorePort", std::to_string(port)}}}});
    // A valid file, made as the export makes it, beside the world.
    const fs::path scratch = world.Root() / "scratch";
    fs::create_directories(scratch / "Orvane");
    SetDicomKey(scratch / "Orvane" / "Orvane.INI", "Export", "1");
    const ExportResult valid = ExportDicomForDescriptor(PublishAcquisition(scratch).nfo,
                                                        scratch / "Orvane" / "Orvane.INI", false, {});
    ASSERT_EQ(valid.status, ExportResult::Status::Written) << valid.message;
    const fs::path pending = orvane::testing::xdg::DicomQueue(world.Root());
    fs::create_directories(pending);
    const std::vector<std::pair<std::string, off_t>> large = {{"0000000000001-1-0.dcm", off_t(300) << 20},
                                                              {"0000000000001-1-1.dcm", off_t(4) << 30},
                                                              {"0000000000001-1-2.dcm", off_t(3) << 30}};
    for (const auto& [name, size] : large) {
        if (name.ends_with("-0.dcm")) fs::copy_file(valid.file, pending / name);
        const int fd = ::open((pending / name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
    }

    const e2e::World::Run run =
        world.RunOrvane({"/headless:1", "/simulator", "/image_path", world.Images().string()});
    ASSERT_EQ(run.exitCode, std::optional<int>(0)) << run.err.substr(0, 4000);
    EXPECT_LT(run.err.size(), 16384u) << run.err.substr(0, 4000);
    ASSERT_EQ(world.WaitForPublished(1).size(), 1u);
    EXPECT_TRUE(WaitFor([&] { return pacs.Files().size() == 1; }, std::chrono::seconds(20)));
    EXPECT_TRUE(PendingEntries(pending).empty());
    for (const auto& [name, size] : large) EXPECT_TRUE(fs::exists(FailedFolder(pending) / name)) << name;
}

INSTANTIATE_TEST_SUITE_P(Paths, DicomRun,
                         ::testing::Values(PathCase{"ThroughOrvaneRbld", {}},
                                           PathCase{"InProcess", {{"DemoMode", "1"}}}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvane::dicom::testing
