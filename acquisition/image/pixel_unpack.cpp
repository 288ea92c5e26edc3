/*
 * Unpacks 7-byte groups into four pixels and realigns the read position while lost bytes are still
 * to be accounted for. The constructor checks the buffer once; after that the position only lags
 * behind 7 x group, so reads stay inside it. ReadAll goes through NextGroup until the missing
 * count is 0, then unpacks the rest directly from wherever the position has ended up.
 */
#include "image/pixel_unpack.h"

#include <algorithm>
#include <stdexcept>

namespace orvane {

PackedReader::PackedReader(std::span<const std::uint8_t> packed, std::size_t pixelCount, int missingBytes,
                           LostByteReplacement replacement)
    : packed_(packed), groups_(pixelCount / 4), missing_(std::max(0, missingBytes)),
      missingAtStart_(std::max(0, missingBytes)), replacement_(replacement) {
    if (packed.size() < groups_ * 7) throw std::invalid_argument("packed buffer shorter than the image");
}

void PackedReader::NextGroup(std::uint16_t* out) {
    if (group_ >= groups_) {
        std::fill(out, out + 4, std::uint16_t{0});
        return;
    }
    std::uint16_t p[4];
    UnpackGroup(packed_.data() + pos_, p);
    if (missing_ > 0) {
        for (int j = 0; j < 4; ++j) {
            std::uint16_t v = p[j];
            // The count is tested again for each pixel because it can reach 0 inside a group;
            // later pixels are then kept as reread.
            if (missing_ > 0 && (v < kAlignedLow || v > kAlignedHigh)) {
                switch (replacement_) {
                case LostByteReplacement::PreviousPixel:
                    v = j == 0 ? previousPixel_ : p[j - 1];
                    break;
                case LostByteReplacement::PreviousGroupLast:
                    v = previousGroupLast_;
                    break;
                case LostByteReplacement::Zero:
                    v = 0;
                    break;
                }
                --missing_;
                if (firstReplaced_ < 0) firstReplaced_ = static_cast<long>(group_ * 4 + std::size_t(j));
                // With the position at 70 and pixel 1 out of range, pixels 2 and 3 are reread from
                // byte 69 and the next group starts at 76 instead of 77.
                if (pos_ > 0) {
                    --pos_;
                    std::uint16_t shifted[4];
                    UnpackGroup(packed_.data() + pos_, shifted);
                    for (int k = j + 1; k < 4; ++k) p[k] = shifted[k];
                }
                p[j] = v;
            }
        }
    }
    std::copy(p, p + 4, out);
    // Both take the fourth pixel after any replacement, so the two modes differ only for pixels 1
    // to 3 of a group.
    previousPixel_ = p[3];
    previousGroupLast_ = p[3];
    pos_ += 7;
    ++group_;
}

void PackedReader::ReadAll(std::uint16_t* out) {
    while (group_ < groups_) {
        if (missing_ > 0) {
            NextGroup(out);
            out += 4;
            continue;
        }
        // Nothing left to repair: plain unpacking of the rest.
        const std::uint8_t* src = packed_.data() + pos_;
        const std::size_t n = groups_ - group_;
        for (std::size_t g = 0; g < n; ++g) UnpackGroup(src + g * 7, out + g * 4);
        out += n * 4;
        pos_ += n * 7;
        group_ = groups_;
    }
}

} // namespace orvane
