/*
 * Checks the simulator's generated radiographs, dark images, calibration data and photodiode
 * samples with the program's own unpacking and correction code. The packed images are unpacked,
 * the dark is subtracted, four rows are dropped and the calibration is applied; the result is then
 * compared with the ideal picture the content object supplies. The content object keeps state: the
 * energy it reports follows the last radiograph made, so the image has to be requested before the
 * energy is read.
 */
#include "image/calibration_file.h"
#include "image/correction_steps.h"
#include "image/pixel_unpack.h"
#include "image/raw_image.h"
#include "simulator/content/phantom_content.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvane::sim {
namespace {

const SensorIdentity kSize1{"KV123456", 123456, {1000, 1500}};
const SensorIdentity kSize2{"KV2", 654321, {1300, 1700}};

// The caller gives the pixel count because the packed bytes do not state it; it must be width
// times height of the sensor that made the image.
std::vector<std::uint16_t> Unpack(const std::vector<std::uint8_t>& packed, std::size_t n) {
    std::vector<std::uint16_t> out(n);
    PackedReader(packed, n, 0, LostByteReplacement::Zero).ReadAll(out.data());
    return out;
}

TEST(Phantom, DeterministicForASeed) {
    auto a = MakePhantomContent({.seed = 7});
    auto b = MakePhantomContent({.seed = 7});
    auto c = MakePhantomContent({.seed = 8});
    const auto xa = a->XrayImage(kSize1, 3);
    // Pixels are packed at 14 bits: 1000 * 1500 * 14 / 8 = 2625000 bytes. The larger sensor gives
    // 1300 * 1700 * 14 / 8 = 3867500.
    EXPECT_EQ(xa.size(), 2625000u);
    EXPECT_EQ(xa, b->XrayImage(kSize1, 3));
    EXPECT_NE(xa, c->XrayImage(kSize1, 3));
    EXPECT_NE(xa, a->XrayImage(kSize1, 4)); // new noise for each exposure
    EXPECT_EQ(a->DarkImage(kSize1, false), b->DarkImage(kSize1, false));
    EXPECT_EQ(a->CalibrationArchive(kSize1), b->CalibrationArchive(kSize1));
    EXPECT_EQ(a->DarkImage(kSize2, false).size(), 3867500u);
}

TEST(Phantom, CalibrationFileMatchesTheSensor) {
    auto content = MakePhantomContent({.seed = 3, .defects = 300});
    for (const SensorIdentity& id : {kSize1, kSize2}) {
        const auto bytes = content->CalibrationFile(id);
        FfcFile ffc;
        ASSERT_EQ(ParseFfc(bytes, id.geometry.width, id.geometry.height - 4, ffc), FfcStatus::Ok);
        // A 128-byte header is followed by one class byte per pixel, without the four rows the
        // program drops: 128 + 1000 * 1496 = 1496128 bytes for the first sensor.
        EXPECT_EQ(bytes.size(), 128u + std::size_t(id.geometry.width) * std::size_t(id.geometry.height - 4));
        EXPECT_EQ(ffc.header.gainDivisor, kPhantomGainDivisor);
        EXPECT_EQ(ffc.header.neutralClass, kPhantomNeutralClass);
        EXPECT_EQ(ffc.header.referenceEnergy, 4000);
        const auto defects = content->DefectIndices(id);
        EXPECT_EQ(defects.size(), 300u);
        // Defect indices count from the top of the full image, the classes from its fifth row, so
        // 4000 or 5200 is subtracted. No defect may lie in the first four rows, because the
        // unsigned difference would wrap.
        const std::size_t offset = 4 * std::size_t(id.geometry.width);
        for (std::size_t i : defects) ASSERT_EQ(ffc.classes[i - offset], 255);
        // Exactly 300 entries of class 255 means that no pixel outside the defect list is marked.
        EXPECT_EQ(std::count(ffc.classes.begin(), ffc.classes.end(), 255), 300);
        EXPECT_EQ(std::count(ffc.classes.begin(), ffc.classes.end(), 0), 0);
        // The archive: a RAR 4 marker and the stored file under "<name>.FFC".
        const auto rar = content->CalibrationArchive(id);
        ASSERT_GT(rar.size(), bytes.size());
        // The length is given because the marker ends in a zero byte, which a string comparison
        // would leave out.
        EXPECT_EQ(std::memcmp(rar.data(), "Rar!\x1A\x07\x00", 7), 0);
        const std::string name = id.name + ".FFC";
        EXPECT_NE(std::search(rar.begin(), rar.end(), name.begin(), name.end()), rar.end());
        // The file is stored without compression, so its bytes appear unchanged inside the
        // archive.
        EXPECT_NE(std::search(rar.begin(), rar.end(), bytes.begin(), bytes.end()), rar.end());
    }
    EXPECT_TRUE(MakePhantomContent({.withCalibration = false})->CalibrationArchive(kSize1).empty());
}

// What the program does with the images: subtract, drop 4 rows, calibrate; compared with
// the clean radiograph.
struct Errors {
    double meanAbs;
    int maxAbs;
};

Errors CorrectedAgainstIdeal(PhantomContent& content, const SensorIdentity& id, bool calibrate) {
    const std::size_t n = std::size_t(id.geometry.width) * std::size_t(id.geometry.height);
    const auto x = Unpack(content.XrayImage(id, 0), n);
    const auto d = Unpack(content.DarkImage(id, false), n);
    RawImage img = RawImage::Allocate(id.geometry.width, id.geometry.height);
    SubtractDark(x, d, img.PixelSpan(), false);
    // The rows must go before the calibration is parsed: from here on img.Height() is 1496 for the
    // first sensor, the height the file was made for.
    DropLeadingRows(img, 4);
    if (calibrate) {
        FfcFile ffc;
        // An ASSERT cannot be used here, as it returns without a value and this function returns
        // Errors.
        EXPECT_EQ(ParseFfc(content.CalibrationFile(id), img.Width(), img.Height(), ffc), FfcStatus::Ok);
        ApplyCalibration(img.PixelSpan(), img.Width(), img.Height(), ffc, true, content.Energy(id));
    }
    const auto ideal = content.IdealInverted(id, 0);
    // The ideal picture still has all its rows, so pixel 0 of the corrected image corresponds to
    // ideal pixel 4000 on the first sensor.
    const std::size_t offset = 4 * std::size_t(id.geometry.width);
    double sum = 0;
    int worst = 0;
    for (std::size_t i = 0; i < img.PixelCount(); ++i) {
        const int e = std::abs(int(img.Pixels()[i]) - int(ideal[i + offset]));
        sum += e;
        worst = std::max(worst, e);
    }
    return {sum / double(img.PixelCount()), worst};
}

TEST(Phantom, CalibrationUndoesGainAndDefects) {
    auto clean = MakePhantomContent({.seed = 5, .noise = 0.0});
    const Errors raw = CorrectedAgainstIdeal(*clean, kSize1, false);
    const Errors corrected = CorrectedAgainstIdeal(*clean, kSize1, true);
    // The uncorrected run guards the test itself: if the gain pattern were missing, the small
    // errors below would prove nothing about the calibration.
    EXPECT_GT(raw.meanAbs, 100.0); // the gain pattern is visible without calibration
    EXPECT_LT(corrected.meanAbs, 3.0);
    EXPECT_LT(corrected.maxAbs, 1500); // a repaired defect is the mean of its neighbours
    auto noisy = MakePhantomContent({.seed = 5});
    // Calibration cannot remove noise, so the allowed mean rises from 3 to 60. This run also
    // covers the larger sensor.
    EXPECT_LT(CorrectedAgainstIdeal(*noisy, kSize2, true).meanAbs, 60.0);
}

TEST(Phantom, ValuesStayInTheAlignedRange) {
    auto content = MakePhantomContent({.seed = 11});
    const std::size_t n = 1000u * 1500u;
    const auto x = Unpack(content->XrayImage(kSize1, 0), n);
    const auto d = Unpack(content->DarkImage(kSize1, false), n);
    const auto dx = Unpack(content->DarkImage(kSize1, true), n);
    for (std::size_t i = 0; i < n; ++i) {
        ASSERT_GE(x[i], kAlignedLow) << i;
        ASSERT_LE(x[i], kAlignedHigh) << i;
        ASSERT_GE(d[i], kAlignedLow) << i;
        ASSERT_LE(d[i], 3600) << i;
        ASSERT_LE(dx[i], kAlignedHigh);
    }
    double darkMean = 0, xrayDarkMean = 0;
    for (std::size_t i = 0; i < n; ++i) {
        darkMean += d[i];
        xrayDarkMean += dx[i];
    }
    // Both values are sums over the image, so the limit is multiplied by n: on average a pixel
    // must be more than 1000 brighter.
    EXPECT_GT(xrayDarkMean - darkMean, 1000.0 * double(n)); // X-rays during the dark show
}

TEST(Phantom, AnatomyTeethBrightAirDark) {
    auto content = MakePhantomContent({.seed = 1, .noise = 0.0});
    const auto ideal = content->IdealInverted(kSize1, 0);
    // Takes fractions of the width and height, both below 1. For example (0.35, 0.01) is column
    // 350 in row 15, index 15350.
    auto at = [&](double u, double v) { return ideal[std::size_t(v * 1500) * 1000 + std::size_t(u * 1000)]; };
    const int air = at(0.35, 0.01);  // biting edge, between crowns
    const int gum = at(0.345, 0.30); // between the crowns, soft tissue only
    const int enamel = at(0.50 - 0.118, 0.30);
    const int dentin = at(0.50, 0.45);
    const int pulp = at(0.50, 0.37);
    const int bone = at(0.345, 0.75);
    // In the inverted picture denser material has higher values, so the chain runs air, gum, bone,
    // dentin; the pulp lies below the dentin around it.
    EXPECT_LT(air, gum);
    EXPECT_LT(gum, bone);
    EXPECT_LT(bone, dentin);
    EXPECT_LT(pulp, dentin);
    EXPECT_GT(enamel, gum + 2000);
    // Not a gradient: neighbouring rows in the bone differ in texture.
    int changes = 0;
    // Both samples come from the same row and lie one column apart. Of the 100 pairs more than 20
    // must differ by more than 5, which a smooth slope would not give.
    for (int x = 300; x < 400; ++x)
        changes += std::abs(int(at(x / 1000.0, 0.75)) - int(at(x / 1000.0 + 0.001, 0.75))) > 5;
    EXPECT_GT(changes, 20);
}

TEST(Phantom, PhotodiodeTrace) {
    auto content = MakePhantomContent({.seed = 2});
    // The second argument selects a dark acquisition, the third adds X-rays to it. The value 111
    // separates the cases: a clean dark stays below it, a contaminated one reaches it and an
    // exposure goes above it.
    const auto clean = content->PhotodiodeSamples(kSize1, true, false);
    ASSERT_LE(clean.size(), 1024u);
    EXPECT_TRUE(std::all_of(clean.begin(), clean.end(), [](std::uint8_t b) { return b < 111; }));
    const auto contaminated = content->PhotodiodeSamples(kSize1, true, true);
    EXPECT_TRUE(
        std::any_of(contaminated.begin() + 2, contaminated.end(), [](std::uint8_t b) { return b >= 111; }));
    const auto exposure = content->PhotodiodeSamples(kSize1, false, false);
    EXPECT_GT(*std::max_element(exposure.begin(), exposure.end()), 111);
    EXPECT_EQ(content->IntegrationTime(kSize1), 120);
    // The returned image is ignored; the call is needed because it makes exposure 2 the current
    // one, and Energy answers for that.
    content->XrayImage(kSize1, 2);
    EXPECT_EQ(content->Energy(kSize1), content->EnergyOfExposure(2));
    EXPECT_NEAR(double(content->Energy(kSize1)), 4000.0, 200.0);
}

} // namespace
} // namespace orvane::sim
