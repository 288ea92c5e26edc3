// The DICOM file of a published acquisition, read back with DCMTK and checked with
// dicom3tools' dciodvfy.
#include "dicom/dental_anatomy.h"
#include "dicom/dicom_export.h"
#include "dicom/dicom_settings.h"
#include "dicom/dicom_uid.h"
#include "dicom/person_name.h"
#include "dicom_fixture.h"
#include "imaging/display_conversion.h"
#include "imaging/finishing_chain.h"
#include "platform/profile.h"
#include "support/file_bytes.h"
#include "support/process_runner.h"

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcstack.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmimgle/dcmimage.h>

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace orvane::dicom {
namespace {

namespace fs = std::filesystem;
using namespace orvane::dicom::testing;

class DicomExport : public ::testing::Test {
protected:
    void SetUp() override {
        images = dir.path() / "images";
        fs::create_directories(images);
        settings = dir.path() / "Orvane" / "Orvane.INI";
        fs::create_directories(settings.parent_path());
        SetDicomKey(settings, "Export", "1");
    }

    ExportResult Export(const Published& p) {
        return ExportDicomForDescriptor(p.nfo, settings, false, log.Sink());
    }

    // The names in the image folder.
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(images)) names.insert(e.path().filename().string());
        return names;
    }

    orvane::testing::TempDir dir;
    fs::path images;
    fs::path settings;
    LogLines log;
};

std::string StringOf(DcmItem& item, const DcmTagKey& tag) {
    OFString value;
    if (item.findAndGetOFStringArray(tag, value).bad()) return "<absent>";
    return value.c_str();
}

TEST_F(DicomExport, FileReadBackHoldsTheImageAndItsAttributes) {
    SetDicomKey(settings, "UidRoot", "1.2.826.0.1.3680043.10.999");
    const Published p = PublishAcquisition(images);
    const std::string nfoBefore = orvane::testing::ReadFileBytes(p.nfo);

    const ExportResult r = Export(p);
    ASSERT_EQ(r.status, ExportResult::Status::Written) << r.message;
    EXPECT_EQ(r.file, images / "1234_LastBmpKVR2_001.dcm");
    EXPECT_FALSE(r.queued); // no PACS set
    // The published files are as they were; the .dcm is the only new name.
    EXPECT_EQ(orvane::testing::ReadFileBytes(p.nfo), nfoBefore);
    EXPECT_EQ(Names(), (std::set<std::string>{"1234_LastBmpKVR2_001.NFO", "1234_LastBmpKVR2_001.bmp",
                                              "1234_LastBmpKVR2_001.RAW", "1234_LastBmpKVR2_001.dcm"}));

    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(r.file.c_str()).good());
    DcmItem& meta = *file.getMetaInfo();
    DcmItem& ds = *file.getDataset();
    EXPECT_EQ(StringOf(meta, DCM_TransferSyntaxUID), UID_LittleEndianExplicitTransferSyntax);
    EXPECT_EQ(StringOf(meta, DCM_MediaStorageSOPClassUID),
              UID_DigitalIntraOralXRayImageStorageForPresentation);
    EXPECT_EQ(StringOf(meta, DCM_MediaStorageSOPInstanceUID), r.sopInstanceUid);

    const std::pair<DcmTagKey, std::string> expected[] = {
        {DCM_SpecificCharacterSet, "ISO_IR 192"},
        {DCM_SOPClassUID, UID_DigitalIntraOralXRayImageStorageForPresentation},
        {DCM_Modality, "IO"},
        {DCM_PresentationIntentType, "FOR PRESENTATION"},
        {DCM_PatientName, "Dupont^Jean"},
        {DCM_PatientID, "1234"},
        {DCM_PatientBirthDate, ""},
        {DCM_PatientSex, ""},
        {DCM_ReferringPhysicianName, "Dr Martin"},
        {DCM_Manufacturer, "Orvane"},
        {DCM_ManufacturerModelName, "KAVRO2 T2"},
        {DCM_DeviceSerialNumber, "350000"},
        {DCM_DetectorID, "350000"},
        {DCM_ImagerPixelSpacing, "0.02\\0.02"},
        {DCM_PixelSpacing, "0.02\\0.02"},
        {DCM_Rows, "48"},
        {DCM_Columns, "64"},
        {DCM_SamplesPerPixel, "1"},
        {DCM_PhotometricInterpretation, "MONOCHROME2"},
        {DCM_BitsAllocated, "16"},
        {DCM_BitsStored, "14"},
        {DCM_HighBit, "13"},
        {DCM_PixelRepresentation, "0"},
        {DCM_PresentationLUTShape, "IDENTITY"},
        // The count-rule window of the pattern: 999..2999.
        {DCM_WindowCenter, "1999.5"},
        {DCM_WindowWidth, "2001"},
        // The inside sensor's record: 70 kV, 4 mA, 128 ms measured.
        {DCM_KVP, "70"},
        {DCM_XRayTubeCurrent, "4"},
        {DCM_ExposureTime, "128"},
        {DCM_ExposureInuAs, "512"},
        {DCM_ImageLaterality, "B"},
        {DCM_PositionerType, "NONE"},
        {DCM_PatientOrientation, ""},
    };
    for (const auto& [tag, value] : expected) EXPECT_EQ(StringOf(ds, tag), value) << DcmTag(tag).getTagName();

    // Study, series and instance each have a UID of their own under the root.
    const std::string root = "1.2.826.0.1.3680043.10.999.";
    std::set<std::string> uids;
    for (const DcmTagKey& tag : {DCM_StudyInstanceUID, DCM_SeriesInstanceUID, DCM_SOPInstanceUID}) {
        const std::string uid = StringOf(ds, tag);
        EXPECT_EQ(uid.rfind(root, 0), 0u) << uid;
        EXPECT_TRUE(IsValidUid(uid)) << uid;
        uids.insert(uid);
    }
    EXPECT_EQ(uids.size(), 3u);
    EXPECT_EQ(StringOf(ds, DCM_SOPInstanceUID), r.sopInstanceUid);

    // Study, content and acquisition are dated by the raw file, that is the acquisition.
    EXPECT_EQ(StringOf(ds, DCM_StudyDate).size(), 8u);
    EXPECT_EQ(StringOf(ds, DCM_AcquisitionDate), StringOf(ds, DCM_StudyDate));
    EXPECT_EQ(StringOf(ds, DCM_ContentTime), StringOf(ds, DCM_StudyTime));

    // The pixels: the raw samples, the bitmap's top row (the buffer's last) first.
    const Uint16* pixels = nullptr;
    unsigned long count = 0;
    ASSERT_TRUE(ds.findAndGetUint16Array(DCM_PixelData, pixels, &count).good());
    ASSERT_EQ(count, p.samples.size());
    for (int row = 0; row < p.height; ++row)
        for (int x = 0; x < p.width; ++x)
            ASSERT_EQ(pixels[row * p.width + x], p.samples[(p.height - 1 - row) * p.width + x])
                << "row " << row << " column " << x;
}

// What the acquisition cannot know when the practice software names no teeth, and the
// file therefore leaves out: how the picture lies relative to the patient, and which
// teeth (or which part of the jaws) it shows. These, and nothing else, are what
// dciodvfy may report as errors then; with the teeth named it reports none.
const std::set<std::string> kUnknownToTheAcquisition = {
    "Error - Empty attribute (no value) Type 1C Conditional Element=<PatientOrientation> Module=<DXImage>",
    "Error - Missing attribute Type 1C Conditional Element=<AnatomicRegionModifierSequence> "
    "Module=<IntraoralImage>",
    "Error - Missing attribute Type 1C Conditional Element=<PrimaryAnatomicStructureSequence> "
    "Module=<IntraoralImage>",
};

TEST_F(DicomExport, DciodvfyFindsNoErrorInTheIod) {
    const fs::path dciodvfy = FindProgram("dciodvfy");
    ASSERT_FALSE(dciodvfy.empty()) << "dciodvfy not found (Debian package dicom3tools)";
    // The ordinary sensor and the inside sensor with its dose record; no teeth named,
    // front teeth, back teeth of one side; the simulator's image in a visit's study.
    const std::vector<int> noTeeth, front = {11, 21}, back = {36, 37};
    for (const std::uint32_t serial : {150000u, 350000u})
        for (const std::vector<int>* teeth : {&noTeeth, &front, &back}) {
            const bool simulated = teeth == &back;
            const fs::path folder = dir.path() / (std::to_string(serial) + "-" + TeethText(*teeth));
            fs::create_directories(folder);
            AcquisitionSpec spec;
            spec.serial = serial;
            DicomContext context{*teeth, std::nullopt, simulated};
            if (simulated) {
                context.placement = NewStudy("1.2.826.0.1.3680043.10.999", std::chrono::system_clock::now());
                context.placement->instanceNumber = 2;
            }
            const ExportResult r =
                ExportDicomForDescriptor(PublishAcquisition(folder, spec).nfo, settings, false, {}, context);
            ASSERT_EQ(r.status, ExportResult::Status::Written) << r.message;
            const orvane::testing::ProcessResult run =
                orvane::testing::RunProcess(dciodvfy, {r.file.string()});
            const std::string report = run.out + run.err;
            EXPECT_NE(report.find("IntraoralImageForPresentation"), std::string::npos) << report;
            std::istringstream lines(report);
            std::string line;
            while (std::getline(lines, line)) {
                if (line.rfind("Error", 0) == 0) {
                    EXPECT_TRUE(teeth->empty() && kUnknownToTheAcquisition.contains(line))
                        << TeethText(*teeth) << ": " << line;
                }
            }
        }
}

// The file is written without DCMTK's data dictionary (each tag with its VR, the meta
// header made element by element). It must be what DCMTK writes of the same data set
// with the dictionary and a meta header of its own making, byte for byte, and every
// attribute must have the dictionary's VR: the ordinary and the inside sensor, with and
// without teeth, a simulated image in a visit's study.
TEST_F(DicomExport, FileIsWhatDcmtkWritesWithItsDictionary) {
    const std::vector<int> noTeeth, front = {11, 21}, back = {36, 37};
    for (const std::uint32_t serial : {150000u, 350000u})
        for (const std::vector<int>* teeth : {&noTeeth, &front, &back}) {
            const bool simulated = teeth == &back;
            const std::string name = std::to_string(serial) + "-" + TeethText(*teeth);
            const fs::path folder = dir.path() / name;
            fs::create_directories(folder);
            AcquisitionSpec spec;
            spec.serial = serial;
            DicomContext context{*teeth, std::nullopt, simulated};
            if (simulated)
                context.placement = NewStudy("1.2.826.0.1.3680043.10.999", std::chrono::system_clock::now());
            const ExportResult r =
                ExportDicomForDescriptor(PublishAcquisition(folder, spec).nfo, settings, false, {}, context);
            ASSERT_EQ(r.status, ExportResult::Status::Written) << r.message;
            const std::string written = orvane::testing::ReadFileBytes(r.file);

            DcmFileFormat file;
            ASSERT_TRUE(file.loadFile(r.file.c_str()).good()) << name;
            for (DcmItem* part :
                 {static_cast<DcmItem*>(file.getMetaInfo()), static_cast<DcmItem*>(file.getDataset())}) {
                DcmStack stack;
                int seen = 0;
                while (part->nextObject(stack, OFTrue).good()) {
                    DcmObject* object = stack.top();
                    if (object->ident() == EVR_item) continue;
                    ++seen;
                    DcmTag fromDictionary(object->getTag().getXTag());
                    // The pixel data are words: OW of the dictionary's choices.
                    const DcmEVR expected =
                        object->getTag().getXTag() == DCM_PixelData ? EVR_OW : fromDictionary.getEVR();
                    EXPECT_EQ(object->getVR(), expected)
                        << name << ": " << object->getTag().toString().c_str() << " "
                        << fromDictionary.getTagName();
                }
                EXPECT_GT(seen, 5) << name;
            }
            const fs::path again = folder / "again.dcm";
            ASSERT_TRUE(file.saveFile(again.c_str(), EXS_LittleEndianExplicit, EET_ExplicitLength,
                                      EGL_recalcGL, EPD_noChange, 0, 0, EWM_createNewMeta)
                            .good());
            const std::string rewritten = orvane::testing::ReadFileBytes(again);
            EXPECT_EQ(written.size(), rewritten.size()) << name;
            EXPECT_TRUE(written == rewritten) << name << ": the bytes differ";
        }
}

TEST_F(DicomExport, NamedTeethGiveTheAnatomy) {
    const ExportResult r =
        ExportDicomForDescriptor(PublishAcquisition(images).nfo, settings, false, {}, {{36, 37}});
    ASSERT_EQ(r.status, ExportResult::Status::Written) << r.message;
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(r.file.c_str()).good());
    DcmDataset& ds = *file.getDataset();
    EXPECT_EQ(StringOf(ds, DCM_PatientOrientation), "P\\F");
    EXPECT_EQ(StringOf(ds, DCM_ImageLaterality), "L");
    DcmItem* region = nullptr;
    ASSERT_TRUE(ds.findAndGetSequenceItem(DCM_AnatomicRegionSequence, region, 0).good());
    EXPECT_EQ(StringOf(*region, DCM_CodeValue), "91609006");
    EXPECT_EQ(StringOf(*region, DCM_CodeMeaning), "Mandible");
    for (long i = 0; i < 2; ++i) {
        DcmItem* tooth = nullptr;
        ASSERT_TRUE(ds.findAndGetSequenceItem(DCM_PrimaryAnatomicStructureSequence, tooth, i).good());
        EXPECT_EQ(StringOf(*tooth, DCM_CodingSchemeDesignator), "SCT");
        EXPECT_EQ(StringOf(*tooth, DCM_CodeValue), ToothConcept(i == 0 ? 36 : 37)->value);
    }
    DcmItem* third = nullptr;
    EXPECT_TRUE(ds.findAndGetSequenceItem(DCM_PrimaryAnatomicStructureSequence, third, 2).bad());
}

TEST_F(DicomExport, Utf8PatientNameRoundTrips) {
    AcquisitionSpec spec;
    spec.patientName = "Zoë Ångström-Müller 李";
    spec.doctorName = "Dr Ørsted, Hélène";
    const ExportResult r = Export(PublishAcquisition(images, spec));
    ASSERT_EQ(r.status, ExportResult::Status::Written) << r.message;
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(r.file.c_str()).good());
    EXPECT_EQ(StringOf(*file.getDataset(), DCM_PatientName), "Zoë Ångström-Müller 李");
    EXPECT_EQ(StringOf(*file.getDataset(), DCM_ReferringPhysicianName), "Dr Ørsted^Hélène");
}

TEST_F(DicomExport, ViewerShowsWhatTheBitmapShows) {
    // DCMTK's renderer, told to use the stored window, gives the bitmap's grey levels.
    AcquisitionSpec spec;
    spec.width = 40;
    spec.height = 30;
    const Published p = PublishAcquisition(images, spec);
    for (const bool percentile : {false, true}) {
        fs::remove(images / "1234_LastBmpKVR2_001.dcm");
        const ExportResult r = ExportDicomForDescriptor(p.nfo, settings, percentile, {});
        ASSERT_EQ(r.status, ExportResult::Status::Written) << r.message;
        std::vector<std::uint16_t> converted = p.samples;
        const std::uint8_t* grey = ConvertTo8Bit(converted.data(), p.width, p.height, percentile);

        DicomImage image(r.file.c_str());
        ASSERT_EQ(image.getStatus(), EIS_Normal);
        ASSERT_TRUE(image.setWindow(0));
        const auto* shown = static_cast<const std::uint8_t*>(image.getOutputData(8));
        ASSERT_NE(shown, nullptr);
        for (int row = 0; row < p.height; ++row)
            for (int x = 0; x < p.width; ++x) {
                const int bitmap = grey[(p.height - 1 - row) * p.width + x];
                ASSERT_NEAR(shown[row * p.width + x], bitmap, 1) << "row " << row << " column " << x;
            }
    }
}

TEST(DicomWindow, ConversionWindowIsTheWindowOfTheTable) {
    // The window the conversion maps through, for pictures narrow, wide and at the top.
    struct Case {
        std::uint16_t a, b;
        DisplayWindow window;
    } cases[] = {
        {2000, 2100, {1922, 2177}},    // 1999..2099, widened around its middle
        {1000, 9000, {999, 8999}},     // wide enough as it is
        {16300, 16383, {16128, 16383}} // widened beyond the top: moved down
    };
    for (const Case& c : cases) {
        std::vector<std::uint16_t> samples(200);
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = i % 2 ? c.a : c.b;
        const DisplayWindow w = ConversionWindow(samples.data(), 20, 10, false);
        EXPECT_EQ(w, c.window) << c.a << ".." << c.b;
        // The table the conversion builds from the window it chose is the table of
        // this window: the same 0s, ramp and 255s.
        const DisplayWindow chosen =
            ChooseDisplayWindow(BuildGreyHistogram(samples.data(), samples.size()), 20, 10, false);
        EXPECT_TRUE(BuildWindowLut(w.low, w.high) == BuildWindowLut(chosen.low, chosen.high));
        EXPECT_EQ(WidenedWindow(w), w);
    }
}

// OrvaneRbld gives the window it converted the bitmap with, counted a part at a time:
// it is the window worked out from the whole raw file, and the file takes it as given.
TEST_F(DicomExport, WindowOfTheConversionIsTheFilesWindow) {
    const Published p = PublishAcquisition(images);
    const std::size_t w = static_cast<std::size_t>(p.width);
    for (const bool percentile : {false, true}) {
        DisplayConversion conversion(p.width, p.height, percentile);
        conversion.Count(p.samples.data(), 20);
        conversion.Count(p.samples.data() + 20 * w, p.height - 20);
        EXPECT_EQ(conversion.Window(), ConversionWindow(p.samples.data(), p.width, p.height, percentile))
            << percentile;
    }
    DicomContext context;
    context.window = DisplayWindow{100, 4099};
    const ExportResult r = ExportDicomForDescriptor(p.nfo, settings, false, {}, context);
    ASSERT_EQ(r.status, ExportResult::Status::Written) << r.message;
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(r.file.c_str()).good());
    EXPECT_EQ(StringOf(*file.getDataset(), DCM_WindowCenter), "2100");
    EXPECT_EQ(StringOf(*file.getDataset(), DCM_WindowWidth), "4000");
}

TEST_F(DicomExport, ExportOffWritesNothing) {
    SetDicomKey(settings, "Export", "0");
    const Published p = PublishAcquisition(images);
    const std::set<std::string> before = Names();
    EXPECT_EQ(Export(p).status, ExportResult::Status::Disabled);
    // Off means nothing is even read: a descriptor that is not there is no failure.
    EXPECT_EQ(ExportDicomForDescriptor(images / "missing.NFO", settings, false, log.Sink()).status,
              ExportResult::Status::Disabled);
    EXPECT_EQ(Names(), before);
    EXPECT_TRUE(log.Lines().empty());
    // No key at all is off too.
    const fs::path empty = dir.path() / "empty.INI";
    EXPECT_EQ(ExportDicomForDescriptor(p.nfo, empty, false, {}).status, ExportResult::Status::Disabled);
    EXPECT_EQ(Names(), before);
}

TEST_F(DicomExport, ExistingFileIsNeverReplaced) {
    const Published p = PublishAcquisition(images);
    orvane::testing::WriteFileBytes(images / "1234_LastBmpKVR2_001.dcm", "someone else's");
    const std::set<std::string> before = Names();
    const ExportResult r = Export(p);
    EXPECT_EQ(r.status, ExportResult::Status::Failed);
    EXPECT_EQ(orvane::testing::ReadFileBytes(images / "1234_LastBmpKVR2_001.dcm"), "someone else's");
    EXPECT_EQ(Names(), before); // no temporary file left either
    EXPECT_TRUE(log.Contains("1234_LastBmpKVR2_001.dcm exists already"));
}

TEST_F(DicomExport, DescriptorWithoutItsRawFileIsReportedNotWritten) {
    const Published p = PublishAcquisition(images);
    fs::remove(p.raw);
    const ExportResult r = Export(p);
    EXPECT_EQ(r.status, ExportResult::Status::Failed);
    EXPECT_FALSE(fs::exists(images / "1234_LastBmpKVR2_001.dcm"));
    EXPECT_TRUE(log.Contains("DICOM: no file for " + p.nfo.string())) << log.Lines().size();
}

TEST_F(DicomExport, DefaultUidRootIsMadeOnceAndStored) {
    const Published p = PublishAcquisition(images);
    ASSERT_EQ(Export(p).status, ExportResult::Status::Written);
    const std::string root = profile::ReadString(settings, "DICOM", "UidRoot").value_or("");
    EXPECT_EQ(root.rfind("2.25.", 0), 0u) << root;
    EXPECT_TRUE(IsValidUid(root));
    EXPECT_LE(root.size(), kMaxRootLength);
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile((images / "1234_LastBmpKVR2_001.dcm").c_str()).good());
    EXPECT_EQ(StringOf(*file.getDataset(), DCM_SOPInstanceUID).rfind(root + ".3.", 0), 0u);
    // The next one keeps it.
    EXPECT_EQ(EnsureUidRoot(settings), root);
    EXPECT_EQ(profile::ReadString(settings, "DICOM", "UidRoot").value_or(""), root);
}

TEST(DicomUid, ValidityAndLength) {
    const std::pair<std::string, bool> cases[] = {
        {"1.2.840.10008", true}, {"2.25.0", true}, {"1.02.3", false}, {"1..2", false},
        {"1.2.", false},         {"", false},      {"1.2a", false},   {std::string(65, '1'), false},
    };
    for (const auto& [uid, valid] : cases) EXPECT_EQ(IsValidUid(uid), valid) << uid;
    const std::string root = NewUuidRoot();
    EXPECT_TRUE(IsValidUid(root)) << root;
    EXPECT_LE(root.size(), kMaxRootLength);
    std::set<std::string> made;
    for (int i = 0; i < 1000; ++i) {
        const std::string uid = MakeUid(root, UidKind::Instance);
        ASSERT_TRUE(IsValidUid(uid)) << uid;
        made.insert(uid);
    }
    EXPECT_EQ(made.size(), 1000u);
}

TEST(DicomPersonName, FromCommandLineText) {
    const std::pair<std::string, std::string> cases[] = {
        {"Dupont, Jean", "Dupont^Jean"},
        {"Jean Dupont", "Jean Dupont"},           // parts cannot be told: all of it is the family name
        {"Dupont^Jean^Paul", "Dupont^Jean^Paul"}, // already in the DICOM form
        {"Dupont, Jean, Paul", "Dupont, Jean, Paul"},
        {" Dupont ^ Jean ^ ", "Dupont^Jean"},
        {"A\\B=C\r\n", "A B C"},
        {"", ""},
        {std::string(70, 'x'), std::string(64, 'x')},
        {std::string(63, 'x') + "é", std::string(63, 'x') + "é"}, // 64 characters, 65 bytes
    };
    for (const auto& [text, name] : cases) EXPECT_EQ(ToPersonName(text), name) << text;
}

TEST(DicomSettingsReader, StoreTargetNeedsAllThreeKeys) {
    orvane::testing::TempDir dir;
    const fs::path settings = dir / "Orvane.INI";
    EXPECT_FALSE(ReadDicomSettings(settings).exportEnabled);
    SetDicomKey(settings, "StoreAE", "PACS");
    SetDicomKey(settings, "StoreHost", "127.0.0.1");
    DicomSettings s = ReadDicomSettings(settings);
    EXPECT_FALSE(s.target);
    EXPECT_NE(s.targetProblem.find("StorePort"), std::string::npos);
    SetDicomKey(settings, "StorePort", "70000");
    EXPECT_FALSE(ReadDicomSettings(settings).target);
    SetDicomKey(settings, "StorePort", "11112");
    s = ReadDicomSettings(settings);
    ASSERT_TRUE(s.target);
    EXPECT_EQ(*s.target, (StoreTarget{"PACS", "127.0.0.1", 11112, "ORVANE"}));
    SetDicomKey(settings, "CallingAE", "CHAIR2");
    EXPECT_EQ(ReadDicomSettings(settings).target->callingAe, "CHAIR2");
}

} // namespace
} // namespace orvane::dicom
