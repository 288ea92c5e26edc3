// Thumbnails reduced straight from the bytes of 8-bit grey bitmaps: the same pictures
// as the general way (the whole picture decoded, then ScaleToFit), and the general way
// left to every other file.
#include "ui/bmp_thumbnail.h"
#include "ui/multi_image.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace orvane {
namespace {

// The tests fill this by position, so the order of the fields matters: {3, 3, false, 2} is a
// bottom-up 3 x 3 picture with two palette entries.
struct BmpShape {
    int width;
    int height;
    bool topDown = false;
    int colours = 256;     // palette entries (biClrUsed 0 when 256)
    bool reversed = false; // palette entry v holds the grey 255 - v
    int bits = 8;
};

// Writes the lowest byte first, as bitmap headers store numbers, whatever the byte order of the
// machine: the value 40 in 4 bytes becomes 40, 0, 0, 0. The caller must leave room for `bytes`
// bytes from `at` on.
void Put(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

// A bitmap file of random pixels (values below the palette's size).
std::vector<std::uint8_t> MakeBmp(const BmpShape& s, unsigned seed) {
    // Rows are padded to a multiple of four bytes: 1001 grey pixels take 1004 bytes, 20 pixels of
    // 24 bits take exactly 60.
    const std::size_t stride = (std::size_t(s.width) * std::size_t(s.bits / 8) + 3) & ~std::size_t(3);
    const std::size_t paletteBytes = s.bits == 8 ? std::size_t(s.colours) * 4 : 0;
    // The file header has 14 bytes and the info header 40, so the palette starts at 54. With 256
    // entries of 4 bytes the pixels start at 54 + 1024 = 1078.
    const std::size_t offset = 14 + 40 + paletteBytes;
    std::vector<std::uint8_t> b(offset + stride * std::size_t(s.height), 0);
    b[0] = 'B';
    b[1] = 'M';
    Put(b, 2, std::uint32_t(b.size()), 4);
    Put(b, 10, std::uint32_t(offset), 4);
    Put(b, 14, 40, 4);
    Put(b, 18, std::uint32_t(s.width), 4);
    // A negative height marks rows stored from the top down; the cast keeps its two's complement
    // bits.
    Put(b, 22, std::uint32_t(s.topDown ? -s.height : s.height), 4);
    Put(b, 26, 1, 2);
    Put(b, 28, std::uint32_t(s.bits), 2);
    Put(b, 46, s.colours == 256 ? 0 : std::uint32_t(s.colours), 4);
    for (int v = 0; v < s.colours && s.bits == 8; ++v) {
        const std::uint8_t grey = std::uint8_t(s.reversed ? 255 - v : v);
        for (int c = 0; c < 3; ++c) b[54 + std::size_t(v) * 4 + std::size_t(c)] = grey;
    }
    // Seeded, so a failing shape fails with the same pixels on the next run. The remainder below
    // keeps each index inside a short palette.
    std::mt19937 random(seed);
    for (int y = 0; y < s.height; ++y)
        for (std::size_t x = 0; x < std::size_t(s.width) * std::size_t(s.bits / 8); ++x)
            b[offset + std::size_t(y) * stride + x] = std::uint8_t(random() % std::uint32_t(s.colours));
    return b;
}

// The reference result. It uses EXPECT because a fatal ASSERT cannot be used in a function that
// returns a value.
QImage TheGeneralWay(const std::vector<std::uint8_t>& file, QSize bound) {
    QImage decoded;
    EXPECT_TRUE(decoded.loadFromData(file.data(), int(file.size()), "BMP"));
    return ScaleToFit(decoded, bound);
}

TEST(GreyBmpThumbnail, EqualsDecodingThenScaling) {
    // Besides ordinary sizes there are single rows and columns, widths that need row padding (97
    // is stored as 100), rows from the top down, and palettes of 2 and 17 entries.
    const BmpShape shapes[] = {
        {1000, 1500},     {1001, 1499, true}, {1, 40},    {40, 1},
        {3, 3, false, 2}, {97, 61, true, 17}, {255, 255}, {64, 1},
    };
    // The bounds go from a single pixel to one larger than the shapes, where there is nothing to
    // reduce, and include both wide and tall ones.
    const QSize bounds[] = {{120, 90}, {93, 140}, {1, 1}, {5000, 5000}, {7, 300}};
    unsigned seed = 1;
    for (const BmpShape& shape : shapes) {
        const auto file = MakeBmp(shape, seed++);
        for (QSize bound : bounds) {
            const std::optional<QImage> fast = GreyBmpThumbnail(file.data(), file.size(), bound);
            ASSERT_TRUE(fast.has_value()) << shape.width << "x" << shape.height;
            const QImage expected = TheGeneralWay(file, bound);
            // Size and format have to agree before the rows are compared, since memcmp reads the
            // expected width from both pictures. Only that many bytes count; the padding after
            // them is not part of the picture.
            ASSERT_EQ(fast->size(), expected.size()) << shape.width << "x" << shape.height;
            ASSERT_EQ(fast->format(), expected.format())
                << shape.width << "x" << shape.height << " in " << bound.width();
            for (int y = 0; y < expected.height(); ++y)
                ASSERT_EQ(std::memcmp(fast->constScanLine(y), expected.constScanLine(y),
                                      std::size_t(expected.width())),
                          0)
                    << shape.width << "x" << shape.height << " in " << bound.width() << "x" << bound.height()
                    << " row " << y;
        }
    }
}

TEST(GreyBmpThumbnail, OtherFilesAreLeftToTheGeneralWay) {
    auto colour = MakeBmp({20, 10}, 3);
    colour[54 + 5 * 4] = 9; // palette entry 5 is no longer grey (and the reversed ramp below
                            // is grey, but not the ramp)
    auto truncated = MakeBmp({20, 10}, 4);
    // With 20 pixels a row there is no padding, so the byte cut off is a real pixel and not
    // filler.
    truncated.resize(truncated.size() - 1);
    auto compressed = MakeBmp({20, 10}, 5);
    compressed[30] = 1; // run-length coded
    const std::vector<std::vector<std::uint8_t>> files = {colour,
                                                          truncated,
                                                          compressed,
                                                          MakeBmp({300, 200, false, 256, true}, 7),
                                                          MakeBmp({20, 10, false, 256, false, 24}, 6),
                                                          {'B', 'M', 0, 0},
                                                          {}};
    for (const auto& file : files)
        EXPECT_FALSE(GreyBmpThumbnail(file.data(), file.size(), QSize(10, 10)).has_value()) << file.size();
}

} // namespace
} // namespace orvane
