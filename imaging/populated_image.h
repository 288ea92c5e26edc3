#pragma once
// A QImage whose rows live in a PageBuffer (page_buffer.h).
#include <QImage>

namespace orvane {

// An image of that size and format over a PageBuffer, which it owns (rows 4-byte
// aligned, as QImage's own; the bytes after the last pixel of a row are zero); a null
// image when the memory cannot be had.
QImage PopulatedImage(int width, int height, QImage::Format format);

} // namespace orvane
