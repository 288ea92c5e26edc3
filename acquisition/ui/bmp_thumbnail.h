#pragma once
// Thumbnails straight from the bytes of an 8-bit grey bitmap file: the pixel rows are
// reduced while they are read, without a decoded picture of the full size.
#include <QImage>
#include <QSize>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace orvane {

// The file's picture as ScaleToFit(decoded picture, bound) gives it, for an
// uncompressed 8-bit bitmap (BITMAPINFOHEADER or later, rows bottom-up or top-down)
// whose palette is the grey ramp (entry v is grey v). None for any other file (the caller decodes it the
// general way); an empty picture when bound is empty.
std::optional<QImage> GreyBmpThumbnail(const std::uint8_t* file, std::size_t size, QSize bound);

} // namespace orvane
