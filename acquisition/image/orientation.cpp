#include "image/orientation.h"

#include "image/raw_image.h"

#include <algorithm>
#include <cstring>

namespace orvane {

namespace {

constexpr int kBlock = 32;

// out[(x) * height + (y)] style quarter turns, by blocks for the caches.
template <bool Reverse> void Transpose(const std::uint16_t* in, int width, int height, std::uint16_t* out) {
    // Without Reverse: new[x][y] = old[y][x] (new row length = height).
    // With Reverse: new[W-1-x][H-1-y] = old[y][x].
    const std::size_t h = std::size_t(height);
    for (int by = 0; by < height; by += kBlock) {
        const int ey = std::min(by + kBlock, height);
        for (int bx = 0; bx < width; bx += kBlock) {
            const int ex = std::min(bx + kBlock, width);
            for (int y = by; y < ey; ++y) {
                const std::uint16_t* row = in + std::size_t(y) * std::size_t(width);
                for (int x = bx; x < ex; ++x) {
                    if constexpr (Reverse)
                        out[std::size_t(width - 1 - x) * h + std::size_t(height - 1 - y)] = row[x];
                    else
                        out[std::size_t(x) * h + std::size_t(y)] = row[x];
                }
            }
        }
    }
}

} // namespace

void Orient(std::span<const std::uint16_t> pixels, int width, int height, int orientation,
            std::span<std::uint16_t> out, int& newWidth, int& newHeight) {
    newWidth = width;
    newHeight = height;
    const std::size_t n = std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0));
    if (pixels.size() < n || out.size() < n) return;
    const std::size_t w = std::size_t(width);
    switch (orientation) {
    case 0:
        for (int r = 0; r < height; ++r)
            std::memcpy(out.data() + std::size_t(r) * w, pixels.data() + std::size_t(height - 1 - r) * w,
                        w * 2);
        break;
    case 1:
        Transpose<true>(pixels.data(), width, height, out.data());
        newWidth = height;
        newHeight = width;
        break;
    case 2:
        for (int r = 0; r < height; ++r)
            std::reverse_copy(pixels.data() + std::size_t(r) * w, pixels.data() + std::size_t(r + 1) * w,
                              out.data() + std::size_t(r) * w);
        break;
    case 3:
        Transpose<false>(pixels.data(), width, height, out.data());
        newWidth = height;
        newHeight = width;
        break;
    default:
        std::copy(pixels.begin(), pixels.begin() + std::ptrdiff_t(n), out.begin());
        break;
    }
}

void OrientImage(RawImage& image, int orientation) {
    const int width = image.Width();
    const int height = image.Height();
    std::uint16_t* p = image.Pixels();
    const std::size_t w = std::size_t(width);
    switch (orientation) {
    case 0:
        for (int r = 0; r < height / 2; ++r)
            std::swap_ranges(p + std::size_t(r) * w, p + std::size_t(r + 1) * w,
                             p + std::size_t(height - 1 - r) * w);
        break;
    case 2:
        for (int r = 0; r < height; ++r) std::reverse(p + std::size_t(r) * w, p + std::size_t(r + 1) * w);
        break;
    case 1:
    case 3: {
        std::vector<std::uint16_t> turned(image.PixelCount());
        int nw = width, nh = height;
        Orient(image.PixelSpan(), width, height, orientation, turned, nw, nh);
        std::copy(turned.begin(), turned.end(), p);
        image.SetSize(nw, nh);
        break;
    }
    default:
        break;
    }
}

} // namespace orvane
