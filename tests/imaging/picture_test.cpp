#include "imaging/picture.h"
#include "test_pictures.h"

#include <QBuffer>

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(Picture, BlankBitmapsAndTheirRows) {
    for (const auto& [format, bytes] : {std::pair{PixelFormat::Rgb24, 3}, std::pair{PixelFormat::Argb32, 4},
                                        std::pair{PixelFormat::Grey8, 1}}) {
        PicturePtr picture = CreateBitmap(7, 3, format);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->Format(), format);
        EXPECT_GE(picture->Stride(), 7 * bytes);
        EXPECT_EQ(picture->Stride() % 4, 0);
        EXPECT_EQ(picture->Row(2)[7 * bytes - 1], 0);
        EXPECT_FLOAT_EQ(picture->HorizontalResolution(), 96.0f);
    }
    EXPECT_FALSE(CreateBitmap(0, 3, PixelFormat::Rgb24));
    EXPECT_FALSE(CreateBitmap(3, 0, PixelFormat::Rgb24));
    EXPECT_FALSE(CreateBitmap(-1, 3, PixelFormat::Grey8));
}

TEST(Picture, Rgb24RowsHoldBlueGreenRed) {
    PicturePtr picture = CreateBitmap(1, 1, PixelFormat::Rgb24);
    picture->Image().setPixelColor(0, 0, QColor(10, 20, 30)); // red, green, blue
    EXPECT_EQ(test::PixelAt(*picture, 0, 0), (std::array<int, 3>{30, 20, 10}));
}

TEST(MakeWorkingCopy, OneToOneCopiesOfEveryFormat) {
    PicturePtr rgb = test::RandomRgb(9, 4, 1);
    rgb->SetResolution(1270, 600);
    PicturePtr copy = MakeWorkingCopy(*rgb);
    ASSERT_TRUE(copy);
    EXPECT_EQ(test::PixelBytes(*copy), test::PixelBytes(*rgb));
    EXPECT_FLOAT_EQ(copy->VerticalResolution(), 600.0f);
    copy->Row(0)[0] ^= 0xFF;
    EXPECT_NE(test::PixelBytes(*copy), test::PixelBytes(*rgb)) << "a copy, not a view";

    // Alpha is composed over black.
    PicturePtr argb = CreateBitmap(2, 1, PixelFormat::Argb32);
    argb->Image().setPixelColor(0, 0, QColor(200, 100, 50, 255));
    argb->Image().setPixelColor(1, 0, QColor(200, 100, 50, 0));
    PicturePtr composed = MakeWorkingCopy(*argb);
    EXPECT_EQ(test::PixelAt(*composed, 0, 0), (std::array<int, 3>{50, 100, 200}));
    EXPECT_EQ(test::PixelAt(*composed, 1, 0), (std::array<int, 3>{0, 0, 0}));

    Picture empty;
    EXPECT_FALSE(MakeWorkingCopy(empty));
    EXPECT_FALSE(ClonePicture(empty));
}

TEST(DecodePicture, PngFromMemoryAndBadData) {
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(QColor(1, 2, 3, 4));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "PNG"));
    PicturePtr decoded =
        DecodePicture(std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->Width(), 3);
    const std::uint8_t junk[] = {1, 2, 3, 4, 5};
    EXPECT_FALSE(DecodePicture(std::span(junk)));
    EXPECT_FALSE(DecodePicture(std::span<const std::uint8_t>()));
    EXPECT_FALSE(DecodePicture(std::filesystem::path("/nonexistent/picture.png")));
}

TEST(RotateFlipPicture, QuarterTurnsAndMirrors) {
    PicturePtr picture = test::MakeGrey(3, 2, [](int x, int y) { return 10 * y + x; });
    picture->SetResolution(100, 200);
    PicturePtr turned = ClonePicture(*picture);
    RotateFlipPicture(*turned, RotateFlip::Rotate90FlipNone); // clockwise
    ASSERT_EQ(turned->Width(), 2);
    ASSERT_EQ(turned->Height(), 3);
    EXPECT_EQ(test::PixelAt(*turned, 0, 0)[0], 10);
    EXPECT_EQ(test::PixelAt(*turned, 1, 0)[0], 0);
    EXPECT_FLOAT_EQ(turned->HorizontalResolution(), 200.0f);
    RotateFlipPicture(*turned, RotateFlip::Rotate270FlipNone);
    EXPECT_EQ(test::PixelBytes(*turned), test::PixelBytes(*picture));
    PicturePtr mirrored = ClonePicture(*picture);
    RotateFlipPicture(*mirrored, RotateFlip::RotateNoneFlipX);
    EXPECT_EQ(test::PixelAt(*mirrored, 0, 0)[0], 2);
    RotateFlipPicture(*mirrored, RotateFlip::RotateNoneFlipY);
    EXPECT_EQ(test::PixelAt(*mirrored, 0, 0)[0], 12);
}

} // namespace
} // namespace orvane
