#pragma once
// The sensor's packed pixel format (4 pixels of 14 bits in 7 bytes, most
// significant bits first) and the repair of bytes lost in a transfer.
#include <cstddef>
#include <cstdint>
#include <span>

namespace orvane {

inline void UnpackGroup(const std::uint8_t* b, std::uint16_t* p) {
    p[0] = static_cast<std::uint16_t>((b[0] << 6) | (b[1] >> 2));
    p[1] = static_cast<std::uint16_t>(((b[1] & 3) << 12) | (b[2] << 4) | (b[3] >> 4));
    p[2] = static_cast<std::uint16_t>(((b[3] & 15) << 10) | (b[4] << 2) | (b[5] >> 6));
    p[3] = static_cast<std::uint16_t>(((b[5] & 63) << 8) | b[6]);
}

// The inverse, for writers of packed data (values are cut to 14 bits).
inline void PackGroup(const std::uint16_t* p, std::uint8_t* b) {
    const std::uint32_t a = p[0] & 0x3FFFU, c = p[1] & 0x3FFFU, d = p[2] & 0x3FFFU, e = p[3] & 0x3FFFU;
    b[0] = static_cast<std::uint8_t>(a >> 6);
    b[1] = static_cast<std::uint8_t>(((a & 63U) << 2) | (c >> 12));
    b[2] = static_cast<std::uint8_t>((c >> 4) & 0xFFU);
    b[3] = static_cast<std::uint8_t>(((c & 15U) << 4) | (d >> 10));
    b[4] = static_cast<std::uint8_t>((d >> 2) & 0xFFU);
    b[5] = static_cast<std::uint8_t>(((d & 3U) << 6) | (e >> 8));
    b[6] = static_cast<std::uint8_t>(e & 0xFFU);
}

// What stands in for a pixel judged misaligned by the lost-byte repair.
enum class LostByteReplacement {
    PreviousPixel,     // the pixel just before it (quick-look picture)
    PreviousGroupLast, // the fourth pixel of the previous group as unpacked (X-ray image)
    Zero,              // 0 (dark image)
};

// Values outside this range are taken to be misaligned while bytes are missing.
constexpr std::uint16_t kAlignedLow = 3000;
constexpr std::uint16_t kAlignedHigh = 15000;

// Reads a packed image group by group. While bytes are missing, a pixel below 3000 or
// above 15000 is replaced, the read position steps back by one byte for the rest of the
// image (the rest of its own group included) and the missing count decreases by one.
// The position never goes before the first byte: a misaligned pixel of the first bytes
// is replaced and counted without a step back.
class PackedReader {
public:
    // `packed` must hold at least pixelCount x 14 / 8 bytes.
    PackedReader(std::span<const std::uint8_t> packed, std::size_t pixelCount, int missingBytes,
                 LostByteReplacement replacement);

    std::size_t GroupCount() const { return groups_; }
    // Unpacks the next group into out[0..3]; past the last group it gives zeros.
    void NextGroup(std::uint16_t* out);
    // Unpacks every remaining group into out (4 pixels a group).
    void ReadAll(std::uint16_t* out);

    int MissingAtStart() const { return missingAtStart_; }
    int MissingLeft() const { return missing_; }
    // Index of the first replaced pixel, -1 if none.
    long FirstReplaced() const { return firstReplaced_; }

private:
    std::span<const std::uint8_t> packed_;
    std::size_t groups_;
    std::size_t group_ = 0;
    std::size_t pos_ = 0;
    int missing_;
    int missingAtStart_;
    LostByteReplacement replacement_;
    std::uint16_t previousPixel_ = 0;
    std::uint16_t previousGroupLast_ = 0;
    long firstReplaced_ = -1;
};

} // namespace orvane
