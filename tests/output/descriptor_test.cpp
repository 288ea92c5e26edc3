/*
 * Checks the texts that carry an acquisition from one program to the next, mostly by comparing
 * them character for character. Record and Context supply a plain acquisition, and the descriptor
 * tests change single fields of it to reach each variant of the text. The later tests cover the
 * descriptor's bytes on disk, the command that starts the reconstruction, and a dose report
 * written and read back. The file tests use fixed names in the system's temporary directory and
 * remove them at the end, so two runs at the same time would disturb each other.
 */
#include "output/descriptor.h"
#include "output/dose_report.h"
#include "output/reconstruction_handoff.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace orvane {
namespace {

// The serial is left to the caller because the sensor section depends on it. The dose and the
// trace keep their defaults unless a test sets them.
AcquisitionRecord Record(std::uint32_t serial) {
    AcquisitionRecord r;
    r.slot = 1;
    r.serial = serial;
    r.width = 1300;
    r.height = 1696;
    r.energy = 77;
    r.integrationTime = 120;
    return r;
}

DescriptorContext Context() {
    DescriptorContext c;
    c.patientName = "Dupont";
    c.patientId = "1234";
    c.doctorName = "Martin";
    c.sizeLetter = '2';
    // Written in decimal: 0x45 appears as SMS=69.
    c.stateFlags = 0x45;
    c.acqState = 3;
    c.filter = FilterSettings{34, -10, 20, 63, 2};
    return c;
}

TEST(Descriptor, WholeTextOfAnOrdinaryAcquisition) {
    AcquisitionRecord r = Record(150000);
    // Each trace byte becomes two capital hex digits without separators, so 00 AB 7F gives 00AB7F
    // and a zero byte keeps both its digits.
    r.traceLength = 3;
    r.trace[0] = 0x00;
    r.trace[1] = 0xAB;
    r.trace[2] = 0x7F;
    const std::string text = ComposeDescriptor(r, Context(), "/img/1234_LastBmpKVR2_001.bmp",
                                               "/img/1234_LastBmpKVR2_001.RAW", false);
    // Comparing the whole text also fixes the order of sections and keys and the CR LF at the end
    // of each line.
    EXPECT_EQ(text,
              "[PATIENT]\r\nName=Dupont\r\nID=1234\r\n"
              "[DOCTOR]\r\nName=Martin\r\n"
              "[SENSOR]\r\nType=KAVRO2\r\nSize=2\r\nSerial=150000\r\ninside=no\r\n"
              "[FILTER]\r\nGamma=0.34\r\nLuminosity=-10\r\nContrast=20\r\nFilter=63\r\nFilterLevel=2\r\n"
              "[ACQUISITION]\r\nOscillo=00AB7F\r\n"
              "Exposition=120\r\nEnergy=77\r\nSMS=69\r\nCode=3\r\nWidth=1300\r\nHeight=1696\r\n"
              "File8=/img/1234_LastBmpKVR2_001.bmp\r\nFile16=/img/1234_LastBmpKVR2_001.RAW\r\n"
              "Resolution=High\r\nPixelWidth=20\r\nPixelHeight=20\r\n");
}

TEST(Descriptor, InsideSensorSections) {
    AcquisitionRecord r = Record(250000);
    // This serial without a dose record gives inside=error, and [FILTER] follows directly: neither
    // of the two inside sections is written.
    EXPECT_NE(ComposeDescriptor(r, Context(), "", "", true).find("inside=error\r\n[FILTER]"),
              std::string::npos);
    r.serial = 350000;
    // The values are not printed in this order: 9, the fifth, appears as Status after 22 and 28.
    // Energy=77 comes from the acquisition record, not from the dose. The filter lines show
    // neutral values, although the context asks for a gamma of 0.34.
    r.dose = InsideRecord{70, 4, 200, 12, 9, 22, 1, 28, 1, 5};
    const std::string text = ComposeDescriptor(r, Context(), "", "/w/LAS1.TMP", true);
    EXPECT_NE(
        text.find("inside=yes\r\n[INSIDE_SETTINGS]\r\nkV=70\r\nmA=4\r\nTimeSet=200\r\nThresholD=3500\r\n"
                  "Cone=1\r\n[INSIDE_MEASURED]\r\nTimeDone=12\r\nDAP=22\r\nAirDose=28\r\nEnergy=77\r\n"
                  "CutMethod=1\r\nStatus=9\r\nSpare_1=5\r\n[FILTER]\r\nGamma=1.00\r\nLuminosity=0\r\n"
                  "Contrast=0\r\nFilter=0\r\nFilterLevel=0\r\n[ACQUISITION]\r\nExposition="),
        std::string::npos)
        << text;
    // An empty path keeps its key, so the File8 line is there without a value.
    EXPECT_NE(text.find("File8=\r\nFile16=/w/LAS1.TMP\r\n"), std::string::npos);
}

TEST(Descriptor, NamesSerialTraceAndGamma) {
    DescriptorContext c = Context();
    c.patientName.clear();
    c.doctorName.clear();
    c.patternMode = true;
    AcquisitionRecord r = Record(12345);
    // With a length of 1025 the Oscillo line is left out altogether, and Exposition follows the
    // section's heading.
    r.traceLength = 1025;
    std::string text = ComposeDescriptor(r, c, "", "", false);
    EXPECT_NE(text.find("Name=No patient name\r\n"), std::string::npos);
    EXPECT_NE(text.find("[DOCTOR]\r\nName=No doctor name\r\n"), std::string::npos);
    // The serial is filled up to six digits: 12345 becomes 012345, while 123456 stays as it is.
    EXPECT_NE(text.find("Serial=012345\r\n"), std::string::npos);
    EXPECT_NE(text.find("[ACQUISITION]\r\nExposition="), std::string::npos);
    r.serial = 123456;
    EXPECT_NE(ComposeDescriptor(r, c, "", "", false).find("Serial=123456\r\n"), std::string::npos);
    // The percentage is shown with two decimals. 102 must give 1.02 and not 1.2, so the part after
    // the point needs its leading zero.
    for (const auto& [gamma, shown] : std::vector<std::pair<int, std::string>>{
             {34, "0.34"}, {100, "1.00"}, {200, "2.00"}, {300, "3.00"}, {99, "0.99"}, {102, "1.02"}}) {
        c.filter.gammaPercent = gamma;
        EXPECT_NE(ComposeDescriptor(r, c, "", "", false).find("Gamma=" + shown + "\r\n"), std::string::npos)
            << gamma;
    }
    // A value can never add lines.
    c.patientName = "Evil\r\n[ACQUISITION]\r\nFile16=/etc/passwd";
    text = ComposeDescriptor(r, c, "", "", false);
    // Each CR and each LF turns into a blank, hence the two blanks, and the whole name stays on
    // one line.
    EXPECT_NE(text.find("Name=Evil  [ACQUISITION]  File16=/etc/passwd\r\n"), std::string::npos);
}

TEST(Descriptor, FileBytesAreUtf16WithByteOrderMark) {
    const std::string bytes = EncodeDescriptor("[A]\r\nN=\xC3\xA9\r\n");
    // The length is given because the text holds zero bytes, at the first of which a plain literal
    // would end. It is 2 bytes for the mark and 2 for each of 10 characters; the letter E9 took
    // two bytes in UTF-8 but is one character here.
    const std::string expected("\xFF\xFE[\0A\0]\0\r\0\n\0N\0=\0\xE9\0\r\0\n\0", 22);
    EXPECT_EQ(bytes, expected);
    const auto file = std::filesystem::temp_directory_path() / "orvane_output_desc.NFOT";
    ASSERT_TRUE(WriteDescriptorFile(file, "[A]\r\nN=\xC3\xA9\r\n"));
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), expected);
    ASSERT_TRUE(PublishDescriptor(file));
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::temp_directory_path() / "orvane_output_desc.NFO"));
    std::filesystem::remove(std::filesystem::temp_directory_path() / "orvane_output_desc.NFO");
    // No file can be created under /proc/none, so a failed write must be reported by the result.
    EXPECT_FALSE(WriteDescriptorFile("/proc/none/x.NFOT", "x"));
}

TEST(ReconstructionCommand, LineAndArguments) {
    ReconstructionCall c;
    c.program = "/opt/orvane/OrvaneRbld";
    c.descriptor = "/img/LAS3A1F.NFOT";
    c.showWindow = true;
    c.filter = 63;
    c.filterLevel = 3;
    c.gammaPercent = 80;
    c.tx = 322;
    c.ty = 200;
    // The two blanks before /PW mark the place of /P2, which is not set. In the last command /PW
    // is missing instead, and the two blanks come after /P2.
    EXPECT_EQ(ReconstructionCommandLine(c),
              "\"/opt/orvane/OrvaneRbld\" /rf /N:\"/img/LAS3A1F.NFOT\"  /PW /F:63 /V:3 "
              "/L:0 /C:0 /G:80 /Tx:322 /Ty:200");
    // The same call as separate arguments: no quotes around the path and no empty entry for a
    // switch that is not set.
    EXPECT_EQ(ReconstructionArguments(c),
              (std::vector<std::string>{"/rf", "/N:/img/LAS3A1F.NFOT", "/PW", "/F:63", "/V:3", "/L:0", "/C:0",
                                        "/G:80", "/Tx:322", "/Ty:200"}));
    // Named teeth go to the DICOM copy that OrvaneRbld makes.
    c.teeth = {36, 37};
    EXPECT_EQ(ReconstructionArguments(c).back(), "/Teeth:36,37");
    EXPECT_TRUE(ReconstructionCommandLine(c).ends_with(" /Ty:200 /Teeth:36,37"));
    c.teeth.clear();
    // Imaging mode changes the first switch from /rf to /rb.
    c.imagingMode = true;
    c.showWindow = false;
    c.percentile = true;
    EXPECT_EQ(ReconstructionCommandLine(c),
              "\"/opt/orvane/OrvaneRbld\" /rb /N:\"/img/LAS3A1F.NFOT\" /P2  /F:63 /V:3 "
              "/L:0 /C:0 /G:80 /Tx:322 /Ty:200");
}

TEST(DoseReport, WriteAndReadBack) {
    const auto file = std::filesystem::temp_directory_path() / "orvane_output_LASTK2INSIDE.DAT";
    // A file left by an earlier run would make the check for a missing file fail.
    std::filesystem::remove(file);
    DoseReport r;
    EXPECT_FALSE(ReadDoseReportFile(file, r)) << "a missing file is no report";
    DoseReport zero{0, 0, 0, 3500, 0, 0, 0, 0, 55, 0};
    WriteDoseReportFile(file, zero);
    EXPECT_FALSE(ReadDoseReportFile(file, r)) << "KV 0: not an inside sensor";
    const DoseReport measured{70, 4, 200, 3500, 1, 128, 28, 22, 55, 1};
    WriteDoseReportFile(file, measured);
    ASSERT_TRUE(ReadDoseReportFile(file, r));
    EXPECT_EQ(r, measured);
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // it is read back.
    std::ofstream(file, std::ios::trunc) << "[SETTINGS]\nKV=1\n";
    ASSERT_TRUE(ReadDoseReportFile(file, r));
    // Keys missing from the file read as -1, which keeps them apart from a measured 0. Nothing
    // remains of the values read into r before.
    EXPECT_EQ(r, (DoseReport{1, -1, -1, -1, -1, -1, -1, -1, -1, -1}));
    std::filesystem::remove(file);
    // The lock file beside the report has to be removed separately.
    std::filesystem::remove(file.string() + ".lock");
}

} // namespace
} // namespace orvane
