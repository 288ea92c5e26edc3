/*
 * Checks the correction of raw pixels by an FFC file, from the single steps up to the whole call
 * on a file. A header gives a gain table, the table and a plane of class bytes scale the pixels,
 * and pixels of class 255 are collected as defects and then repaired from their neighbours. The
 * first tests call these steps directly with small inputs whose results can be worked out by hand.
 * The fixture tests at the end write real files, run CorrectWithCalibrationFile on them and read
 * the messages through a recording notifier.
 */
#include "image/calibration_file.h"
#include "image/raw_image.h"
#include "platform/notify.h"
#include "support/recording_notifier.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

namespace orvane {
namespace {

// Builds the bytes of a file: a 128-byte header, zero except for the fields set here, then one
// class byte per pixel. The size of `classes` is not checked against w * h, so callers can build
// files whose header and data disagree.
std::vector<std::uint8_t> MakeFfc(int w, int h, std::int32_t g, std::int8_t b, std::int16_t e,
                                  const std::vector<std::uint8_t>& classes, std::uint8_t v0 = 0,
                                  std::uint8_t v1 = 0) {
    std::vector<std::uint8_t> f(128 + classes.size(), 0);
    // The fields are copied in the host's byte order at fixed offsets. A change of the header
    // layout has to be repeated here.
    std::memcpy(&f[0], &w, 4);
    std::memcpy(&f[4], &h, 4);
    std::memcpy(&f[8], &e, 2);
    std::memcpy(&f[16], &g, 4);
    std::memcpy(&f[20], &b, 1);
    f[22] = v0;
    f[23] = v1;
    std::copy(classes.begin(), classes.end(), f.begin() + 128);
    return f;
}

// With G = 1 and b = 100 each class step away from b changes the gain by 1%, where 10000 stands
// for a factor of 1: class 101 gives (100 + 1) * 10000 / 100 = 10100.
TEST(GainTable, ClassesAroundTheNeutralClass) {
    FfcHeader h;
    h.gainDivisor = 1;
    h.neutralClass = 100;
    const auto t = BuildGainTable(h, false, 0);
    ASSERT_TRUE(t);
    EXPECT_EQ((*t)[100], 10000);
    EXPECT_EQ((*t)[101], 10100);
    EXPECT_EQ((*t)[99], 9900);
    // Truncating division: G = 3, b = 0, k = 1 -> 301 * 10000 / 300 = 10033.
    h.gainDivisor = 3;
    h.neutralClass = 0;
    EXPECT_EQ((*BuildGainTable(h, false, 0))[1], 10033);
}

// The energy scales only the gain's distance from 10000, by energy / referenceEnergy. Class 101 is
// 100 above neutral, so energy 4000 against 2000 gives 10000 + 200, and energy 1000 gives 10000 +
// 50. At energy 0 the distance vanishes, so class 120 drops from 12000 to 10000.
TEST(GainTable, EnergyAdjustment) {
    FfcHeader h;
    h.gainDivisor = 1;
    h.neutralClass = 100;
    h.referenceEnergy = 2000;
    struct Case {
        std::uint32_t energy;
        int k;
        std::int32_t g;
    };
    for (const Case c : {Case{2000, 101, 10100}, Case{2000, 99, 9900}, Case{4000, 101, 10200},
                         Case{4000, 99, 9800}, Case{1000, 101, 10050}, Case{0, 120, 10000}}) {
        EXPECT_EQ((*BuildGainTable(h, true, c.energy))[std::size_t(c.k)], c.g) << c.energy << " " << c.k;
    }
    h.referenceEnergy = 0; // no reference: the table stays unadjusted
    EXPECT_EQ((*BuildGainTable(h, true, 4000))[101], 10100);
    // A zero divisor gives no table at all, so callers must test the result before using it.
    h.gainDivisor = 0;
    EXPECT_FALSE(BuildGainTable(h, false, 0));
}

// A pixel becomes px * 10000 / gain, so a gain above 10000 darkens it. Classes 0 and 100 (neutral
// here) are skipped. The fifth pixel would reach 16383 * 10000 / 9900 = 16548 and is held at
// 16383.
TEST(Calibration, GainsLeaveNeutralAndZeroClassesAndClamp) {
    FfcHeader h;
    h.gainDivisor = 1;
    h.neutralClass = 100;
    const auto t = BuildGainTable(h, false, 0);
    std::vector<std::uint16_t> px = {10000, 10000, 10000, 10000, 16383, 5};
    const std::vector<std::uint8_t> cls = {0, 100, 101, 99, 99, 99};
    const auto defects = ApplyGains(px, 6, cls, t, h.neutralClass);
    EXPECT_TRUE(defects.empty());
    EXPECT_EQ(px[0], 10000);
    EXPECT_EQ(px[1], 10000);
    EXPECT_EQ(px[2], 10000 * 10000 / 10100);
    EXPECT_EQ(px[3], 10000 * 10000 / 9900);
    EXPECT_EQ(px[4], 16383); // clamped
    EXPECT_EQ(px[5], 5 * 10000 / 9900);
}

// Compares ApplyGains with a plain truncating division on 100000 pixels. The fixed seed makes a
// failure repeatable.
TEST(Calibration, DivisionMatchesPlainIntegerDivisionForEveryClass) {
    FfcHeader h;
    h.gainDivisor = 2;
    h.neutralClass = 50;
    const auto t = BuildGainTable(h, true, 3333);
    std::mt19937 rng(3);
    std::vector<std::uint16_t> px(100000);
    std::vector<std::uint8_t> cls(px.size());
    for (std::size_t i = 0; i < px.size(); ++i) {
        px[i] = std::uint16_t(rng() % 16384);
        // The remainder stops at 254, which keeps out the defect class 255; the expected value
        // below has no case for it.
        cls[i] = std::uint8_t(rng() % 255);
    }
    // The second table has a reference energy of 1000, so energy 3333 stretches the gains'
    // distances from 10000 more than threefold and tests divisors over a wider range.
    h.referenceEnergy = 1000;
    const auto t2 = BuildGainTable(h, true, 3333);
    for (const auto& table : {t, t2}) {
        auto out = px;
        ApplyGains(out, 1000, cls, table, h.neutralClass);
        for (std::size_t i = 0; i < px.size(); ++i) {
            const int k = cls[i];
            std::int32_t want = px[i];
            const std::int32_t g = (*table)[std::size_t(k)];
            // The product is at most 16383 * 10000 = 163830000, which fits in 32 bits.
            if (k != 0 && k != 50 && g != 0) want = std::clamp(std::int32_t(px[i]) * 10000 / g, 0, 16383);
            ASSERT_EQ(out[i], want) << "class " << k << " gain " << g;
        }
    }
}

TEST(Calibration, ZeroGainClassAndMissingTableLeavePixels) {
    FfcHeader h;
    h.gainDivisor = 1;
    h.neutralClass = 100;
    GainTable t = *BuildGainTable(h, false, 0);
    // These gains are set by hand: 0 must be skipped rather than divided by, and -5000 gives 1234
    // * 10000 / -5000 = -2468, which is clamped to 0.
    t[7] = 0;
    t[8] = -5000;
    std::vector<std::uint16_t> px = {1234, 1234, 1234};
    ApplyGains(px, 3, std::vector<std::uint8_t>{7, 8, 101}, t, 100);
    EXPECT_EQ(px[0], 1234);
    EXPECT_EQ(px[1], 0);
    std::vector<std::uint16_t> px2 = {1234, 1234};
    // Without a table no pixel is scaled, but class 255 is still reported as a defect.
    const auto d = ApplyGains(px2, 2, std::vector<std::uint8_t>{101, 255}, std::nullopt, 100);
    EXPECT_EQ(px2[0], 1234);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].x, 1);
}

// Places 1024 defects and expects the last to be dropped. In rows of 50 pixels, entry 25 is pixel
// 50, hence x = 0, y = 1.
TEST(Calibration, DefectListHoldsAtMost1023InPixelOrder) {
    const int w = 50, h = 50;
    std::vector<std::uint8_t> cls(w * h, 0);
    for (int i = 0; i < 1024; ++i) cls[std::size_t(i) * 2] = 255; // every other pixel
    std::vector<std::uint16_t> px(w * h, 0);
    const auto d = ApplyGains(px, w, cls, std::nullopt, 0);
    ASSERT_EQ(d.size(), 1023u);
    EXPECT_EQ(d[0].x, 0);
    EXPECT_EQ(d[1].x, 2);
    EXPECT_EQ(d[25].x, 0);
    EXPECT_EQ(d[25].y, 1);
}

// Repair runs from the last defect in the list to the first. A defect therefore averages its
// neighbours inside the image, leaving out those that come earlier in the list, since they still
// hold bad values, and using later ones in repaired form.
TEST(DefectRepair, NeighbourMasks) {
    // 4 x 3 image with distinct values; each case lists the defects and the expected value
    // of each repaired pixel.
    const std::vector<std::uint16_t> base = {10, 20,  30,  40, //
                                             50, 60,  70,  80, //
                                             90, 100, 110, 120};
    struct Case {
        std::vector<DefectPixel> defects;
        // The index is y * 4 + x, so pixel (2,1) is 6. Only the pixels listed here are checked.
        std::vector<std::pair<int, std::uint16_t>> expect; // index, value
    };
    const Case cases[] = {
        // Top-left corner: right, lower, lower-right.
        {{{0, 0}}, {{0, (20 + 50 + 60) / 3}}},
        // Bottom-right corner.
        {{{3, 2}}, {{11, (70 + 80 + 110) / 3}}},
        // Inner pixel: all eight.
        {{{1, 1}}, {{5, (10 + 20 + 30 + 50 + 70 + 90 + 100 + 110) / 8}}},
        // Two defects in a row: the later (2,1) is repaired first without the unrepaired (1,1);
        // then (1,1) uses the repaired value of (2,1).
        {{{1, 1}, {2, 1}},
         {{6, (20 + 30 + 40 + 80 + 100 + 110 + 120) / 7},
          {5, (10 + 20 + 30 + 50 + (20 + 30 + 40 + 80 + 100 + 110 + 120) / 7 + 90 + 100 + 110) / 8}}},
        // A defect below an earlier one: (1,0) is not used for (1,1).
        {{{1, 0}, {1, 1}}, {{5, (10 + 30 + 50 + 70 + 90 + 100 + 110) / 7}}},
        // Upper-left and upper-right earlier defects are not used either.
        {{{0, 0}, {2, 0}, {1, 1}}, {{5, (20 + 50 + 70 + 90 + 100 + 110) / 6}}},
    };
    for (const Case& c : cases) {
        auto px = base;
        RepairDefects(px, 4, 3, c.defects);
        for (auto [i, v] : c.expect) EXPECT_EQ(px[std::size_t(i)], v) << "pixel " << i;
    }
}

TEST(DefectRepair, NoUsableNeighbourKeepsThePixel) {
    std::vector<std::uint16_t> px = {77};
    RepairDefects(px, 1, 1, std::vector<DefectPixel>{{0, 0}});
    EXPECT_EQ(px[0], 77);
    // 2 x 1: the left pixel is an earlier unrepaired defect, the right one is the edge.
    std::vector<std::uint16_t> px2 = {5, 9};
    // The second defect comes first and finds no usable neighbour, so it keeps 9.
    RepairDefects(px2, 2, 1, std::vector<DefectPixel>{{0, 0}, {1, 0}});
    EXPECT_EQ(px2[1], 9);
    EXPECT_EQ(px2[0], 9); // then the first uses the repaired second
}

// The defects fill the 32 even rows with 32 each, exactly 1024. None touches another, so each one
// that is repaired gets the plain 1000 around it, while the last falls beyond the list's limit of
// 1023 and keeps 9999.
TEST(DefectRepair, The1024thDefectStaysUnrepaired) {
    const int w = 64, h = 64;
    std::vector<std::uint8_t> cls(w * h, 0);
    std::vector<std::uint16_t> px(w * h, 1000);
    int placed = 0;
    std::size_t last = 0;
    for (std::size_t i = 0; placed < 1024; i += 2) {
        if ((i / w) % 2) continue; // defects only on even rows, every other pixel
        cls[i] = 255;
        px[i] = 9999;
        last = i;
        ++placed;
    }
    FfcFile f;
    f.header.width = w;
    f.header.height = h;
    f.header.gainDivisor = 1;
    f.header.neutralClass = 100;
    f.classes = cls;
    ApplyCalibration(px, w, h, f, false, 0);
    EXPECT_EQ(px[last], 9999);
    EXPECT_EQ(px[0], 1000);
}

// Gives each test an empty folder, named by process id so that parallel test processes do not
// share it, and sends messages to `rec_`.
class FfcFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("orvane_ffc_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        SetNotifier(&rec_);
    }
    void TearDown() override {
        // Detached here because `rec_` is destroyed with the fixture and the notifier would
        // otherwise point to a dead object.
        SetNotifier(nullptr);
        std::filesystem::remove_all(dir_);
    }
    // Uses one file name, so each call replaces the previous file. The stream is a temporary and
    // closes at the end of its statement, so the bytes are written before the path is returned.
    std::filesystem::path Write(const std::vector<std::uint8_t>& bytes) {
        const auto p = dir_ / "S.FFC";
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return p;
    }
    std::filesystem::path dir_;
    testing::RecordingNotifier rec_;
};

TEST_F(FfcFiles, ChecksAndTheirMessages) {
    const int w = 4, h = 2;
    const std::vector<std::uint8_t> cls(8, 101);
    auto shortFile = MakeFfc(w, h, 1, 100, 0, cls);
    shortFile.resize(128 + 7);
    struct Case {
        std::vector<std::uint8_t> bytes;
        bool exists;
        const char* message;
    };
    // The file with width w + 1 would need 10 class bytes but has 8. Expecting the size message
    // for it fixes the order: the size is compared before the classes are read.
    const Case cases[] = {
        {{}, false, "Could not open FFC file"},
        {std::vector<std::uint8_t>(60, 0), true, "Could not read FFC file"},
        {shortFile, true, "Could not read FFC file"},
        {MakeFfc(w + 1, h, 1, 100, 0, cls), true, "FFC Header file indicates a different image size"},
        {MakeFfc(w, h + 4, 1, 100, 0, cls), true, "FFC Header file indicates a different image size"},
        {MakeFfc(w, h, 1, 100, 0, cls, 1, 0), true, "Unsupported FFC file version"},
        {MakeFfc(w, h, 1, 100, 0, cls, 0, 2), true, "Unsupported FFC file version"},
    };
    for (const Case& c : cases) {
        // The recorder lives through all cases, so it is emptied to make the count of one message
        // hold for each.
        rec_.shown.clear();
        std::filesystem::remove(dir_ / "S.FFC");
        const auto path = c.exists ? Write(c.bytes) : dir_ / "S.FFC";
        RawImage img = RawImage::Allocate(w, h);
        // Class 101 would turn 5000 into 4950, so an unchanged value shows that no gain was
        // applied.
        for (std::size_t i = 0; i < 8; ++i) img.Pixels()[i] = 5000;
        EXPECT_FALSE(CorrectWithCalibrationFile(img, path, false));
        ASSERT_EQ(rec_.shown.size(), 1u);
        EXPECT_EQ(rec_.shown[0].title, "ERROR");
        EXPECT_EQ(rec_.shown[0].text, c.message);
        for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(img.Pixels()[i], 5000); // uncorrected
    }
}

// The header's energy is 1000 and the image's 2000, which doubles the gains' distance from 10000.
TEST_F(FfcFiles, GoodFileCorrectsWithTheHeaderEnergy) {
    const int w = 4, h = 2;
    std::vector<std::uint8_t> cls = {101, 99, 100, 0, 101, 101, 101, 255};
    const auto path = Write(MakeFfc(w, h, 1, 100, 1000, cls));
    RawImage img = RawImage::Allocate(w, h);
    for (std::size_t i = 0; i < 8; ++i) img.Pixels()[i] = 10000;
    img.SetEnergy(2000); // twice E: g(101) = 10200, g(99) = 9800
    EXPECT_TRUE(CorrectWithCalibrationFile(img, path, true));
    EXPECT_TRUE(rec_.shown.empty());
    EXPECT_EQ(img.Pixels()[0], 10000 * 10000 / 10200);
    EXPECT_EQ(img.Pixels()[1], 10000 * 10000 / 9800);
    EXPECT_EQ(img.Pixels()[2], 10000);
    EXPECT_EQ(img.Pixels()[3], 10000);
    // The neighbour (2,1) enters with its corrected value 9803, so the gains must be applied
    // before the repair: (10000 + 10000 + 9803) / 3 = 9934.
    const int v = 10000 * 10000 / 10200;
    EXPECT_EQ(img.Pixels()[7], (10000 + 10000 + v) / 3); // neighbours (2,0), (3,0), (2,1)
}

// The class plane's storage is kept between images: a larger plane read before a
// smaller one (and a failed read between them) leaves nothing behind.
TEST_F(FfcFiles, ALaterFileUsesOnlyItsOwnClasses) {
    const auto large = Write(MakeFfc(4, 2, 1, 100, 0, std::vector<std::uint8_t>(8, 110)));
    RawImage first = RawImage::Allocate(4, 2);
    for (std::size_t i = 0; i < 8; ++i) first.Pixels()[i] = 10000;
    EXPECT_TRUE(CorrectWithCalibrationFile(first, large, false));
    EXPECT_EQ(first.Pixels()[0], 10000 * 10000 / 11000);
    RawImage other = RawImage::Allocate(2, 2);
    // The file describes 4 x 2 pixels, so the 2 x 2 image is refused.
    EXPECT_FALSE(CorrectWithCalibrationFile(other, large, false));
    // This overwrites the file that `large` also names, so the two calls with `large` have to come
    // first.
    const auto small = Write(MakeFfc(2, 2, 1, 100, 0, std::vector<std::uint8_t>(4, 100)));
    RawImage second = RawImage::Allocate(2, 2);
    for (std::size_t i = 0; i < 4; ++i) second.Pixels()[i] = 10000;
    EXPECT_TRUE(CorrectWithCalibrationFile(second, small, false));
    // A class 110 left over from the first file would give 9090 here instead of 10000.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(second.Pixels()[i], 10000) << i; // neutral class
}

} // namespace
} // namespace orvane
