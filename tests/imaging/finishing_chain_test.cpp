// The finishing chain against the picture operations it stands for: the same bytes in
// the 8-bit bitmap and in the encoder's 24-bit bitmap, for every kind of stamp and
// display setting, on pictures of several shapes.
#include "imaging/display_conversion.h"
#include "imaging/finishing_chain.h"
#include "imaging/gaussian_sharpen.h"
#include "imaging/grey_bmp.h"
#include "imaging/grey_dib.h"
#include "imaging/point_operations.h"
#include "imaging/skin_layer.h"
#include "imaging/stamping.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <unistd.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using orvane::testing::TempDir;

std::vector<std::uint16_t> Samples(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 300.0);
    std::vector<std::uint16_t> s(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double v = 5000 + 4000 * std::sin(x * 0.05) * std::cos(y * 0.03) + noise(random);
            if (x < width / 5) v = 20000; // above the 14-bit range: maps as 16383
            s[static_cast<std::size_t>(y) * width + x] =
                static_cast<std::uint16_t>(std::clamp(v, 0.0, 65535.0));
        }
    return s;
}

std::vector<std::uint8_t> ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::uint8_t> Written(const fs::path& file, const std::function<bool(int)>& write) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_TRUE(write(fd));
    ::close(fd);
    return ReadAll(file);
}

enum class Stamp { None, Mark, NoMark, EmptyMark, Text };

struct Case {
    int width, height;
    bool percentile;
    DisplaySettings display;
    Stamp stamp;
};

// The picture operations one after the other, as both programs used to run them.
PicturePtr Reference(std::vector<std::uint16_t> samples, const Case& c, const Picture* mark) {
    std::uint8_t* grey = ConvertTo8Bit(samples.data(), c.width, c.height, c.percentile);
    PicturePtr picture = MakeGreyBitmap(grey, c.width, c.height);
    const auto replace = [&picture](PicturePtr next) {
        if (next) picture = std::move(next);
    };
    if (c.display.gammaPercent != 100) replace(ApplyGamma(picture.get(), c.display.gammaPercent));
    replace(ApplyLuminosityContrast(picture.get(), c.display.luminosity, c.display.contrast));
    replace(GaussianSharpen(picture.get(), c.display.filterLevel, c.display.filterType));
    if (c.stamp == Stamp::Text) replace(StampText(picture.get()));
    if (c.stamp == Stamp::Mark || c.stamp == Stamp::EmptyMark)
        replace(StampMark(picture.get(), mark, "KAVRO"));
    if (c.stamp == Stamp::NoMark) replace(StampMark(picture.get(), nullptr, "KAVRO"));
    picture->SetResolution(1270.0f, 1270.0f);
    return picture;
}

FinishedPicture Chain(const std::vector<std::uint16_t>& samples, const Case& c, const Picture* mark) {
    PicturePtr picture = ConvertForDisplay(samples.data(), c.width, c.height, c.percentile);
    ApplyDisplaySettings(picture, c.display);
    FinishedPicture finished;
    switch (c.stamp) {
    case Stamp::None:
        finished.picture = std::move(picture);
        break;
    case Stamp::Text:
        finished = StampProductText(std::move(picture));
        break;
    case Stamp::NoMark:
        finished = StampSensorMark(std::move(picture), nullptr, "KAVRO");
        break;
    case Stamp::Mark:
    case Stamp::EmptyMark:
        finished = StampSensorMark(std::move(picture), mark, "KAVRO");
        break;
    }
    GiveBitmapResolution(finished);
    return finished;
}

TEST(FinishingChain, SameBitmapsAsThePictureOperations) {
    const Picture* mark = LoadSkinLayer(kMarkSensor2G);
    ASSERT_NE(mark, nullptr);
    const Picture emptyMark;
    const std::vector<std::pair<int, int>> sizes = {{130, 97},  {66, 82}, {64, 80},
                                                    {301, 203}, {12, 9},  {1, 1}};
    const std::vector<DisplaySettings> displays = {
        {100, 0, 0, 0, 0},       {100, 0, 0, 63, 3},     {80, 5, 10, 63, 3},  {150, -20, 30, 50, 1},
        {300, 100, -100, 93, 2}, {34, -100, 100, 33, 1}, {32, 101, 0, 94, 1}, {100, 0, 20, 60, 4}};
    const Stamp stamps[] = {Stamp::None, Stamp::Mark, Stamp::NoMark, Stamp::EmptyMark, Stamp::Text};
    TempDir tmp;
    const ImageEncoder encoder{"image/bmp", "bmp"};
    int n = 0;
    for (const auto& [w, h] : sizes)
        for (std::size_t d = 0; d < displays.size(); ++d)
            for (const Stamp stamp : stamps) {
                const Case c{w, h, (d % 2) == 1, displays[d], stamp};
                SCOPED_TRACE(::testing::Message()
                             << w << " x " << h << " display " << d << " stamp " << static_cast<int>(stamp));
                const auto samples = Samples(w, h, static_cast<unsigned>(++n));
                const Picture* m = stamp == Stamp::EmptyMark ? &emptyMark : mark;
                const PicturePtr reference = Reference(samples, c, m);
                const FinishedPicture finished = Chain(samples, c, m);

                // The 8-bit bitmap, in memory and as a file.
                const auto expected8 = EncodeGreyBmp(*reference);
                ASSERT_EQ(EncodeGreyBmp(*finished.picture), expected8);
                EXPECT_EQ(Written(tmp.path() / "grey.bmp",
                                  [&](int fd) { return WriteGreyBmpFile(fd, *finished.picture); }),
                          expected8);
                // The encoder's 24-bit bitmap.
                ASSERT_TRUE(SaveWithEncoder(*reference, tmp.path() / "reference24.bmp", encoder));
                const auto expected24 = ReadAll(tmp.path() / "reference24.bmp");
                EXPECT_EQ(Written(tmp.path() / "chain24.bmp",
                                  [&](int fd) { return WriteEncoderBmpFile(fd, finished); }),
                          expected24);
                ASSERT_TRUE(SaveWithEncoder(finished, tmp.path() / "saved24.bmp", encoder));
                EXPECT_EQ(ReadAll(tmp.path() / "saved24.bmp"), expected24);
                // The whole picture for previews.
                const PicturePtr composed = finished.Composed();
                ASSERT_TRUE(composed);
                EXPECT_EQ(composed->Image().convertToFormat(QImage::Format_RGB32),
                          reference->Image().convertToFormat(QImage::Format_RGB32));
            }
}

// A picture that is no longer grey (a caller painted on it) goes through the 24-bit
// operations and keeps its colours.
TEST(FinishingChain, ColourPicturesTakeThe24BitOperations) {
    PicturePtr colour = CreateBitmap(90, 70, PixelFormat::Rgb24);
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 90; ++x) {
            std::uint8_t* p = colour->Row(y) + 3 * x;
            p[0] = static_cast<std::uint8_t>(x * 2);
            p[1] = static_cast<std::uint8_t>(y * 3);
            p[2] = static_cast<std::uint8_t>(x + y);
        }
    const DisplaySettings display{80, 5, 10, 63, 3};
    PicturePtr expected = ClonePicture(*colour);
    expected = ApplyGamma(expected.get(), 80);
    expected = ApplyLuminosityContrast(expected.get(), 5, 10);
    expected = GaussianSharpen(expected.get(), 63, 3);
    expected = StampText(expected.get());
    PicturePtr picture = ClonePicture(*colour);
    ApplyDisplaySettings(picture, display);
    const FinishedPicture finished = StampProductText(std::move(picture));
    EXPECT_FALSE(finished.HasBand());
    EXPECT_EQ(finished.picture->Image(), expected->Image());
}

// The conversion leaves the samples as they are and gives ConvertTo8Bit's levels.
TEST(FinishingChain, ConversionOnlyReadsTheSamples) {
    const auto samples = Samples(40, 30, 7);
    const PicturePtr picture = ConvertForDisplay(samples.data(), 40, 30, false);
    auto copy = samples;
    const std::uint8_t* grey = ConvertTo8Bit(copy.data(), 40, 30, false);
    EXPECT_EQ(samples, Samples(40, 30, 7));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->Format(), PixelFormat::Grey8);
    EXPECT_FLOAT_EQ(picture->HorizontalResolution(), 1270.0f);
    for (int y = 0; y < 30; ++y) EXPECT_EQ(std::memcmp(picture->Row(29 - y), grey + y * 40, 40), 0) << y;
    EXPECT_FALSE(ConvertForDisplay(samples.data(), 0, 30, false));
    EXPECT_FALSE(ConvertForDisplay(nullptr, 40, 30, false));
}

// The row conversions between the grey and the 24-bit forms, for every count around
// their blocks of pixels.
TEST(FinishingChain, RowConversionsEqualThePixelByPixelForms) {
    std::mt19937 random(3);
    for (int count = 0; count <= 70; ++count) {
        std::vector<std::uint8_t> rgb(3 * static_cast<std::size_t>(count) + 1, 0xEE);
        for (auto& b : rgb) b = static_cast<std::uint8_t>(random());
        std::vector<std::uint8_t> blue(static_cast<std::size_t>(count) + 1, 0xEE);
        BlueBytes(rgb.data(), count, blue.data());
        for (int x = 0; x < count; ++x) ASSERT_EQ(blue[x], rgb[3 * x]) << count << " at " << x;
        EXPECT_EQ(blue[count], 0xEE) << "nothing written past the row";

        std::vector<std::uint8_t> expanded(3 * static_cast<std::size_t>(count) + 1, 0xEE);
        GreyToRgb24(blue.data(), count, expanded.data());
        for (int x = 0; x < count; ++x)
            for (int c = 0; c < 3; ++c) ASSERT_EQ(expanded[3 * x + c], blue[x]) << count << " at " << x;
        EXPECT_EQ(expanded[3 * count], 0xEE) << "nothing written past the row";
    }
}

} // namespace
} // namespace orvane
