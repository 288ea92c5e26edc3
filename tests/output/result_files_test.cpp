// The result stage end to end: in-process finishing and the hand-off to OrvaneRbld.
#include "config/parameters.h"
#include "config/settings_store.h"
#include "imaging/file_error.h"
#include "output/descriptor.h"
#include "output/dose_report.h"
#include "output/leftovers.h"
#include "output/reconstruction_handoff.h"
#include "output/result_files.h"
#include "output/visit_placement.h"
#include "platform/notify.h"
#include "platform/profile.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane {
namespace {
namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector rather than an error, so comparing the result
// with the expected samples also catches a missing file.
std::vector<std::uint8_t> Bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}
// There is no bounds check, so the caller makes sure that at + 3 lies inside the vector. Each byte
// is widened before its shift, so a top byte of 128 or more does not run into the sign bit of int.
std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

// Stands in for the user: each message is stored and the caller's answer d is returned at once, so
// a test never waits for a click and can check afterwards what would have been shown.
class CapturingNotifier : public Notifier {
public:
    NotifyAnswer Show(const std::string&, const std::string& text, NotifyIcon icon, bool,
                      NotifyAnswer d) override {
        messages.push_back(text);
        icons.push_back(icon);
        return d;
    }
    void Beep() override { ++beeps; }
    std::vector<std::string> messages;
    std::vector<NotifyIcon> icons;
    int beeps = 0;
};

// Each test gets its own temporary root_ with the settings file, the image folder and, where
// needed, a program folder below it. The stage's device readers are replaced by lambdas with fixed
// answers, so no sensor is needed.
class ResultFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt allows one application object per process, while SetUp runs for each test. The object
        // is static so that later tests find it, and argc and argv are static too because Qt keeps
        // referring to them for the life of the application.
        if (QGuiApplication::instance() == nullptr) {
            static int argc = 1;
            static char name[] = "output_tests";
            static char* argv[] = {name, nullptr};
            static QGuiApplication app(argc, argv);
        }
        // mkdtemp writes the unique suffix over the six X characters, so the pattern has to be a
        // writable array and not a string literal.
        char pattern[] = "/tmp/orvane_output_XXXXXX";
        root_ = ::mkdtemp(pattern);
        folder_ = root_ / "images";
        fs::create_directories(folder_);
        record_.IniPath = (root_ / "Orvane.INI").string();
        // The notifier is a member of the fixture, so TearDown has to detach it before the fixture
        // is destroyed.
        SetNotifier(&notifier_);
        stage_.imageFolder = folder_;
        // This folder is not created, so OrvaneRbld is not found and tests finish in process by
        // default. A test that wants the hand-off points programFolder elsewhere.
        stage_.programFolder = root_ / "no_program_here";
        stage_.descriptor.patientId = "1234";
        stage_.descriptor.patientName = "Dupont";
        stage_.descriptor.sizeLetter = '2';
        stage_.window = PreviewRect{100, 200, 544, 320};
        // The lambda reads serial_ when it is called, not when it is set up, so a test can still
        // change the serial number after SetUp.
        stage_.readSerialNumber = [this](int, std::uint32_t& s) {
            s = serial_;
            return true;
        };
        // The inside-sensor test looks for these numbers again: 70 as the dose report's kv and 128
        // as TimeDone in the descriptor.
        stage_.readInsideData = [](int, InsideRecord& r) {
            r = InsideRecord{70, 4, 200, 128, 0, 22, 1, 28, 1, 0};
            return true;
        };
    }
    void TearDown() override {
        SetNotifier(nullptr);
        // With an error code remove_all does not throw, so a folder that cannot be cleared does
        // not fail the test.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // Fills the picture with 1000 + (i * 7) % 12000, that is 1000, 1007, 1014 and so on, repeating
    // after 12000 samples. A shifted or swapped sample therefore shows up in a comparison. Two
    // pictures of equal size hold the same samples, but samples_ describes just the latest one
    // made.
    RawImage Image(int w, int h) {
        RawImage image = RawImage::Allocate(w, h);
        for (std::size_t i = 0; i < image.PixelCount(); ++i)
            image.Pixels()[i] = static_cast<std::uint16_t>(1000 + (i * 7) % 12000);
        // Both values are non-zero so that a test can see FinishAcquisition clear them, and so
        // that the energy can be recognised in the dose report.
        image.SetEnergy(77);
        image.SetIntegrationTime(120);
        image.Trailer()[0] = 3;
        image.Trailer()[2] = 5;
        image.Trailer()[3] = 200;
        image.Trailer()[4] = 0;
        // The copy is taken before the picture goes to the result stage, so the expected samples
        // do not depend on what the stage does to the picture.
        samples_.assign(image.Pixels(), image.Pixels() + image.PixelCount());
        return image;
    }
    // Gives the samples as they lie in memory, two bytes each in the machine's own order, which is
    // the form the tests expect in the raw files. The braces hold two pointers and so build the
    // vector from a range.
    std::vector<std::uint8_t> SampleBytes() const {
        const auto* p = reinterpret_cast<const std::uint8_t*>(samples_.data());
        return {p, p + samples_.size() * 2};
    }
    // Waits (without a limit on the result, only on how long it looks) for a published descriptor.
    std::vector<fs::path> WaitForNfo(std::size_t count) {
        // 400 looks 50 ms apart make about 20 seconds. The extension has to match exactly, so a
        // .NFOT that is still being worked on does not count.
        for (int i = 0; i < 400; ++i) {
            std::vector<fs::path> found;
            for (const auto& e : fs::directory_iterator(folder_))
                if (e.path().extension() == ".NFO") found.push_back(e.path());
            if (found.size() >= count) return found;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // On timeout the list is empty even if some descriptors were found, so the caller's check
        // of the count fails.
        return {};
    }

    fs::path root_, folder_;
    ParametersScope parameters_;
    // Bound to parameters_, so it has to stay declared after it: members are initialised in the
    // order of their declaration.
    CMAParameters& record_ = parameters_.Record();
    CapturingNotifier notifier_;
    ResultStage stage_;
    // The default stands for a sensor without inside data, for which no dose report can be read.
    // The dose test switches to 350000.
    std::uint32_t serial_ = 150000;
    std::vector<std::uint16_t> samples_;
};

TEST_F(ResultFiles, InProcessGivesNumberedBitmapRawAndDescriptor) {
    WriteIniInt("SENSOR", "AcqGamma", -100);
    RawImage image = Image(64, 80);
    FinishAcquisition(image, 1, stage_);
    // Image set 77 and 120. The stage is expected to leave both at zero once the acquisition is
    // finished.
    EXPECT_EQ(image.Energy(), 0u);
    EXPECT_EQ(image.IntegrationTime(), 0u);
    EXPECT_EQ(Bytes(folder_ / "LASTACQKII.RAW"), SampleBytes());
    const auto osc = Bytes(folder_ / "LASTACQKII.OSC");
    EXPECT_EQ(std::string(osc.begin(), osc.end()), "5\r\n200\r\n0\r\n");

    const fs::path bmp = folder_ / "1234_LastBmpKVR2_001.bmp";
    const fs::path raw = folder_ / "1234_LastBmpKVR2_001.RAW";
    const fs::path nfo = folder_ / "1234_LastBmpKVR2_001.NFO";
    EXPECT_EQ(Bytes(raw), SampleBytes());
    const auto b = Bytes(bmp);
    // An 8-bit bitmap starts with 14 bytes of file header, 40 of info header and 256 palette
    // entries of 4 bytes: 14 + 40 + 1024 = 1078. The width of 64 is a multiple of 4, so rows have
    // no padding. This is an ASSERT because the reads below rely on the size.
    ASSERT_EQ(b.size(), 64u * 80u + 1078u);
    EXPECT_EQ(Le32(b, 2), 64u * 80u + 1078u);
    EXPECT_EQ(Le32(b, 10), 1078u);
    // Offset 38 holds the horizontal resolution in pixels per metre: 50000 means a pixel of 0.02
    // mm. Offsets 46 and 50 hold the numbers of used and of important colours.
    EXPECT_EQ(Le32(b, 38), 50000u);
    EXPECT_EQ(Le32(b, 46), 256u);
    EXPECT_EQ(Le32(b, 50), 256u);
    // The palette follows the headers at 54, so entry 200 is at 54 + 800 = 854. Blue, green and
    // red are all 200 (C8) with a zero fourth byte: palette index and grey level are the same.
    EXPECT_EQ(Le32(b, 54 + 4 * 200), 0x00C8C8C8u);
    EXPECT_EQ(profile::ReadString(nfo, "ACQUISITION", "File8"), bmp.string());
    EXPECT_EQ(profile::ReadString(nfo, "ACQUISITION", "File16"), raw.string());
    EXPECT_EQ(profile::ReadString(nfo, "ACQUISITION", "Oscillo"), "05C800");
    EXPECT_EQ(profile::ReadString(nfo, "FILTER", "Gamma"), "0.34");
    EXPECT_EQ(profile::ReadString(nfo, "SENSOR", "inside"), "no");
    // at() throws on an empty file, which fails the test instead of reading outside the vector.
    EXPECT_EQ(Bytes(nfo).at(0), 0xFF);
    // The descriptor carries the extension .NFOT while the results are being made and .NFO once
    // they are published, so a remaining .NFOT would mean an unfinished acquisition.
    EXPECT_FALSE(fs::exists(folder_ / "1234_LastBmpKVR2_001.NFOT"));
    // No working file is left: it became the raw file.
    for (const auto& e : fs::directory_iterator(folder_)) EXPECT_NE(e.path().extension(), ".TMP");

    // The same patient again: number 001 is taken, so the next results get 002 and the first ones
    // stay.
    RawImage second = Image(64, 80);
    FinishAcquisition(second, 1, stage_);
    EXPECT_TRUE(fs::exists(folder_ / "1234_LastBmpKVR2_002.NFO"));
    EXPECT_TRUE(notifier_.messages.empty());
    DoseReport dose;
    EXPECT_FALSE(ReadDoseReportFile(folder_ / "LASTK2INSIDE.DAT", dose)) << "not an inside sensor: KV 0";
}

TEST_F(ResultFiles, TheSensorMarkIsStampedInProcess) {
    RawImage image = Image(400, 300);
    // A flat picture: everything but the mark is one grey.
    std::fill(image.Pixels(), image.Pixels() + image.PixelCount(), std::uint16_t(5000));
    samples_.assign(image.Pixels(), image.Pixels() + image.PixelCount());
    FinishAcquisition(image, 1, stage_);
    const auto b = Bytes(folder_ / "1234_LastBmpKVR2_001.bmp");
    ASSERT_EQ(b.size(), 400u * 300u + 1078u);
    // The first pixel in the file is the bottom left one, far from the mark, so it gives the grey
    // of the flat picture after conversion.
    const std::uint8_t background = b[1078];
    std::size_t inCorner = 0, elsewhere = 0;
    for (std::size_t y = 0; y < 300; ++y) {
        for (std::size_t x = 0; x < 400; ++x) {
            // The width of 400 is a multiple of 4, so a file row is exactly 400 bytes and y * 400
            // + x needs no padding term.
            const bool differs = b[1078 + y * 400 + x] != background;
            // The first rows in the file are the bottom of the picture; the mark sits 16
            // pixels in from the right and bottom edges.
            if (y >= 16 && x < 400 - 16 && x >= 200 && y < 150)
                inCorner += differs;
            else
                elsewhere += differs;
        }
    }
    // The mark has to leave a visible number of changed pixels in columns 200 to 383 and file rows
    // 16 to 149, and not one outside. A mark that is moved, mirrored or placed at the top fails
    // one of the two checks.
    EXPECT_GT(inCorner, 50u);
    EXPECT_EQ(elsewhere, 0u);
}

TEST_F(ResultFiles, InsideSensorDoseGoesToReportAndDescriptor) {
    serial_ = 350000;
    RawImage image = Image(64, 80);
    FinishAcquisition(image, 1, stage_);
    DoseReport dose;
    ASSERT_TRUE(ReadDoseReportFile(folder_ / "LASTK2INSIDE.DAT", dose));
    EXPECT_EQ(dose.kv, 70);
    EXPECT_EQ(dose.threshold, 3500);
    // The energy comes from the picture, not from the inside record, so it has to be taken before
    // the stage clears it there.
    EXPECT_EQ(dose.energy, 77);
    const fs::path nfo = folder_ / "1234_LastBmpKVR2_001.NFO";
    EXPECT_EQ(profile::ReadString(nfo, "SENSOR", "inside"), "yes");
    EXPECT_EQ(profile::ReadString(nfo, "INSIDE_MEASURED", "TimeDone"), "128");
}

TEST_F(ResultFiles, HandOffToOrvaneRbldPublishes) {
    // The folder of the built programs, so this test starts the real OrvaneRbld in a process of
    // its own.
    stage_.programFolder = ORVANE_BIN_DIR;
    WriteIniInt("SENSOR", "AcqFilter", 63);
    WriteIniInt("SENSOR", "AcqFilterLevel", 3);
    RawImage image = Image(1300, 1696);
    FinishAcquisition(image, 1, stage_);
    // Same size as the first picture and so the same samples, which lets one SampleBytes() check
    // both raw files below.
    RawImage second = Image(1300, 1696);
    FinishAcquisition(second, 1, stage_);
    // FinishAcquisition does not wait for the other process, so the results are polled for. The
    // .NFO is the sign of completion: the checks below read the bitmap and the raw file without
    // any further waiting, so both have to be complete before it appears.
    const auto nfos = WaitForNfo(2);
    ASSERT_EQ(nfos.size(), 2u);
    for (const fs::path& nfo : nfos) {
        const std::string base = (folder_ / nfo.stem()).string();
        // After a hand-off the results keep the stem of the working file, LAS and more characters,
        // and the raw file ends in lower-case .raw. In-process results start with the patient id
        // and end in .RAW.
        EXPECT_EQ(nfo.filename().string().substr(0, 3), "LAS");
        EXPECT_EQ(profile::ReadString(nfo, "ACQUISITION", "File8"), base + ".bmp");
        EXPECT_EQ(profile::ReadString(nfo, "ACQUISITION", "File16"), base + ".raw");
        EXPECT_EQ(profile::ReadString(nfo, "FILTER", "Filter"), "63");
        EXPECT_EQ(Bytes(base + ".raw"), SampleBytes());
        EXPECT_EQ(fs::file_size(base + ".bmp"), 1300u * 1696u + 1078u);
    }
    EXPECT_TRUE(fs::exists(folder_ / "LASTACQK2.raw.bmp"));
    EXPECT_TRUE(notifier_.messages.empty());
}

TEST_F(ResultFiles, AProgramThatCannotStartFallsBackInProcess) {
    fs::create_directories(root_ / "bin");
    stage_.programFolder = root_ / "bin";
    // The file gets execute permission but is neither a binary nor a script with an interpreter
    // line, so it is found and yet cannot be run. The temporary stream closes at the end of the
    // statement, before the permissions change.
    std::ofstream(root_ / "bin" / "OrvaneRbld") << "not a program";
    fs::permissions(root_ / "bin" / "OrvaneRbld", fs::perms::owner_all);
    RawImage image = Image(64, 80);
    FinishAcquisition(image, 1, stage_);
    EXPECT_TRUE(fs::exists(folder_ / "1234_LastBmpKVR2_001.NFO"));
    // The failed hand-off had already chosen a working name. Its .NFOT and .TMP have to be gone
    // after the fallback, or the next start would take them for an interrupted acquisition.
    for (const auto& e : fs::directory_iterator(folder_)) {
        EXPECT_NE(e.path().extension(), ".NFOT") << e.path();
        EXPECT_NE(e.path().extension(), ".TMP") << e.path();
    }
}

// Root ignores permission bits, so an unwritable folder is one that cannot exist: a
// path below a regular file.
TEST_F(ResultFiles, UnwritableFolderRaisesTheFileErrorNamingTheFile) {
    std::ofstream(root_ / "plain") << "x";
    stage_.imageFolder = root_ / "plain" / "images";
    RawImage image = Image(64, 80);
    try {
        FinishAcquisition(image, 1, stage_);
        // Reached just when no exception came; without it the test would pass although nothing was
        // reported.
        FAIL() << "no file error";
    } catch (const FileError& e) {
        // LASTACQKII.RAW is the file the stage fails on first, and the error carries its full
        // path, not just the name.
        EXPECT_EQ(e.FileName(), (stage_.imageFolder / "LASTACQKII.RAW").string());
    }
}

// The descriptor's name taken by a folder: the descriptor cannot be created.
TEST_F(ResultFiles, DescriptorThatCannotBeWrittenIsReportedAndNothingIsLost) {
    // This is the name the first in-process acquisition uses for its descriptor. A folder there
    // blocks its creation even for root.
    fs::create_directory(folder_ / "1234_LastBmpKVR2_001.NFOT");
    RawImage image = Image(64, 80);
    FinishAcquisition(image, 1, stage_);
    // An ASSERT, because the next line reads icons[0]. One failure gives one message and one beep.
    ASSERT_EQ(notifier_.messages, (std::vector<std::string>{"NFO file Error !"}));
    EXPECT_EQ(notifier_.icons[0], NotifyIcon::Error);
    EXPECT_EQ(notifier_.beeps, 1);
    // The picture is kept although no descriptor names it: bitmap, raw file and LASTACQKII.RAW are
    // all there, and just the .NFO is absent.
    EXPECT_TRUE(fs::exists(folder_ / "1234_LastBmpKVR2_001.bmp"));
    EXPECT_EQ(Bytes(folder_ / "1234_LastBmpKVR2_001.RAW"), SampleBytes());
    EXPECT_EQ(Bytes(folder_ / "LASTACQKII.RAW"), SampleBytes());
    EXPECT_FALSE(fs::exists(folder_ / "1234_LastBmpKVR2_001.NFO"));
}

TEST_F(ResultFiles, HandOffDescriptorNotWritableFallsBackInProcess) {
    stage_.programFolder = ORVANE_BIN_DIR;
    // StartReconstruction is called directly here, with a working file made by hand: 64 * 80
    // samples of 2 bytes are the 10240 bytes written below.
    const fs::path working = folder_ / "LASABCD.TMP";
    std::vector<std::uint8_t> bytes(64 * 80 * 2, 7);
    std::ofstream(working, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 10240);
    // The hand-off derives its descriptor's name from the working file, LASABCD.TMP to
    // LASABCD.NFOT, so this folder blocks exactly that one.
    fs::create_directory(folder_ / "LASABCD.NFOT");
    AcquisitionRecord record;
    record.width = 64;
    record.height = 80;
    // The false result tells the caller to finish in process. The working file has to survive it,
    // because FinishInProcess takes the samples from there.
    EXPECT_FALSE(StartReconstruction(working, record, stage_));
    EXPECT_EQ(notifier_.messages, (std::vector<std::string>{"NFO file Error !"}));
    EXPECT_TRUE(fs::exists(working));
    EXPECT_TRUE(FinishInProcess(working, record, stage_));
    // The in-process results have names of their own, so the folder that blocks LASABCD.NFOT does
    // not stop them.
    EXPECT_TRUE(fs::exists(folder_ / "1234_LastBmpKVR2_001.NFO"));
}

TEST_F(ResultFiles, WorkingNamesNeverReuseAnAcquisitionsName) {
    // Occupy the result names of many candidates; every name given is free of them.
    for (int i = 1; i <= 0x40; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "LAS%X.NFO", i);
        std::ofstream(folder_ / name) << "x";
    }
    for (int i = 0; i < 20; ++i) {
        const auto name = CreateWorkingName(folder_);
        ASSERT_TRUE(name.has_value());
        // A working file and its later descriptor share the stem. If a .NFO with that stem existed
        // already, publishing would meet an earlier acquisition's file.
        EXPECT_FALSE(fs::exists(fs::path(*name).replace_extension(".NFO")));
    }
}

// What a killed run leaves: finished, tidied or kept.
class Leftovers : public ResultFiles {
protected:
    void SetUp() override {
        // The base has to run first, since it creates root_ and points the settings at it.
        ResultFiles::SetUp();
        fs::create_directories(root_ / "logs");
        record_.LogFolder = (root_ / "logs").string();
    }
    // A descriptor and its working file as the hand-off writes them, before OrvaneRbld
    // has done anything.
    fs::path LeaveDescriptor(const std::string& base, int w, int h) {
        // Image also refreshes samples_, so SampleBytes() afterwards gives what this working file
        // holds.
        RawImage image = Image(w, h);
        const fs::path working = folder_ / (base + ".TMP");
        std::ofstream(working, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.Pixels()), std::streamsize(image.PixelCount() * 2));
        AcquisitionRecord record;
        record.width = w;
        record.height = h;
        const fs::path descriptor = folder_ / (base + ".NFOT");
        // WriteDescriptorFile has to succeed, but the helper returns a value and ASSERT cannot be
        // used in such a function, hence EXPECT.
        EXPECT_TRUE(WriteDescriptorFile(
            descriptor, ComposeDescriptor(record, stage_.descriptor, "", working.string(), false)));
        return descriptor;
    }
    // A process id that no process has any more.
    static pid_t GonePid() {
        // The child ends at once and waitpid collects it. Without the wait it would remain as a
        // zombie, and its id would still count as existing.
        const pid_t pid = ::fork();
        if (pid == 0) ::_exit(0);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return pid;
    }
    // Joins every LogDK2.Log found below root_, so callers need not know the log's subfolder.
    // Without a log the text is empty and a search in it finds nothing.
    std::string AppLog() {
        std::string text;
        for (const auto& e : fs::recursive_directory_iterator(root_))
            if (e.path().filename() == "LogDK2.Log")
                text += std::string(std::istreambuf_iterator<char>(std::ifstream(e.path()).rdbuf()), {});
        return text;
    }
};

TEST_F(Leftovers, ADescriptorWithItsWorkingFileIsPublished) {
    stage_.programFolder = ORVANE_BIN_DIR;
    const fs::path descriptor = LeaveDescriptor("LAS00A1", 64, 80);
    const LeftoverOutcome outcome = FinishLeftovers(stage_);
    // A handed-over acquisition is listed by its .NFOT path, since its .NFO does not exist until
    // OrvaneRbld has finished.
    EXPECT_EQ(outcome.handedOver, std::vector<fs::path>{descriptor});
    const auto nfos = WaitForNfo(1);
    ASSERT_EQ(nfos.size(), 1u);
    EXPECT_EQ(nfos[0], folder_ / "LAS00A1.NFO");
    EXPECT_EQ(Bytes(folder_ / "LAS00A1.raw"), SampleBytes());
    EXPECT_TRUE(fs::exists(folder_ / "LAS00A1.bmp"));
    // Once handed over, never again.
    EXPECT_TRUE(FinishLeftovers(stage_).handedOver.empty());
}

TEST_F(Leftovers, ADescriptorItsOwnerHoldsIsLeftAlone) {
    stage_.programFolder = ORVANE_BIN_DIR;
    const fs::path descriptor = LeaveDescriptor("LAS00A2", 16, 16);
    // flock locks belong to the open file, not to the process. This descriptor therefore conflicts
    // with the one FinishLeftovers opens, although both are in the same process, just as a lock
    // held by a running OrvaneRbld would.
    const int fd = ::open(descriptor.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    EXPECT_TRUE(FinishLeftovers(stage_).handedOver.empty());
    ::close(fd);
    EXPECT_TRUE(fs::exists(descriptor));
}

// The teeth this command line names belong to its own acquisitions: an earlier run's
// acquisition, handed over before them, is not given them for its DICOM copy.
TEST_F(Leftovers, AnEarlierRunsAcquisitionIsNotGivenThisVisitsTeeth) {
    // Has to be set before MakeResultStage, which builds the stage from the record.
    record_.Teeth = {46};
    record_.ImageFolderRequest = folder_.string();
    ResultStage stage = MakeResultStage();
    // LeaveDescriptor writes to folder_, so the new stage has to sweep the same folder or the test
    // would find nothing to hand over.
    ASSERT_EQ(stage.imageFolder, folder_);
    stage.programFolder = root_ / "bin";
    fs::create_directories(stage.programFolder);
    const fs::path args = root_ / "args";
    // A script in place of OrvaneRbld writes its arguments one per line. It writes to args.part
    // and renames that at the end, so once args exists it is complete and the polling below cannot
    // read half a list.
    std::ofstream(stage.programFolder / "OrvaneRbld")
        << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << args.string() << ".part' && mv '" << args.string()
        << ".part' '" << args.string() << "'\n";
    fs::permissions(stage.programFolder / "OrvaneRbld", fs::perms::owner_all);
    const fs::path descriptor = LeaveDescriptor("LAS00A4", 16, 16);

    EXPECT_EQ(FinishLeftovers(stage).handedOver, std::vector<fs::path>{descriptor});
    for (int i = 0; i < 400 && !fs::exists(args); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::ifstream in(args);
    std::vector<std::string> words;
    for (std::string word; std::getline(in, word);) words.push_back(word);
    EXPECT_NE(std::find(words.begin(), words.end(), "/N:" + descriptor.string()), words.end());
    // rfind with position 0 matches just at the start of the word, so this says that no argument
    // begins with /Teeth:.
    for (const std::string& word : words) EXPECT_NE(word.rfind("/Teeth:", 0), 0u) << word;
    // The visit's own acquisition takes them.
    EXPECT_EQ(PlacedInVisit(stage).teeth, std::vector<int>{46});
}

// An acquisition finished in process and killed once its files were written is
// published at the next start, and gets the DICOM copy it would have had.
TEST_F(Leftovers, AnInProcessAcquisitionPublishedLaterGetsItsDicomCopy) {
    profile::WriteKeys(record_.IniPath, "DICOM", {{"Export", "1"}});
    // Made before the fork, so that the parent has the same samples_ to compare with after the
    // child is gone.
    RawImage image = Image(64, 80);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Set in the child's copy of stage_ alone, so the parent's later FinishLeftovers runs
        // without it. SIGKILL cannot be caught: no destructor runs and no buffer is flushed, as
        // when a run is killed from outside.
        stage_.checkpoint = [](ResultStep step) {
            if (step == ResultStep::RawFileWritten) ::kill(::getpid(), SIGKILL);
        };
        FinishAcquisition(image, 1, stage_);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the step was never reached";
    // Shows that the kill came before the DICOM copy, so the one found below was made by
    // FinishLeftovers.
    ASSERT_FALSE(fs::exists(folder_ / "1234_LastBmpKVR2_001.dcm"));

    const LeftoverOutcome outcome = FinishLeftovers(stage_);
    // Listed as published, not as handed over: the bitmap and raw file were complete, so this
    // start needs no OrvaneRbld to finish the job.
    ASSERT_EQ(outcome.published, std::vector<fs::path>{folder_ / "1234_LastBmpKVR2_001.NFO"});
    EXPECT_EQ(Bytes(folder_ / "1234_LastBmpKVR2_001.RAW"), SampleBytes());
    // The samples alone take 64 * 80 * 2 = 10240 bytes, so a larger file has room for them and the
    // DICOM header.
    EXPECT_GT(fs::file_size(folder_ / "1234_LastBmpKVR2_001.dcm"), 64u * 80u * 2u);
}

TEST_F(Leftovers, StaleTemporariesGoAndExposuresWithoutADescriptorStay) {
    // A temporary's name carries the id of the process that wrote it. The file is stale if that
    // process is gone, while one with this process's own id may still be in use and has to stay.
    const pid_t gone = GonePid();
    const fs::path stale = folder_ / (".~orv" + std::to_string(gone) + "-3.tmp");
    const fs::path live = folder_ / (".~orv" + std::to_string(::getpid()) + "-3.tmp");
    // Lies in the folder of the settings file, so the tidying has to cover that folder as well as
    // the image folder.
    const fs::path staleBesideSettings = root_ / (".~orv" + std::to_string(gone) + "-0.tmp");
    for (const fs::path& p : {stale, live, staleBesideSettings}) std::ofstream(p) << "part";
    const fs::path orphan = folder_ / "LAS00B7.TMP";
    std::ofstream(orphan) << std::string(1000, 'x');
    const fs::path placeholder = folder_ / "LAS00B8.TMP"; // a name taken, nothing written
    std::ofstream placeholderFile(placeholder);
    placeholderFile.close();

    const LeftoverOutcome outcome = FinishLeftovers(stage_);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_FALSE(fs::exists(staleBesideSettings));
    EXPECT_TRUE(fs::exists(live));
    // The orphan holds 1000 bytes that might be an exposure, so it is kept, listed and logged. The
    // empty placeholder holds nothing and is not listed.
    EXPECT_EQ(outcome.keptWorkingFiles, std::vector<fs::path>{orphan});
    EXPECT_TRUE(fs::exists(orphan));
    EXPECT_TRUE(fs::exists(placeholder));
    EXPECT_NE(
        AppLog().find("The working file " + orphan.string() + " holds an acquisition without a descriptor"),
        std::string::npos);
}

// The result writing stopped by a kill after each of its steps (the writer runs in a
// child process that kills itself there), then the next start's tidying: whatever the
// step, every complete file of the acquisition is named by a published descriptor (or,
// where the next start cannot finish it, by the descriptor it keeps), nothing is
// published from an incomplete one, and nothing incomplete or temporary is left.
enum class World {
    HandOff,      // OrvaneRbld beside the program
    InProcess,    // no OrvaneRbld
    HandOffFails, // a program file that cannot be started
};

// The two flags are never both true in the table. With both false, neither a result nor a hand-off
// remains for the acquisition, and its samples are to be found just in the LAST files.
struct KillCase {
    const char* name;
    World world;
    ResultStep step;
    bool publishedAfter; // the next start (or the OrvaneRbld running) publishes it
    bool keptHandoff;    // a ".NFOT" naming its complete working file is kept
};

// In each world the outcome turns on one step. A hand-off can be completed from WorkingFileWritten
// on, an in-process run from RawFileWritten on; killed earlier, what was begun is removed. The
// names become parts of test names, so they have to be unique and made of letters, digits or
// underscores.
const KillCase kKillCases[] = {
    {"HandOffLastFiles", World::HandOff, ResultStep::LastFilesWritten, false, false},
    {"HandOffNameTaken", World::HandOff, ResultStep::WorkingNameTaken, false, false},
    {"HandOffDescriptor", World::HandOff, ResultStep::HandoffDescriptorWritten, false, false},
    {"HandOffWorkingFile", World::HandOff, ResultStep::WorkingFileWritten, true, false},
    {"HandOffStarted", World::HandOff, ResultStep::ReconstructionStarted, true, false},
    {"InProcessLastFiles", World::InProcess, ResultStep::LastFilesWritten, false, false},
    {"InProcessDescriptor", World::InProcess, ResultStep::InProcessDescriptorWritten, false, false},
    {"InProcessBitmap", World::InProcess, ResultStep::BitmapWritten, false, false},
    {"InProcessRaw", World::InProcess, ResultStep::RawFileWritten, true, false},
    {"InProcessPublished", World::InProcess, ResultStep::Published, true, false},
    {"FailedStartDescriptor", World::HandOffFails, ResultStep::HandoffDescriptorWritten, false, false},
    {"FailedStartWorkingFile", World::HandOffFails, ResultStep::WorkingFileWritten, false, true},
    {"FailedStartWorkingRemoved", World::HandOffFails, ResultStep::WorkingFileRemoved, false, false},
    {"FailedStartInProcessBitmap", World::HandOffFails, ResultStep::BitmapWritten, false, false},
    {"FailedStartInProcessRaw", World::HandOffFails, ResultStep::RawFileWritten, true, false},
};

// GoogleTest finds this through the type's namespace and prints the name in failures; otherwise it
// would dump the bytes of the struct.
void PrintTo(const KillCase& c, std::ostream* os) {
    *os << c.name;
}

class KilledWhileWriting : public Leftovers, public ::testing::WithParamInterface<KillCase> {
protected:
    // Polls (generously) until `done` holds.
    template <class Done> bool WaitUntil(Done&& done) {
        // 600 looks 50 ms apart make about 30 seconds, with one more look after the last sleep.
        for (int i = 0; i < 600; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return done();
    }
    std::vector<fs::path> WithExtension(const char* ext) {
        std::vector<fs::path> found;
        for (const auto& e : fs::directory_iterator(folder_))
            if (e.path().extension() == ext) found.push_back(e.path());
        return found;
    }
};

TEST_P(KilledWhileWriting, TheNextStartPublishesOrRemovesNeverStrands) {
    const KillCase& c = GetParam();
    // World::InProcess needs no setup, because the folder from SetUp contains no program.
    if (c.world == World::HandOff) stage_.programFolder = ORVANE_BIN_DIR;
    if (c.world == World::HandOffFails) {
        fs::create_directories(root_ / "bin");
        stage_.programFolder = root_ / "bin";
        std::ofstream(root_ / "bin" / "OrvaneRbld") << "not a program";
        fs::permissions(root_ / "bin" / "OrvaneRbld", fs::perms::owner_all);
    }
    RawImage image = Image(64, 80);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The stage reports each step through checkpoint, and the child kills itself at the one of
        // this case. If the step does not come, the child exits normally and the parent's
        // WIFSIGNALED check says so.
        stage_.checkpoint = [&c](ResultStep step) {
            if (step == c.step) ::kill(::getpid(), SIGKILL);
        };
        FinishAcquisition(image, 1, stage_);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the step was never reached";
    // A hand-off that OrvaneRbld took over is its own: it finishes first.
    if (c.step == ResultStep::ReconstructionStarted) {
        // OrvaneRbld lives on after the child that started it was killed. Once no .NFOT is left
        // its work is published, and the tidying below cannot meet it halfway.
        ASSERT_TRUE(WaitUntil([&] { return WithExtension(".NFOT").empty(); }));
    }

    const LeftoverOutcome outcome = FinishLeftovers(stage_);
    EXPECT_TRUE(outcome.keptWorkingFiles.empty());
    if (!outcome.handedOver.empty()) {
        // Both extensions are waited for, since the descriptor's rename and the removal of the
        // working file are separate steps of the other process.
        EXPECT_TRUE(
            WaitUntil([&] { return WithExtension(".NFOT").empty() && WithExtension(".TMP").empty(); }));
    }

    const std::vector<fs::path> nfos = WithExtension(".NFO");
    ASSERT_EQ(nfos.size(), c.publishedAfter ? 1u : 0u);
    // The LAST files belong to the latest acquisition, whatever becomes of it, and no descriptor
    // names them. They are allowed here, not required, because the check below just asks whether
    // each file found is in the set.
    std::set<fs::path> named{folder_ / "LASTACQKII.RAW", folder_ / "LASTACQKII.OSC",
                             folder_ / "LASTK2INSIDE.DAT", folder_ / "LASTACQK2.raw.bmp"};
    for (const fs::path& nfo : nfos) {
        named.insert(nfo);
        // A missing key becomes an empty name, which reads as no bytes, so the comparison below
        // fails instead of the test using an absent value.
        const std::string file8 = profile::ReadString(nfo, "ACQUISITION", "File8").value_or("");
        const std::string file16 = profile::ReadString(nfo, "ACQUISITION", "File16").value_or("");
        EXPECT_EQ(Bytes(file16), SampleBytes());
        EXPECT_EQ(fs::file_size(file8), 64u * 80u + 1078u);
        named.insert(file8);
        named.insert(file16);
    }
    const std::vector<fs::path> kept = WithExtension(".NFOT");
    ASSERT_EQ(kept.size(), c.keptHandoff ? 1u : 0u);
    for (const fs::path& nfot : kept) {
        // In a descriptor that is still a hand-off, File16 names the working file; in a published
        // one the same key names the raw file.
        const std::string working = profile::ReadString(nfot, "ACQUISITION", "File16").value_or("");
        EXPECT_EQ(Bytes(working), SampleBytes());
        named.insert(nfot);
        named.insert(working);
    }
    // Nothing else: no temporary file, no working file, no result that no descriptor
    // names. A working name taken but never written (an empty file) holds nothing and
    // may stay.
    for (const auto& e : fs::directory_iterator(folder_)) {
        if (e.path().extension() == ".TMP" && e.file_size() == 0) continue;
        // Paths are compared as written, so the descriptors have to name their files in the same
        // form as folder_ gives them.
        EXPECT_TRUE(named.count(e.path())) << e.path();
    }
    // Whatever the step, no working file with content may be left without its descriptor, which is
    // what this log line would report.
    EXPECT_EQ(AppLog().find("without a descriptor"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Steps, KilledWhileWriting, ::testing::ValuesIn(kKillCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A working file planted as a link to another acquisition's raw file (a symbolic link,
// or a second name of that file) is never made into a result: one log line, nothing
// published, the other acquisition untouched.
TEST_F(Leftovers, AWorkingFileThatIsALinkIsRefusedInProcess) {
    // The other acquisition takes number 001, so a result wrongly made from the link would be 002,
    // the number looked for below.
    RawImage image = Image(64, 80);
    FinishAcquisition(image, 1, stage_);
    const fs::path other = folder_ / "1234_LastBmpKVR2_001.RAW";
    ASSERT_EQ(Bytes(other), SampleBytes());
    // Has the same size as the linked raw file, so a wrong length cannot be the reason for the
    // refusal.
    AcquisitionRecord record;
    record.width = 64;
    record.height = 80;
    // The text of each pair is also the wording expected in the log after the working file's name.
    const std::vector<std::pair<std::string, std::function<void(const fs::path&)>>> plants = {
        {"a symbolic link", [&](const fs::path& w) { fs::create_symlink(other, w); }},
        {"a file with more than one name", [&](const fs::path& w) { fs::create_hard_link(other, w); }},
    };
    for (const auto& [kind, plant] : plants) {
        SCOPED_TRACE(kind);
        const fs::path working = folder_ / "LAS0F0F.TMP";
        plant(working);
        EXPECT_FALSE(FinishInProcess(working, record, stage_));
        EXPECT_NE(AppLog().find("The working file " + working.string() + " is " + kind), std::string::npos);
        EXPECT_FALSE(fs::exists(folder_ / "1234_LastBmpKVR2_002.bmp"));
        EXPECT_FALSE(fs::exists(folder_ / "1234_LastBmpKVR2_002.NFOT"));
        EXPECT_FALSE(fs::exists(folder_ / "1234_LastBmpKVR2_002.NFO"));
        EXPECT_EQ(Bytes(other), SampleBytes());
        // The raw file has one name beside a symbolic link and two beside a hard link. A changed
        // count would mean that the refusal removed or replaced a name.
        EXPECT_EQ(fs::hard_link_count(other), fs::is_symlink(working) ? 1u : 2u);
        // symlink_status looks at the link itself; a plain exists would follow it and report on
        // the other acquisition's file.
        EXPECT_TRUE(fs::exists(fs::symlink_status(working)));
        // Both rounds use the same working name, so it has to be free again. Removing it takes
        // away the link and not the raw file.
        fs::remove(working);
    }
    EXPECT_TRUE(notifier_.messages.empty());
}

} // namespace
} // namespace orvane
