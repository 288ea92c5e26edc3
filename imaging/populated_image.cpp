/*
 * Wraps freshly allocated pixel memory in a QImage whose cleanup function deletes the buffer, so
 * the memory lasts as long as the last image sharing it.
 */
#include "imaging/populated_image.h"

#include "imaging/page_buffer.h"

#include <cstring>
#include <new>

namespace orvane {

QImage PopulatedImage(int width, int height, QImage::Format format) {
    if (width <= 0 || height <= 0) return {};
    const int depth = QImage(1, 1, format).depth();
    const qsizetype rowBytes = (static_cast<qsizetype>(width) * depth + 7) / 8;
    // Rounds each row up to whole 32-bit words: 5 pixels of 24 bits take 15 bytes, the stride is
    // 16, and one byte is left to zero.
    const qsizetype stride = ((static_cast<qsizetype>(width) * depth + 31) / 32) * 4;
    PageBuffer* buffer = nullptr;
    try {
        buffer = new PageBuffer(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height));
    } catch (const std::bad_alloc&) {
        return {};
    }
    auto* bytes = static_cast<uchar*>(buffer->Data());
    if (stride > rowBytes) {
        for (int y = 0; y < height; ++y)
            std::memset(bytes + y * stride + rowBytes, 0, static_cast<std::size_t>(stride - rowBytes));
    }
    return QImage(
        bytes, width, height, stride, format, [](void* owned) { delete static_cast<PageBuffer*>(owned); },
        buffer);
}

} // namespace orvane
