#pragma once
// The image record that travels from the image read to the result stage: a
// 40-byte bitmap information header, a 256-entry grey colour table, the 16-bit
// pixels (row 0 first, little-endian) and the photodiode trailer, in one block.
//
// Two header fields carry values of the exposure: the image-size field holds the
// energy value and the colours-important field the integration time.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orvane {

static_assert(std::endian::native == std::endian::little, "the image record is little-endian in memory");

// Geometry of the sensor of one slot (0 = size 1, 1 = size 2).
struct ImageGeometry {
    int width = 0;      // delivered pixels per row
    int height = 0;     // delivered rows
    int cornerSize = 0; // M: side of the cut corner triangles
    std::size_t PixelCount() const { return std::size_t(width) * std::size_t(height); }
    std::size_t PackedBytes() const { return PixelCount() * 14 / 8; }
};

// Size 1 for slot 0, size 2 for every other slot.
ImageGeometry GeometryOfSlot(int slot);

namespace raw_layout {
constexpr std::size_t kHeaderBytes = 40;
constexpr std::size_t kPaletteBytes = 1024;
constexpr std::size_t kPixelOffset = kHeaderBytes + kPaletteBytes; // 1064
constexpr std::size_t kTrailerBytes = 1026;                        // sample count + 1024 sample bytes
constexpr std::size_t kSpareBytes = kPixelOffset + kTrailerBytes;  // 2090
// Header field offsets.
constexpr std::size_t kWidth = 4;
constexpr std::size_t kHeight = 8;
constexpr std::size_t kImageSize = 20;        // energy value
constexpr std::size_t kColoursImportant = 36; // integration time
} // namespace raw_layout

// Writes the bitmap information header (with the two exposure fields 0) and the grey palette
// into the first 1064 bytes of `out`.
void WriteRawHeaderAndPalette(std::span<std::uint8_t> out, int width, int height);

class RawImage {
public:
    RawImage() = default;

    // One zeroed block of width x height x 2 + 2090 bytes, header and palette written.
    // Width and height must be positive.
    static RawImage Allocate(int width, int height);

    bool Empty() const { return words_.empty(); }

    int Width() const;
    int Height() const;
    // Rewrites the width and height fields; width x height must fit the allocation.
    void SetSize(int width, int height);

    std::uint32_t Energy() const;
    void SetEnergy(std::uint32_t energy);
    std::uint32_t IntegrationTime() const;
    void SetIntegrationTime(std::uint32_t ms);

    std::size_t PixelCount() const { return std::size_t(Width()) * std::size_t(Height()); }
    std::uint16_t* Pixels() { return words_.data() + raw_layout::kPixelOffset / 2; }
    const std::uint16_t* Pixels() const { return words_.data() + raw_layout::kPixelOffset / 2; }
    std::span<std::uint16_t> PixelSpan() { return {Pixels(), PixelCount()}; }
    std::span<const std::uint16_t> PixelSpan() const { return {Pixels(), PixelCount()}; }

    // The 1026 trailer bytes right after the last pixel.
    std::uint8_t* Trailer() { return Bytes() + raw_layout::kPixelOffset + PixelCount() * 2; }
    const std::uint8_t* Trailer() const { return Bytes() + raw_layout::kPixelOffset + PixelCount() * 2; }

    // The whole allocation (header first).
    std::uint8_t* Bytes() { return reinterpret_cast<std::uint8_t*>(words_.data()); }
    const std::uint8_t* Bytes() const { return reinterpret_cast<const std::uint8_t*>(words_.data()); }
    std::size_t AllocatedBytes() const { return words_.size() * 2; }

private:
    std::uint32_t Field(std::size_t offset) const;
    void SetField(std::size_t offset, std::uint32_t value);

    std::vector<std::uint16_t> words_; // 16-bit storage keeps the pixel area aligned
};

// Removes `rows` rows from the start of the pixel area (height - rows); the remaining
// pixels and the trailer move up. Nothing happens when rows is not below the height.
void DropLeadingRows(RawImage& image, int rows);

} // namespace orvane
