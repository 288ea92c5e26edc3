#pragma once
// One image as it comes over the bulk endpoint, laid out as the image record: the bitmap
// header and grey palette, the packed 14-bit pixels at 1064, then the trailer (the
// photodiode sample count and samples). `missingBytes` = how many bytes the transfer
// fell short of the packed size.
#include "image/raw_image.h"

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace orvane {

struct PackedTransfer {
    ImageGeometry geometry;
    std::vector<std::uint8_t> bytes;
    int missingBytes = 0;

    // Zeroed, with header and palette written.
    explicit PackedTransfer(const ImageGeometry& g)
        : geometry(g), bytes(g.PackedBytes() + raw_layout::kSpareBytes, 0) {
        WriteRawHeaderAndPalette(bytes, g.width, g.height);
    }

    std::span<std::uint8_t> Packed() {
        return {bytes.data() + raw_layout::kPixelOffset, geometry.PackedBytes()};
    }
    std::span<const std::uint8_t> Packed() const {
        return {bytes.data() + raw_layout::kPixelOffset, geometry.PackedBytes()};
    }
    std::uint8_t* Trailer() { return bytes.data() + raw_layout::kPixelOffset + geometry.PackedBytes(); }
    const std::uint8_t* Trailer() const {
        return bytes.data() + raw_layout::kPixelOffset + geometry.PackedBytes();
    }

    // A 32-bit header field (raw_layout offsets).
    void SetField(std::size_t offset, std::uint32_t v) { std::memcpy(bytes.data() + offset, &v, 4); }
    std::uint32_t Field(std::size_t offset) const {
        std::uint32_t v;
        std::memcpy(&v, bytes.data() + offset, 4);
        return v;
    }
};

} // namespace orvane
