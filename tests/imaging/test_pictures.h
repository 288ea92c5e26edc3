/*
 * Makes small 24-bit pictures from a function of the coordinates or from a seeded generator, and
 * reads pixels back for comparison. The makers all go through MakeRgb, so they share its byte
 * order of blue, green, red. PixelBytes returns a whole picture and PixelAt a single pixel.
 */
#pragma once
// Small pictures for the imaging tests.
#include "imaging/picture.h"

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace orvane::test {

// A 24-bit picture whose pixel (x, y) is colour(x, y) = {blue, green, red}.
inline PicturePtr MakeRgb(int width, int height, const std::function<std::array<int, 3>(int, int)>& colour) {
    PicturePtr picture = CreateBitmap(width, height, PixelFormat::Rgb24);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = picture->Row(y);
        for (int x = 0; x < width; ++x) {
            const auto c = colour(x, y);
            // The cast keeps the low eight bits, so a value outside 0 to 255 wraps: 300 is stored
            // as 44.
            row[3 * x] = static_cast<std::uint8_t>(c[0]);
            row[3 * x + 1] = static_cast<std::uint8_t>(c[1]);
            row[3 * x + 2] = static_cast<std::uint8_t>(c[2]);
        }
    }
    return picture;
}

inline PicturePtr MakeGrey(int width, int height, const std::function<int(int, int)>& grey) {
    return MakeRgb(width, height, [&](int x, int y) {
        const int g = grey(x, y);
        return std::array<int, 3>{g, g, g};
    });
}

inline PicturePtr RandomRgb(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    return MakeRgb(width, height, [&](int, int) {
        // Elements in braces are evaluated from left to right, so a seed always gives the same
        // blue, green and red.
        return std::array<int, 3>{static_cast<int>(random() % 256), static_cast<int>(random() % 256),
                                  static_cast<int>(random() % 256)};
    });
}

inline PicturePtr RandomGrey(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    return MakeGrey(width, height, [&](int, int) { return static_cast<int>(random() % 256); });
}

// Pixel bytes without row padding.
inline std::vector<std::uint8_t> PixelBytes(const Picture& picture) {
    const int bytesPerPixel = picture.Image().depth() / 8;
    std::vector<std::uint8_t> bytes;
    for (int y = 0; y < picture.Height(); ++y) {
        const std::uint8_t* row = picture.Row(y);
        // QImage pads rows to a multiple of four bytes, such as 15 to 16 for five 24-bit pixels;
        // copying the padding would compare undefined bytes.
        bytes.insert(bytes.end(), row, row + static_cast<std::size_t>(picture.Width()) * bytesPerPixel);
    }
    return bytes;
}

inline std::array<int, 3> PixelAt(const Picture& picture, int x, int y) {
    // Holds only for 24-bit pictures and does not check x or y.
    const std::uint8_t* p = picture.Row(y) + 3 * x;
    return {p[0], p[1], p[2]};
}

} // namespace orvane::test
