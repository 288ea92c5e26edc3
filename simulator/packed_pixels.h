#pragma once
// The sensor's packed 14-bit pixel format: 4 pixels in 7 bytes, most significant bits first.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace orvane::sim {

std::array<std::uint8_t, 7> PackGroup(std::uint16_t p0, std::uint16_t p1, std::uint16_t p2, std::uint16_t p3);
std::array<std::uint16_t, 4> UnpackGroup(std::span<const std::uint8_t, 7> bytes);

// Packs `pixels` (a multiple of 4, values masked to 14 bits) into 7/4 as many bytes.
std::vector<std::uint8_t> PackPixels(std::span<const std::uint16_t> pixels);

// `pixelCount` pixels of the same value, packed.
std::vector<std::uint8_t> PackUniform(std::size_t pixelCount, std::uint16_t value);

} // namespace orvane::sim
