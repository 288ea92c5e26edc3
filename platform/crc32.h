#pragma once
// The standard CRC-32 (polynomial 0xEDB88320), as zip and RAR archives record it.
#include <array>
#include <cstdint>
#include <span>

namespace orvane {

// Standard CRC-32 (polynomial 0xEDB88320, as zip and RAR use it), continued from `crc`
// (pass the previous result to checksum a sequence of pieces).
inline std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1U) ? 0xEDB88320U ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::uint8_t b : bytes) crc = table[(crc ^ b) & 0xFFU] ^ (crc >> 8);
    return ~crc;
}

} // namespace orvane
