// The image read end to end against the simulated sensor with the phantom content:
// every result is compared with the same correction computed from the content itself.
#include "image/acq_flags.h"
#include "image/calibration_fetch.h"
#include "image/calibration_file.h"
#include "image/correction_chain.h"
#include "image/correction_steps.h"
#include "image/pixel_unpack.h"
#include "image/quick_look.h"
#include "image/read_image.h"
#include "platform/clock.h"
#include "platform/notify.h"
#include "sensor/call_trace.h"
#include "sensor/hardware_logs.h"
#include "sensor/sensor_link.h"
#include "sensor/sensor_protocol.h"
#include "simulator/content/phantom_content.h"
#include "simulator/packed_pixels.h"
#include "simulator/simulated_bus.h"
#include "support/file_bytes.h"
#include "support/recording_notifier.h"
#include "support/xdg_world.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace acq_flags;

// Takes the place of the screen. It counts the calls and copies the bytes, because the span
// belongs to the caller and the tests compare after the read has returned.
struct RecordingPreview : QuickLookPreview {
    int shown = 0, removed = 0;
    ScreenRect rect;
    std::vector<std::uint8_t> bytes;
    void Show(const ScreenRect& r, std::span<const std::uint8_t> b, int, int) override {
        ++shown;
        rect = r;
        bytes.assign(b.begin(), b.end());
    }
    void Remove(const ScreenRect&) override { ++removed; }
};

// Runs the reader against a simulated sensor and works out the wanted picture separately from a
// second copy of the sensor's content. A test calls MakeBus first, since Slot(), Expose() and
// Expected() use what it sets, then Expose(), then one or two reads. The home folder is shared by
// the tests of a suite, so a test that needs a log or calibration file to be new removes the old
// one first.
class ReadImageTest : public ::testing::Test {
protected:
    // The process id keeps parallel runs apart. googletest calls this once for the plain suite and
    // once for the parameterized one, so the folder is made again after the other suite has
    // removed it.
    static void SetUpTestSuite() {
        home_ = fs::temp_directory_path() / ("orvane_read_image_" + std::to_string(::getpid()));
        fs::create_directories(home_ / "data");
        setenv("HOME", home_.c_str(), 1);
        for (const auto& [name, value] : testing::xdg::Environment(home_))
            setenv(name.c_str(), value->c_str(), 1);
    }
    static void TearDownTestSuite() { fs::remove_all(home_); }
    void SetUp() override {
        SetNotifier(&notifier_);
        reader_.DropPendingImage();
    }
    void TearDown() override {
        // The devices are closed while the bus is still attached, and the link lets go of the bus
        // before bus_.reset() destroys it; the other way round the link would be left with a
        // dangling pointer.
        link_.ForceCloseDevice(T1);
        link_.ForceCloseDevice(T2);
        FlushTrace();
        link_.SetBus(nullptr);
        bus_.reset();
        SetNotifier(nullptr);
        reader_.DropPendingImage();
    }

    // The reader under test: the extractor of the build, the dump in the test's home, the
    // quick look drawn on the recording preview.
    ImageReader reader_{ImageReadFolders{fs::path(ORVANE_BIN_DIR), home_ / "dump"}, &preview_};

    sim::SensorConfig Sensor(int size, std::uint32_t serial) {
        sim::SensorConfig c;
        c.size = size;
        c.serial = serial;
        c.needsInit = false;
        c.exposureDelayMs = -1;
        return c;
    }

    // The content is built twice from the same options: the bus owns one copy and probe_ is the
    // other. The equal seed makes both yield the same pixels, so Expected() knows what the sensor
    // sent. Options have to be changed before this call to reach both.
    void MakeBus(const sim::SensorConfig& sensor, std::uint64_t seed = 9) {
        options_.seed = seed;
        config_ = sensor;
        sim::SimulatorConfig config;
        config.sensors = {sensor};
        bus_ = std::make_unique<sim::SimulatedBus>(config, sim::MakePhantomContent(options_));
        link_.SetBus(bus_.get());
        probe_ = sim::MakePhantomContent(options_);
        id_ = sim::IdentityOf(sensor);
    }

    // Read from config_, so it is meaningful after MakeBus; size 2 uses slot 1 and other sizes
    // slot 0.
    int Slot() const { return config_.size == 2 ? 1 : 0; }

    // The exposure is triggered once the parameters are accepted and status 0x44 is reached. A
    // failed ASSERT leaves this function, not the calling test.
    void Expose() {
        std::uint16_t status = 0;
        ASSERT_EQ(KAVRO_II_Params(link_, 0x03, 0, 0, status, Slot()), 0);
        ASSERT_EQ(WaitStatus(link_, 0x44, 5000, Slot()), 0);
        ASSERT_TRUE(bus_->TriggerExposure(0));
    }

    // The first word of the cycle and, when it returns 27, the second.
    int Read(AcqFlags first, RawImage& out, std::optional<ScreenPoint> preview = std::nullopt) {
        std::int32_t energy = -1;
        int r = reader_.ReadImage(link_, first, preview, &energy, Slot(), out);
        if (r == 0 || r == 27) {
            EXPECT_EQ(energy, std::int32_t(probe_->EnergyOfExposure(0)));
        }
        // 27 means that the reader keeps the X-ray and still needs its dark. The second word drops
        // kSubstractDark but carries the other flags, so the corrections asked for at first still
        // reach the final image.
        if (r == 27)
            r = reader_.ReadImage(link_, first & ~kSubstractDark, std::nullopt, nullptr, Slot(), out);
        return r;
    }

    // What the program should deliver: X-ray of exposure 0 and the dark `darkIndex` (and
    // the four before it with five darks) of the content, corrected by the pure steps.
    RawImage Expected(AcqFlags flags, int darkIndex, int xraysDarks = 0, bool lostCheck = false) {
        (void)lostCheck;
        const auto x = probe_->XrayPixels(id_, 0);
        RawImage img = RawImage::Allocate(id_.geometry.width, id_.geometry.height);
        if (darkIndex < 0) {
            InvertImage(x, img.PixelSpan());
        } else {
            std::vector<std::vector<std::uint16_t>> darks;
            // The first xraysDarks darks count as hit by X-rays: darkIndex 1 with xraysDarks 1
            // gives a spoiled dark 0 and uses the clean dark 1.
            for (int i = 0; i <= darkIndex; ++i) darks.push_back(probe_->DarkPixels(id_, i < xraysDarks));
            auto dark = darks.back();
            // Five darks need a darkIndex of at least 4; a smaller one would turn into a huge
            // index in the size_t conversion. With 4, the last dark is combined with darks 0 to 3.
            if (HasFlag(flags, kSubstract5Dark))
                MedianOfFiveDarks(dark, darks[std::size_t(darkIndex - 4)], darks[std::size_t(darkIndex - 3)],
                                  darks[std::size_t(darkIndex - 2)], darks[std::size_t(darkIndex - 1)]);
            SubtractDark(x, dark, img.PixelSpan(), HasFlag(flags, kGetOnlyBlack));
        }
        FfcFile ffc;
        const auto bytes = probe_->CalibrationFile(id_);
        // The calibration covers four rows fewer than the sensor delivers: 1500 - 4 = 1496.
        EXPECT_EQ(ParseFfc(bytes, id_.geometry.width, id_.geometry.height - 4, ffc), FfcStatus::Ok);
        const std::uint32_t energy = probe_->EnergyOfExposure(0);
        // The calibration goes in as a callback and takes width and height from r when it runs,
        // because by then the image can have fewer rows than were allocated above.
        RunCorrectionTail(img, flags, GeometryOfSlot(Slot()).cornerSize, config_.serial, [&](RawImage& r) {
            ApplyCalibration(r.PixelSpan(), r.Width(), r.Height(), ffc, HasFlag(flags, kAdjustFFC), energy);
        });
        return img;
    }

    // The sizes are asserted first because the loop indexes want by got's pixel count. Differences
    // are counted so that a wrong picture gives one failure, not one for each pixel.
    static void ExpectSame(const RawImage& got, const RawImage& want) {
        ASSERT_EQ(got.Width(), want.Width());
        ASSERT_EQ(got.Height(), want.Height());
        std::size_t differ = 0;
        for (std::size_t i = 0; i < got.PixelCount(); ++i) differ += got.Pixels()[i] != want.Pixels()[i];
        EXPECT_EQ(differ, 0u);
    }

    // Static because it is set before the first fixture object exists, and reader_ builds its dump
    // folder from it.
    static fs::path home_;
    testing::RecordingNotifier notifier_;
    RecordingPreview preview_;
    sim::PhantomOptions options_;
    sim::SensorConfig config_;
    sim::SensorIdentity id_;
    SensorLink link_;
    std::unique_ptr<sim::SimulatedBus> bus_;
    std::unique_ptr<sim::PhantomContent> probe_;
};

fs::path ReadImageTest::home_;

struct ReadCase {
    const char* name;
    int size;
    std::uint32_t serial;
    AcqFlags flags;
    int darkIndex; // -1: no dark
    int width, height;
};

class ReadImageCases : public ReadImageTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadImageCases, DeliversTheCorrectedImage) {
    const ReadCase& c = GetParam();
    MakeBus(Sensor(c.size, c.serial));
    Expose();
    RawImage out;
    ASSERT_EQ(Read(c.flags, out), 0);
    EXPECT_FALSE(reader_.HasPendingImage());
    EXPECT_EQ(reader_.StoredDarkCount(), 0);
    EXPECT_EQ(out.Width(), c.width);
    EXPECT_EQ(out.Height(), c.height);
    EXPECT_EQ(out.Energy(), probe_->EnergyOfExposure(0));
    EXPECT_EQ(out.IntegrationTime(), 120u);
    ExpectSame(out, Expected(c.flags, c.darkIndex));
    // The trailer: sample count and the samples of the exposure.
    const auto samples = probe_->PhotodiodeSamples(id_, false, false);
    // The trailer holds a two-byte count and then one byte per sample. It is read after the rows
    // were cut and the picture turned, so this also shows that it moved along with the end of the
    // pixels.
    std::uint16_t count = 0;
    std::memcpy(&count, out.Trailer(), 2);
    EXPECT_EQ(count, samples.size());
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), out.Trailer() + 2));
    for (const auto& m : notifier_.shown) ADD_FAILURE() << m.title << ": " << m.text;
}

// Leaves the orientation at 0, so each case adds its own value from 0 to 4 in the low bits.
constexpr AcqFlags kDefault = kSubstractDark | kApplyFFC | kAdjustFFC | kApplyMedian3;

// Orientations 1 and 3 swap the sides: 1300 x 1696 comes out as 1696 x 1300. Serial 150000 keeps
// 1492 rows where serial 5000 keeps 1496, so the serial number affects how many rows are cut. The
// cases with five darks use index 4, the first that has four darks before it.
INSTANTIATE_TEST_SUITE_P(
    All, ReadImageCases,
    ::testing::Values(ReadCase{"T1NoDarkNoTurn", 1, 5000, 4 | kApplyFFC | kAdjustFFC, -1, 1000, 1496},
                      ReadCase{"T1OneDarkDefault", 1, 5000, 0 | kDefault, 0, 1000, 1496},
                      ReadCase{"T1FiveDarksMirror", 1, 5000, 2 | kDefault | kSubstract5Dark, 4, 1000, 1496},
                      ReadCase{"T1LeftMean5", 1, 5000, 1 | kDefault | kApplyAverage5, 0, 1496, 1000},
                      ReadCase{"T1RightShortSerial", 1, 150000, 3 | kDefault, 0, 1492, 1000},
                      ReadCase{"T1OnlyDark", 1, 5000, 4 | kDefault | kGetOnlyBlack, 0, 1000, 1496},
                      ReadCase{"T1NoCalibration", 1, 5000, 4 | kSubstractDark | kApplyMedian5, 0, 1000, 1496},
                      ReadCase{"T2OneDarkLeft", 2, 5001, 1 | kDefault, 0, 1696, 1300},
                      ReadCase{"T2FiveDarksRight", 2, 5001, 3 | kDefault | kSubstract5Dark, 4, 1696, 1300},
                      ReadCase{"T2NoDarkUp", 2, 5001, 0 | kApplyFFC, -1, 1300, 1696}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReadImageTest, CalibrationArchiveIsDownloadedUnpackedAndKept) {
    MakeBus(Sensor(1, 7777));
    const fs::path folder = CalibrationFolder();
    EXPECT_EQ(folder, testing::xdg::CalibrationFolder(home_));
    fs::remove(folder / "7777.FFC");
    fs::remove(folder / "7777.FFC.RAR");
    Expose();
    RawImage out;
    ASSERT_EQ(Read(4 | kApplyFFC | kAdjustFFC, out), 0);
    ExpectSame(out, Expected(4 | kApplyFFC | kAdjustFFC, -1));
    EXPECT_TRUE(fs::exists(folder / "7777.FFC"));
    EXPECT_TRUE(fs::exists(folder / "7777.FFC.RAR"));
    // 128 bytes plus one for each of the 1000 x 1496 pixels.
    EXPECT_EQ(testing::ReadFileBytes(folder / "7777.FFC").size(), 128u + 1000u * 1496u);
    // The monitoring values around the download.
    const std::string monitoring =
        testing::ReadFileBytes(HardwareLogSubFolder() / ("VKAVRO_II_" + clock::LocalTimeText("%Y") + ".Log"));
    EXPECT_NE(monitoring.find(";P20;"), std::string::npos);
    EXPECT_NE(monitoring.find(";P21;"), std::string::npos);
    EXPECT_NE(monitoring.find(";P10;"), std::string::npos);

    // Without the file, the kept archive is unpacked again (no new download).
    fs::remove(folder / "7777.FFC");
    // Forgets the commands of the first download, so the search for 0x8D below sees the second
    // cycle alone.
    bus_->ClearReceivedCommands(0);
    Expose();
    // Called directly because Read() compares the energy with exposure 0, and this is the second
    // exposure.
    ASSERT_EQ(reader_.ReadImage(link_, 4 | kApplyFFC, std::nullopt, nullptr, 0, out), 0);
    EXPECT_TRUE(fs::exists(folder / "7777.FFC"));
    for (const auto& cmd : bus_->ReceivedCommands(0)) EXPECT_NE(cmd[1], 0x8D);
}

TEST_F(ReadImageTest, SensorWithoutArchiveGoesOnUncorrected) {
    // Set before both contents are made, so that the bus and the probe agree that there is no
    // calibration.
    options_.withCalibration = false;
    sim::SensorConfig s = Sensor(1, 8888);
    sim::SimulatorConfig config;
    config.sensors = {s};
    bus_ = std::make_unique<sim::SimulatedBus>(config, sim::MakePhantomContent(options_));
    link_.SetBus(bus_.get());
    probe_ = sim::MakePhantomContent(options_);
    id_ = sim::IdentityOf(s);
    config_ = s;
    Expose();
    RawImage out;
    ASSERT_EQ(Read(4 | kApplyFFC, out), 0);
    ExpectSame(out, Expected(4, -1));
    ASSERT_EQ(notifier_.shown.size(), 1u);
    EXPECT_EQ(notifier_.shown[0].text, "Could not open FFC file");
    EXPECT_FALSE(fs::exists(CalibrationFolder() / "8888.FFC.RAR"));
}

TEST_F(ReadImageTest, LostBytesAreRepairedAndLogged) {
    sim::SensorConfig s = Sensor(1, 5000);
    s.faults.lostImageBytes = 1;
    // 875 + 70000 = 70875 bytes are 10125 groups of seven, and four pixels from each make 40500.
    s.faults.lostBytesAt = 875 + 7 * 1000 * 10; // pixel 40500, row 40
    MakeBus(s);
    Expose();
    RawImage out;
    // An older log in the shared home is removed, so the entry found below comes from this read.
    fs::remove(HardwareLogSubFolder() / "BKAVRO_II.Log");
    ASSERT_EQ(Read(4, out), 0);
    const std::string log = testing::ReadFileBytes(HardwareLogSubFolder() / "BKAVRO_II.Log");
    EXPECT_NE(log.find("Pos : 40500 | Nb : 1 | InWhite"), std::string::npos) << log;
    // Apart from the few pixels around the loss and the last group, the image is intact.
    const RawImage want = Expected(4, -1);
    std::size_t differ = 0;
    for (std::size_t i = 0; i < out.PixelCount(); ++i) differ += out.Pixels()[i] != want.Pixels()[i];
    // Without the repair, one lost byte would shift every group after pixel 40500 and nearly all
    // the rest of the picture would differ.
    EXPECT_LT(differ, 20u);
}

TEST_F(ReadImageTest, LostBytesInTheDarkAreLoggedInBlack) {
    sim::SensorConfig s = Sensor(1, 5000);
    MakeBus(s);
    Expose();
    RawImage out;
    fs::remove(HardwareLogSubFolder() / "BKAVRO_II.Log");
    std::int32_t energy = 0;
    ASSERT_EQ(reader_.ReadImage(link_, 4 | kSubstractDark, std::nullopt, &energy, 0, out), 27);
    // The fault is set between the two calls, so the X-ray arrives whole and the loss falls in the
    // dark.
    s.faults.lostImageBytes = 2;
    bus_->SetFaults(0, s.faults);
    ASSERT_EQ(reader_.ReadImage(link_, 4, std::nullopt, nullptr, 0, out), 0);
    const std::string log = testing::ReadFileBytes(HardwareLogSubFolder() / "BKAVRO_II.Log");
    EXPECT_NE(log.find("| Nb : 2 | InBlack"), std::string::npos) << log;
    EXPECT_EQ(log.find("InWhite"), std::string::npos);
}

TEST_F(ReadImageTest, ContaminatedDarkIsRetaken) {
    sim::SensorConfig s = Sensor(1, 5000);
    s.faults.xraysDuringDark = 1;
    MakeBus(s);
    Expose();
    GetCallTrace().Flush();
    RawImage out;
    ASSERT_EQ(Read(4 | kSubstractDark, out), 0);
    ExpectSame(out, Expected(4 | kSubstractDark, 1, 1)); // the second dark, clean
}

TEST_F(ReadImageTest, AfterFiveContaminatedLooksTheDarkIsUsed) {
    sim::SensorConfig s = Sensor(1, 5000);
    // Here no dark comes out clean. The retakes end after five, so the read succeeds with a
    // spoiled dark instead of repeating for ever.
    s.faults.xraysDuringDark = -1;
    MakeBus(s);
    Expose();
    RawImage out;
    ASSERT_EQ(Read(4 | kSubstractDark, out), 0);
    ExpectSame(out, Expected(4 | kSubstractDark, 5, 6)); // five retakes, the sixth is kept
}

TEST_F(ReadImageTest, FailedTransferGivesNoImage) {
    sim::SensorConfig s = Sensor(1, 5000);
    s.faults.failImage = true;
    MakeBus(s);
    Expose();
    RawImage out;
    // A failed X-ray transfer ends the cycle with 21 instead of 27: nothing is kept, so no second
    // call is due.
    EXPECT_EQ(reader_.ReadImage(link_, 4 | kSubstractDark, std::nullopt, nullptr, 0, out), 21);
    EXPECT_TRUE(out.Empty());
    EXPECT_FALSE(reader_.HasPendingImage());
}

TEST_F(ReadImageTest, FailedDarkTransferDropsTheKeptImage) {
    MakeBus(Sensor(1, 5000));
    Expose();
    RawImage out;
    ASSERT_EQ(reader_.ReadImage(link_, 4 | kSubstractDark, std::nullopt, nullptr, 0, out), 27);
    EXPECT_TRUE(reader_.HasPendingImage());
    sim::SensorFaults f;
    f.failImage = true;
    bus_->SetFaults(0, f);
    // Once a dark has started, its failed transfer gives up the whole cycle, and the kept X-ray is
    // dropped rather than delivered without its dark.
    EXPECT_EQ(reader_.ReadImage(link_, 4, std::nullopt, nullptr, 0, out), 21);
    EXPECT_FALSE(reader_.HasPendingImage());
    EXPECT_TRUE(out.Empty());
}

TEST_F(ReadImageTest, DarkThatCannotStartFallsBackToTheImageWithoutDark) {
    sim::SensorConfig s = Sensor(1, 5000);
    s.faults.command.command = 0x89;
    s.faults.command.statusCode = 2;
    MakeBus(s);
    Expose();
    RawImage out;
    // Command 0x89 is answered with status 2, so no dark begins. The first call then returns 0
    // rather than 27 and delivers the image at once, as if no dark had been requested.
    ASSERT_EQ(reader_.ReadImage(link_, 4 | kSubstractDark, std::nullopt, nullptr, 0, out), 0);
    EXPECT_FALSE(reader_.HasPendingImage());
    ExpectSame(out, Expected(4, -1));
    bool stopped = false;
    for (const auto& cmd : bus_->ReceivedCommands(0)) stopped = stopped || cmd[1] == 0x02;
    EXPECT_TRUE(stopped);
}

TEST_F(ReadImageTest, QuickLookIsShownAndRemoved) {
    MakeBus(Sensor(1, 5000));
    Expose();
    RawImage out;
    std::int32_t energy = 0;
    ASSERT_EQ(reader_.ReadImage(link_, 4 | kSubstractDark, ScreenPoint{400, 300}, &energy, 0, out), 27);
    EXPECT_EQ(preview_.shown, 1);
    EXPECT_EQ(preview_.removed, 0);
    // The point is the middle of the upper edge: x = 400 - 100 / 2 = 350, while y stays 300. The
    // size is a tenth of 1000 x 1500.
    EXPECT_EQ(preview_.rect.x, 350);
    EXPECT_EQ(preview_.rect.y, 300);
    EXPECT_EQ(preview_.rect.width, 100);
    EXPECT_EQ(preview_.rect.height, 150);
    EXPECT_EQ(preview_.bytes, QuickLookBytes(probe_->XrayPixels(id_, 0)));
    // The preview stays up while the dark is pending and goes during the second call, although
    // that call passes no point.
    ASSERT_EQ(reader_.ReadImage(link_, 4, std::nullopt, nullptr, 0, out), 0);
    EXPECT_EQ(preview_.removed, 1);
}

TEST_F(ReadImageTest, DiagnosticDumpWritesItsFiles) {
    MakeBus(Sensor(1, 5000));
    Expose();
    RawImage out;
    ASSERT_EQ(Read(4 | kSubstractDark | kDiagnosticDump, out), 0);
    const fs::path folder = home_ / "dump" / "5000";
    // A prefix that was not seen reads as 0 from the map, so a missing file fails as 0 against 1.
    std::map<std::string, int> prefixes;
    for (const auto& e : fs::directory_iterator(folder))
        ++prefixes[e.path().filename().string().substr(0, 3)];
    EXPECT_EQ(prefixes["RAW"], 1);
    EXPECT_EQ(prefixes["IMG"], 1);
    EXPECT_EQ(prefixes["BLK"], 1);
    EXPECT_EQ(prefixes["RSM"], 1);
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind("RSM", 0) == 0) {
            const std::string s = testing::ReadFileBytes(e.path());
            // rfind from position 0 matches at the start of the text alone, so the section line
            // has to come first.
            EXPECT_EQ(s.rfind("[File]\r\nRaw=", 0), 0u) << s;
            EXPECT_NE(s.find("\r\nExpo=120\r\nNrj="), std::string::npos) << s;
        }
}

TEST(CalibrationFetch, SensorNames) {
    struct Case {
        const char* name;
        bool usable;
    };
    // The name becomes part of file names such as 7777.FFC, so path separators, wildcards, quotes,
    // a tab, the empty name and two dots are refused, while a space, hyphen or dot inside a name
    // is accepted.
    for (const Case c : {Case{"123456", true}, Case{"KV-2 a.b", true}, Case{"", false}, Case{"a/b", false},
                         Case{"a\\b", false}, Case{"a\"b", false}, Case{"a*", false}, Case{"a?", false},
                         Case{"c:x", false}, Case{"a\tb", false}, Case{"..", false}, Case{"a<b>", false}})
        EXPECT_EQ(IsUsableSensorName(c.name), c.usable) << c.name;
}

TEST(CalibrationFetch, NewestFileAndMissingExtractor) {
    const fs::path dir = fs::temp_directory_path() / ("orvane_ffc_newest_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    int error = 0;
    EXPECT_FALSE(NewestCalibrationFile(dir, error));
    EXPECT_NE(error, 0);
    for (const char* n : {"a.FFC", "b.ffc", "c.FFC", "d.txt"}) {
        // The temporary stream closes at the end of the statement, and the pause after it gives
        // the next file a later modification time. d.txt is the newest but has another extension,
        // so c.FFC wins.
        std::ofstream(dir / n) << n;
        ::usleep(20000);
    }
    auto newest = NewestCalibrationFile(dir, error);
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->filename(), "c.FFC");
    EXPECT_EQ(error, 0);

    testing::RecordingNotifier rec;
    SetNotifier(&rec);
    // There is no such program, so the call returns false and shows one message quoting the
    // command line. The checks use the parts of it that do not depend on where the temporary
    // folder is.
    EXPECT_FALSE(RunExtractor(dir / "nowhere", dir / "x.FFC.RAR", dir));
    ASSERT_EQ(rec.shown.size(), 1u);
    EXPECT_EQ(rec.shown[0].title, "Info");
    EXPECT_EQ(rec.shown[0].text.rfind("Uncompressing process fail : 2.\r\n\"", 0), 0u) << rec.shown[0].text;
    EXPECT_NE(rec.shown[0].text.find("UnRAR\" e -y \""), std::string::npos);
    SetNotifier(nullptr);
    fs::remove_all(dir);
}

} // namespace
} // namespace orvane
