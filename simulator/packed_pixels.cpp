/*
 * Converts between 14-bit pixel values and the packed stream, in which four pixels share seven
 * bytes. PackPixels and PackUniform both build on PackGroup, and UnpackGroup is its inverse.
 */
#include "simulator/packed_pixels.h"

namespace orvane::sim {

std::array<std::uint8_t, 7> PackGroup(std::uint16_t p0, std::uint16_t p1, std::uint16_t p2,
                                      std::uint16_t p3) {
    p0 &= 0x3FFF;
    p1 &= 0x3FFF;
    p2 &= 0x3FFF;
    p3 &= 0x3FFF;
    // With p0 = 9000 the first byte is 140 and the low six bits, 40, open the second byte;
    // unpacking gives 140 * 64 + 40 = 9000.
    return {static_cast<std::uint8_t>(p0 >> 6), static_cast<std::uint8_t>((p0 & 0x3F) << 2 | p1 >> 12),
            static_cast<std::uint8_t>(p1 >> 4), static_cast<std::uint8_t>((p1 & 0x0F) << 4 | p2 >> 10),
            static_cast<std::uint8_t>(p2 >> 2), static_cast<std::uint8_t>((p2 & 0x03) << 6 | p3 >> 8),
            static_cast<std::uint8_t>(p3)};
}

std::array<std::uint16_t, 4> UnpackGroup(std::span<const std::uint8_t, 7> b) {
    return {static_cast<std::uint16_t>(b[0] * 64 + (b[1] >> 2)),
            static_cast<std::uint16_t>((b[1] & 3) * 4096 + b[2] * 16 + (b[3] >> 4)),
            static_cast<std::uint16_t>((b[3] & 15) * 1024 + b[4] * 4 + (b[5] >> 6)),
            static_cast<std::uint16_t>((b[5] & 63) * 256 + b[6])};
}

std::vector<std::uint8_t> PackPixels(std::span<const std::uint16_t> pixels) {
    std::vector<std::uint8_t> out;
    out.reserve(pixels.size() / 4 * 7);
    // One to three pixels left over at the end are dropped, not padded.
    for (std::size_t i = 0; i + 4 <= pixels.size(); i += 4) {
        auto g = PackGroup(pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]);
        out.insert(out.end(), g.begin(), g.end());
    }
    return out;
}

std::vector<std::uint8_t> PackUniform(std::size_t pixelCount, std::uint16_t value) {
    const auto g = PackGroup(value, value, value, value);
    // Whole groups only: 1,500,000 pixels give 2,625,000 bytes.
    std::vector<std::uint8_t> out(pixelCount / 4 * 7);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = g[i % 7];
    return out;
}

} // namespace orvane::sim
