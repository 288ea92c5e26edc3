#include "imaging/skin_region.h"

#include <QImage>

#include <algorithm>

namespace orvane {

namespace {

bool Opaque(QRgb pixel) {
    return qAlpha(pixel) >= kOpaqueAlpha;
}

// The rows are scanned from both ends: the leftmost pixel of the row's first run
// and the rightmost pixel of its last run span every run of the row, so their
// extent is the row's share of the union.
QRect OpaqueBox(const QImage& image) {
    const int width = image.width();
    int left = width;
    int right = 0; // exclusive
    int top = -1;
    int bottom = 0; // exclusive
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        const QRgb* end = row + width;
        const QRgb* first = std::find_if(row, end, Opaque);
        if (first == end) continue;
        const QRgb* last =
            std::find_if(std::make_reverse_iterator(end), std::make_reverse_iterator(first + 1), Opaque)
                .base();
        // `last` is one past the rightmost opaque pixel (at least first + 1).
        left = std::min(left, static_cast<int>(first - row));
        right = std::max(right, static_cast<int>(last - row));
        if (top < 0) top = y;
        bottom = y + 1;
    }
    if (top < 0) return {};
    return QRect(left, top, right - left, bottom - top);
}

} // namespace

QRect RegionFromAlpha(const SkinLayer& layer) {
    if (layer.IsEmpty()) return {};
    const QImage& image = layer.Image();
    // Premultiplication does not change alpha; every other format is read as ARGB.
    if (image.format() == QImage::Format_ARGB32 || image.format() == QImage::Format_ARGB32_Premultiplied)
        return OpaqueBox(image);
    const QImage converted = image.convertToFormat(QImage::Format_ARGB32);
    if (converted.isNull()) return {};
    return OpaqueBox(converted);
}

QRect RegionFromAlpha(const SkinLayer* layer) {
    return layer ? RegionFromAlpha(*layer) : QRect();
}

} // namespace orvane
