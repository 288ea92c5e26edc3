/*
 * Checks that RegionFromAlpha returns the bounding box of the pixels whose alpha is at least 128.
 * LayerFromRows draws small layers from text, which are compared with boxes worked out by hand,
 * while random layers are compared with a QRegion gathered run by run. The last tests cover other
 * pixel formats and the inputs that must give an empty box: no layer, an unloaded picture and a
 * fully transparent one.
 */
#include "imaging/skin_region.h"

#include <QRegion>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace orvane {
namespace {

// A layer drawn from rows of characters: '.' alpha 0, '-' alpha 127, '+' alpha 128,
// '#' alpha 255. The colour changes from pixel to pixel so that only alpha can count.
PicturePtr LayerFromRows(const std::vector<std::string>& rows) {
    // Needs at least one row, and no row shorter than the first, because the first row's length
    // sets the width used to index them all.
    const int height = static_cast<int>(rows.size());
    const int width = static_cast<int>(rows.front().size());
    PicturePtr layer = CreateBitmap(width, height, PixelFormat::Argb32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int alpha = 0;
            switch (rows[y][x]) {
            case '-':
                alpha = 127;
                break;
            case '+':
                alpha = 128;
                break;
            case '#':
                alpha = 255;
                break;
            // '.' ends here, as does a character with no case of its own, and keeps alpha 0.
            default:
                break;
            }
            layer->Image().setPixel(x, y, qRgba(x * 37 % 256, y * 91 % 256, (x + y) * 13 % 256, alpha));
        }
    }
    return layer;
}

TEST(RegionFromAlpha, BoxOfTheOpaqueRuns) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        QRect box; // x, y, width, height; empty for no region
    };
    // In "runs on separate rows" the runs cover x 1 to 2 on row 1 and x 4 to 6 on row 3. The box
    // is therefore x 1 to 6 and y 1 to 3, written as QRect(1, 1, 6, 3).
    const Case cases[] = {
        {"no opaque pixel", {"......", ".----.", "......"}, QRect()},
        {"single pixel", {".....", "...#.", ".....", "....."}, QRect(3, 1, 1, 1)},
        {"single pixel at the threshold", {"---", "-+-", "---"}, QRect(1, 1, 1, 1)},
        {"alpha 127 does not count", {"-------", "--##---", "-------"}, QRect(2, 1, 2, 1)},
        {"runs on separate rows",
         {"........", ".##.....", "........", "....###.", "........"},
         QRect(1, 1, 6, 3)},
        {"several runs on one row", {"#..+.-#.#", "........."}, QRect(0, 0, 9, 1)},
        {"run up to the row's end", {"......", "....##", "...##."}, QRect(3, 1, 3, 2)},
        {"staircase", {"#....", ".#...", "..#..", "...#."}, QRect(0, 0, 4, 4)},
        {"whole layer", {"####", "#++#", "####"}, QRect(0, 0, 4, 3)},
        {"hole in the middle", {"#####", "#...#", "#####"}, QRect(0, 0, 5, 3)},
        {"last row only", {"....", "....", ".#+."}, QRect(1, 2, 2, 1)},
        {"one column", {"..#", "..#", "..+", "..-"}, QRect(2, 0, 1, 3)},
    };
    for (const Case& c : cases) {
        const PicturePtr layer = LayerFromRows(c.rows);
        const QRect box = RegionFromAlpha(*layer);
        // The comparison is of coordinates, so an empty result has to equal the default QRect; an
        // empty rectangle placed elsewhere would fail.
        EXPECT_EQ(box, c.box) << c.name;
        EXPECT_EQ(box.isEmpty(), c.box.isEmpty()) << c.name;
    }
}

// The box is that of the union of one-pixel-high rectangles, one per run, built here
// as a region for random layers of varied density.
TEST(RegionFromAlpha, EqualsTheUnionOfTheRunRectangles) {
    // The fixed seed gives the same 60 layers on each run, so a failing round can be repeated.
    std::mt19937 random(20240611);
    for (int round = 0; round < 60; ++round) {
        const int width = 1 + static_cast<int>(random() % 40);
        const int height = 1 + static_cast<int>(random() % 30);
        // A pixel becomes opaque in density out of 400 draws, at most 5 in 400. At 0 no pixel
        // does, and the expected box is empty.
        const unsigned density = random() % 6; // 0: hardly any opaque pixel
        PicturePtr layer = CreateBitmap(width, height, PixelFormat::Argb32);
        QRegion runs;
        for (int y = 0; y < height; ++y) {
            int start = -1;
            // The loop takes one step past the last column, where opaque stays false, so that a
            // run touching the right edge is closed too.
            for (int x = 0; x <= width; ++x) {
                bool opaque = false;
                if (x < width) {
                    const int alpha = random() % 400 < density ? 128 + static_cast<int>(random() % 128)
                                                               : static_cast<int>(random() % 128);
                    layer->Image().setPixel(x, y, qRgba(200, 100, 50, alpha));
                    opaque = alpha >= 128;
                }
                if (opaque && start < 0) start = x;
                if (!opaque && start >= 0) {
                    // x is the first column after the run: start 3 and x 5 give a width of 2.
                    runs += QRect(start, y, x - start, 1);
                    start = -1;
                }
            }
        }
        EXPECT_EQ(RegionFromAlpha(*layer), runs.boundingRect()) << "round " << round;
    }
}

TEST(RegionFromAlpha, OtherFormatsAreReadAsArgb) {
    PicturePtr premultiplied = LayerFromRows({".....", ".+#..", "....."});
    // Premultiplying scales the colours but keeps alpha, so the '+' pixel still counts with 128.
    premultiplied->Image().convertTo(QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(RegionFromAlpha(*premultiplied), QRect(1, 1, 2, 1));

    QImage rgba(4, 3, QImage::Format_RGBA8888);
    // A QImage made from a size starts with undefined pixels, hence the fill before the one opaque
    // pixel is set.
    rgba.fill(Qt::transparent);
    rgba.setPixelColor(2, 1, QColor(10, 20, 30, 200));
    EXPECT_EQ(RegionFromAlpha(Picture(rgba)), QRect(2, 1, 1, 1));

    // Without an alpha channel every pixel is opaque.
    for (PixelFormat format : {PixelFormat::Rgb24, PixelFormat::Grey8}) {
        const PicturePtr opaque = CreateBitmap(7, 5, format);
        EXPECT_EQ(RegionFromAlpha(*opaque), QRect(0, 0, 7, 5));
    }
}

TEST(RegionFromAlpha, NoLayerGivesAnEmptyBox) {
    EXPECT_TRUE(RegionFromAlpha(Picture()).isEmpty());
    // The cast selects the overload that takes a pointer, which must accept null.
    EXPECT_TRUE(RegionFromAlpha(static_cast<const SkinLayer*>(nullptr)).isEmpty());
    const PicturePtr transparent = CreateBitmap(444, 120, PixelFormat::Argb32);
    EXPECT_TRUE(RegionFromAlpha(transparent.get()).isEmpty());
}

} // namespace
} // namespace orvane
