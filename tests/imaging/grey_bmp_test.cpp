#include "imaging/file_error.h"
#include "imaging/grey_bmp.h"
#include "imaging/grey_dib.h"
#include "test_pictures.h"

#include <QImageReader>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace orvane {
namespace {

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Le32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Le16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

class GreyBmpTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ =
            std::filesystem::temp_directory_path() /
            ("orvane-bmp-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::filesystem::path folder_;
};

TEST_F(GreyBmpTest, WritesTheExactBytes) {
    // 5 x 3: rows of 5 bytes plus 3 padding bytes. Blue byte = 10 y + x; green and
    // red differ so that only blue can be what is written.
    PicturePtr picture = test::MakeRgb(5, 3, [](int x, int y) {
        return std::array<int, 3>{10 * y + x, 200, 100 + x};
    });
    picture->SetResolution(1270, 1270);
    std::vector<std::uint8_t> expected = {'B', 'M'};
    Le32(expected, (5 + 3) * 3 + 1078);
    Le16(expected, 0);
    Le16(expected, 0);
    Le32(expected, 1078);
    Le32(expected, 40);
    Le32(expected, 5);
    Le32(expected, 3);
    Le16(expected, 1);
    Le16(expected, 8);
    Le32(expected, 0);
    Le32(expected, 0);
    Le32(expected, 50000);
    Le32(expected, 50000);
    Le32(expected, 256);
    Le32(expected, 256);
    for (int i = 0; i < 256; ++i) {
        for (int c = 0; c < 3; ++c) expected.push_back(static_cast<std::uint8_t>(i));
        expected.push_back(0);
    }
    for (int y = 2; y >= 0; --y) {
        for (int x = 0; x < 5; ++x) expected.push_back(static_cast<std::uint8_t>(10 * y + x));
        for (int p = 0; p < 3; ++p) expected.push_back(0);
    }
    ASSERT_EQ(expected.size(), 1102u);

    const auto path = folder_ / "LastBmpKVR2_001.bmp";
    ASSERT_TRUE(WriteGreyBmp(*picture, path));
    EXPECT_EQ(ReadFile(path), expected);
    // A grey picture of the same content gives the same file.
    std::vector<std::uint8_t> buffer;
    for (int row = 0; row < 3; ++row)
        for (int x = 0; x < 5; ++x) buffer.push_back(static_cast<std::uint8_t>(10 * (2 - row) + x));
    PicturePtr grey = MakeGreyBitmap(buffer.data(), 5, 3);
    EXPECT_EQ(EncodeGreyBmp(*grey), expected);
    // Nothing but the file is left in the folder.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(folder_), std::filesystem::directory_iterator()),
        1);
}

TEST_F(GreyBmpTest, PaddingAndResolutionForEachWidth) {
    struct Case {
        int width;
        float dpi;
        std::uint32_t padding;
        std::int32_t pixelsPerMetre;
    };
    const Case cases[] = {{1, 1270, 3, 50000}, {2, 96, 2, 3779},      {3, 72, 1, 2834},
                          {4, 1270, 0, 50000}, {1300, 300, 0, 11811}, {1697, 0, 3, 0}};
    for (const auto& c : cases) {
        PicturePtr picture = test::RandomGrey(c.width, 7, 2);
        picture->SetResolution(c.dpi, c.dpi);
        const auto bytes = EncodeGreyBmp(*picture);
        const std::size_t rowBytes = c.width + c.padding;
        ASSERT_EQ(bytes.size(), rowBytes * 7 + 1078) << c.width;
        EXPECT_EQ(bytes[2] | bytes[3] << 8 | bytes[4] << 16, static_cast<int>(bytes.size()));
        std::int32_t ppm;
        std::memcpy(&ppm, bytes.data() + 38, 4);
        EXPECT_EQ(ppm, c.pixelsPerMetre) << c.dpi;
        std::memcpy(&ppm, bytes.data() + 42, 4);
        EXPECT_EQ(ppm, c.pixelsPerMetre) << c.dpi;
        // The first row in the file is the bottom row; padding bytes are zero.
        for (int x = 0; x < c.width; ++x) ASSERT_EQ(bytes[1078 + x], test::PixelAt(*picture, x, 6)[0]);
        for (std::uint32_t p = 0; p < c.padding; ++p) EXPECT_EQ(bytes[1078 + c.width + p], 0);
        // The platform's decoder reads the file back.
        const auto path = folder_ / ("w" + std::to_string(c.width) + ".bmp");
        ASSERT_TRUE(WriteGreyBmp(*picture, path));
        QImage back(QString::fromStdString(path.string()));
        ASSERT_FALSE(back.isNull());
        EXPECT_EQ(back.pixelColor(c.width - 1, 0).blue(), test::PixelAt(*picture, c.width - 1, 0)[0]);
    }
}

TEST_F(GreyBmpTest, ReplacesAnExistingFile) {
    const auto path = folder_ / "out.bmp";
    std::ofstream(path) << "old content that is longer than nothing";
    PicturePtr picture = test::RandomGrey(8, 2, 1);
    ASSERT_TRUE(WriteGreyBmp(*picture, path));
    EXPECT_EQ(ReadFile(path), EncodeGreyBmp(*picture));
}

TEST_F(GreyBmpTest, FileThatCannotBeCreatedRaisesTheFileError) {
    PicturePtr picture = test::RandomGrey(8, 2, 1);
    const auto path = folder_ / "missing-folder" / "out.bmp";
    try {
        WriteGreyBmp(*picture, path);
        FAIL() << "no file error";
    } catch (const FileError& error) {
        EXPECT_EQ(error.FileName(), path.string());
        EXPECT_EQ(error.GetCause(), FileError::Cause::Create);
        EXPECT_NE(std::string(error.what()).find(path.string()), std::string::npos);
    }
    // A folder in the way.
    std::filesystem::create_directory(folder_ / "taken.bmp");
    EXPECT_THROW(WriteGreyBmp(*picture, folder_ / "taken.bmp"), FileError);
    EXPECT_TRUE(std::filesystem::is_directory(folder_ / "taken.bmp"));
}

TEST_F(GreyBmpTest, EmptyPictureIsFalseAndWritesNothing) {
    Picture empty;
    EXPECT_FALSE(WriteGreyBmp(empty, folder_ / "empty.bmp"));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "empty.bmp"));
}

TEST_F(GreyBmpTest, EncoderFallbackWritesA24BitBitmap) {
    const auto encoder = BmpEncoder();
    ASSERT_TRUE(encoder);
    EXPECT_EQ(encoder->mimeType, "image/bmp");
    PicturePtr picture = test::RandomGrey(13, 5, 3);
    picture->SetResolution(1270, 1270);
    const auto path = folder_ / "fallback.bmp";
    ASSERT_TRUE(SaveWithEncoder(*picture, path, *encoder));
    const auto bytes = ReadFile(path);
    ASSERT_GT(bytes.size(), 30u);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[28], 24); // bits per pixel
    QImage back(QString::fromStdString(path.string()));
    ASSERT_EQ(back.width(), 13);
    EXPECT_EQ(back.pixelColor(12, 4).red(), test::PixelAt(*picture, 12, 4)[0]);
    EXPECT_EQ(back.dotsPerMeterX(), 50000);
    Picture empty;
    EXPECT_FALSE(SaveWithEncoder(empty, folder_ / "e.bmp", *encoder));
}

TEST(PixelsPerMetre, FromDotsPerInch) {
    const std::pair<float, std::int32_t> cases[] = {{1270.0f, 50000}, {96.0f, 3779}, {72.0f, 2834},
                                                    {0.0f, 0},        {-5.0f, 0},    {1e30f, INT32_MAX}};
    for (const auto& [dpi, expected] : cases) EXPECT_EQ(PixelsPerMetre(dpi), expected) << dpi;
}

} // namespace
} // namespace orvane
