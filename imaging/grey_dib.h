#pragma once
// The 8-bit grey picture as a bottom-up device-independent bitmap: the 1064 bytes
// of bitmap information header and grey colour table (GreyDib8), and the picture
// object made from a grey buffer.
#include "imaging/picture.h"

#include <array>
#include <cstdint>

namespace orvane {

struct GreyDib8 {
    static constexpr std::size_t kSize = 1064;
    static constexpr std::int32_t kPixelsPerMetre = 50000; // 20 micrometre pixels
    std::array<std::uint8_t, kSize> bytes{};
};

// Header size 40, width, height (positive: bottom-up), 1 plane, 8 bits, no
// compression, image size 0, 50000 pixels per metre both ways, 256 colours used,
// `importantColours`, then the entries blue = green = red = i, fourth byte 0.
GreyDib8 MakeGreyDib8(std::int32_t width, std::int32_t height, std::uint32_t importantColours = 0);

// The picture of an 8-bit grey buffer of width x height bytes, row after row
// without padding, buffer row 0 being the bottom row. The picture holds its own
// rows (top row first), so the buffer may be released after the call. Its
// resolution is that of GreyDib8 (1270 dots per inch). None for a size of 0 or
// below, no buffer, or when memory runs out.
PicturePtr MakeGreyBitmap(const std::uint8_t* buffer, int width, int height);

} // namespace orvane
