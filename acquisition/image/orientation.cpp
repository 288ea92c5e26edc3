/*
 * Brings 16-bit pixels into the chosen orientation, either from one buffer into another or inside
 * an image record. Flipping and mirroring keep the size, so a record is changed in place. The two
 * transposing cases swap the sides, so a record's pixels go through a scratch buffer and are
 * copied back before its header gets the new size.
 */
#include "image/orientation.h"

#include "image/raw_image.h"
#include "imaging/sample_turns.h"

#include <algorithm>
#include <vector>

namespace orvane {

void Orient(std::span<const std::uint16_t> pixels, int width, int height, Orientation orientation,
            std::span<std::uint16_t> out, int& newWidth, int& newHeight) {
    newWidth = width;
    newHeight = height;
    const std::size_t n = std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0));
    // If either buffer holds fewer than width x height pixels, nothing is written and the reported
    // size stays the old one.
    if (pixels.size() < n || out.size() < n) return;
    switch (orientation) {
    case Orientation::Left:
    case Orientation::Right:
        TurnSamples(pixels.data(), width, height,
                    orientation == Orientation::Left ? SampleTurn::AntiTranspose : SampleTurn::Transpose,
                    out.data());
        newWidth = height;
        newHeight = width;
        break;
    case Orientation::Up:
    case Orientation::Down:
    case Orientation::None:
    case Orientation::NotChosen:
        std::copy(pixels.begin(), pixels.begin() + std::ptrdiff_t(n), out.begin());
        if (orientation == Orientation::Up) FlipRawRows(out, width, height);
        if (orientation == Orientation::Down) MirrorRawRows(out, width, height);
        break;
    }
}

void OrientImage(RawImage& image, Orientation orientation) {
    const int width = image.Width();
    const int height = image.Height();
    switch (orientation) {
    case Orientation::Up:
        FlipRawRows(image.PixelSpan(), width, height);
        break;
    case Orientation::Down:
        MirrorRawRows(image.PixelSpan(), width, height);
        break;
    case Orientation::Left:
    case Orientation::Right: {
        // The turned copy's storage is kept from one image to the next (a fresh one per
        // image would be faulted in page by page).
        thread_local std::vector<std::uint16_t> turned;
        // Must come before the call, since Orient writes nothing into a buffer that is too short.
        turned.resize(image.PixelCount());
        int nw = width, nh = height;
        Orient(image.PixelSpan(), width, height, orientation, turned, nw, nh);
        std::copy(turned.begin(), turned.end(), image.Pixels());
        // Swapping the sides keeps the pixel count (1000 x 1500 and 1500 x 1000 are both
        // 1,500,000), so the trailer is still found at the same place.
        image.SetSize(nw, nh);
        break;
    }
    case Orientation::None:
    case Orientation::NotChosen:
        break;
    }
}

} // namespace orvane
