/*
 * Checks the headers and palette of a bitmap held in memory, then hands its pixel rows to
 * AverageGreyRows through a callback that points into the caller's buffer. The bounds checks all
 * come before the first pixel is read, so the callback itself needs none.
 */
#include "ui/bmp_thumbnail.h"

#include "ui/multi_image.h"

#include <cstring>

namespace orvane {

namespace {

template <typename T> T Read(const std::uint8_t* p) {
    // Copying avoids a misaligned access: the pixel offset, for one, starts at byte 10. The value
    // is taken in the machine's own byte order.
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::uint32_t kInfoHeaderBytes = 40;

} // namespace

std::optional<QImage> GreyBmpThumbnail(const std::uint8_t* file, std::size_t size, QSize bound) {
    if (file == nullptr || size < kFileHeaderBytes + kInfoHeaderBytes || file[0] != 'B' || file[1] != 'M')
        return std::nullopt;
    const std::uint32_t pixelOffset = Read<std::uint32_t>(file + 10);
    const std::uint8_t* info = file + kFileHeaderBytes;
    const std::uint32_t infoBytes = Read<std::uint32_t>(info);
    const std::int32_t width = Read<std::int32_t>(info + 4);
    const std::int32_t signedHeight = Read<std::int32_t>(info + 8);
    const std::uint16_t planes = Read<std::uint16_t>(info + 12);
    const std::uint16_t bits = Read<std::uint16_t>(info + 14);
    const std::uint32_t compression = Read<std::uint32_t>(info + 16);
    const std::uint32_t used = Read<std::uint32_t>(info + 32);
    // INT32_MIN is refused because its negation, needed for a top-down height, would overflow.
    if (infoBytes < kInfoHeaderBytes || infoBytes > 1024 || planes != 1 || bits != 8 || compression != 0 ||
        width <= 0 || signedHeight == 0 || signedHeight == INT32_MIN || used > 256)
        return std::nullopt;
    const bool bottomUp = signedHeight > 0;
    const int height = bottomUp ? signedHeight : -signedHeight;
    if (width > 32768 || height > 32768) return std::nullopt;
    // The palette (blue, green, red, reserved) right after the header: the grey ramp,
    // entry v grey v, as the general way keeps a picture grey only with that palette.
    const int colours = used == 0 ? 256 : int(used);
    const std::size_t paletteAt = kFileHeaderBytes + infoBytes;
    if (paletteAt + std::size_t(colours) * 4 > size) return std::nullopt;
    for (int v = 0; v < colours; ++v) {
        const std::uint8_t* entry = file + paletteAt + std::size_t(v) * 4;
        if (entry[0] != v || entry[1] != v || entry[2] != v) return std::nullopt;
    }
    // Rows are padded to a multiple of four bytes: a width of 5 takes 8, a width of 8 stays 8.
    const std::size_t stride = (std::size_t(width) + 3) & ~std::size_t(3);
    // The offset is compared with the size before the subtraction, which would otherwise wrap
    // round. Dividing by the stride counts the whole rows available.
    if (pixelOffset < paletteAt || pixelOffset > size || (size - pixelOffset) / stride < std::size_t(height))
        return std::nullopt;
    if (bound.isEmpty()) return QImage();
    const QSize full(width, height);
    const QRect fit = FitBitmap(full, QRect(QPoint(0, 0), bound));
    // A picture that already fits keeps its own size.
    const bool smaller = fit.width() < width || fit.height() < height;
    const std::uint8_t* pixels = file + pixelOffset;
    const GreyRows rows{width, height, [&](int y) {
                            // In a bottom-up file of 100 rows, picture row 0 is file row 99.
                            const int fileRow = bottomUp ? height - 1 - y : y;
                            return pixels + std::size_t(fileRow) * stride;
                        }};
    return AverageGreyRows(rows, nullptr, smaller ? fit.size() : full);
}

} // namespace orvane
