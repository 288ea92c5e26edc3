/*
 * Lays out the header and palette block of an 8-bit grey bitmap byte by byte, independent of
 * struct padding and host byte order, and separately turns a bottom-up grey buffer into a picture.
 * The two share only the resolution constant.
 */
#include "imaging/grey_dib.h"

#include "imaging/little_endian.h"

#include <cstring>

namespace orvane {

GreyDib8 MakeGreyDib8(std::int32_t width, std::int32_t height, std::uint32_t importantColours) {
    GreyDib8 dib;
    std::uint8_t* p = dib.bytes.data();
    PutU32(p + 0, 40);
    PutI32(p + 4, width);
    PutI32(p + 8, height);
    PutU16(p + 12, 1);
    PutU16(p + 14, 8);
    PutU32(p + 16, 0);
    PutU32(p + 20, 0);
    PutI32(p + 24, GreyDib8::kPixelsPerMetre);
    PutI32(p + 28, GreyDib8::kPixelsPerMetre);
    PutU32(p + 32, 256);
    PutU32(p + 36, importantColours);
    for (int i = 0; i < 256; ++i) {
        // Entries take four bytes each after the 40-byte header; entry 255 fills bytes 1060 to
        // 1063, the end of the block.
        std::uint8_t* entry = p + 40 + 4 * i;
        entry[0] = entry[1] = entry[2] = static_cast<std::uint8_t>(i);
        entry[3] = 0;
    }
    return dib;
}

PicturePtr MakeGreyBitmap(const std::uint8_t* buffer, int width, int height) {
    if (buffer == nullptr || width <= 0 || height <= 0) return nullptr;
    QImage image(width, height, QImage::Format_Grayscale8);
    if (image.isNull()) return nullptr;
    for (int y = 0; y < height; ++y) {
        // With height 3, picture row 0 reads buffer row 2. Rows are copied singly because QImage
        // may pad its scan lines.
        const std::uint8_t* row = buffer + static_cast<std::size_t>(height - 1 - y) * width;
        std::memcpy(image.scanLine(y), row, static_cast<std::size_t>(width));
    }
    auto picture = std::make_unique<Picture>(std::move(image));
    constexpr float dpi = static_cast<float>(GreyDib8::kPixelsPerMetre * 0.0254);
    picture->SetResolution(dpi, dpi);
    return picture;
}

} // namespace orvane
