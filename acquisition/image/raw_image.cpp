/*
 * Builds and edits the single memory block that holds header, palette, pixels and trailer. The
 * size lives only in the header fields, and the pixel count and trailer position are worked out
 * from it on each call. Code that changes the size must therefore move the data to match.
 */
#include "image/raw_image.h"

#include <cstring>
#include <stdexcept>

namespace orvane {

namespace {

void Put32(std::uint8_t* at, std::uint32_t v) {
    std::memcpy(at, &v, 4);
}
void Put16(std::uint8_t* at, std::uint16_t v) {
    std::memcpy(at, &v, 2);
}

} // namespace

ImageGeometry GeometryOfSlot(int slot) {
    // Both sizes have a pixel count divisible by 4, so they pack into whole 7-byte groups:
    // 2,625,000 bytes here and 3,867,500 below.
    if (slot == 0) return {1000, 1500, 115};
    return {1300, 1700, 270};
}

void WriteRawHeaderAndPalette(std::span<std::uint8_t> out, int width, int height) {
    if (out.size() < raw_layout::kPixelOffset) throw std::invalid_argument("header buffer too small");
    std::uint8_t* h = out.data();
    std::memset(h, 0, raw_layout::kHeaderBytes);
    Put32(h + 0, 40);
    Put32(h + 4, static_cast<std::uint32_t>(width));
    Put32(h + 8, static_cast<std::uint32_t>(height));
    Put16(h + 12, 1);
    // The header states 8 bits per pixel, which goes with the 256-entry palette, while the pixel
    // area holds two bytes per pixel; don't compute its size from this field.
    Put16(h + 14, 8);
    Put32(h + 16, 0);
    Put32(h + 20, 0);
    Put32(h + 24, 50000);
    Put32(h + 28, 50000);
    Put32(h + 32, 256);
    Put32(h + 36, 0);
    std::uint8_t* palette = h + raw_layout::kHeaderBytes;
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        palette[i * 4 + 0] = v;
        palette[i * 4 + 1] = v;
        palette[i * 4 + 2] = v;
        palette[i * 4 + 3] = 0;
    }
}

RawImage RawImage::Allocate(int width, int height) {
    if (width <= 0 || height <= 0) throw std::invalid_argument("image size must be positive");
    RawImage image;
    // Widened before multiplying so that large sizes don't overflow int. The sum is always even,
    // so halving it into words loses nothing: 1000 x 1500 gives 3,002,090 bytes.
    const std::size_t bytes = std::size_t(width) * std::size_t(height) * 2 + raw_layout::kSpareBytes;
    image.words_.assign(bytes / 2, 0);
    WriteRawHeaderAndPalette({image.Bytes(), bytes}, width, height);
    return image;
}

std::uint32_t RawImage::Field(std::size_t offset) const {
    if (words_.empty()) return 0;
    std::uint32_t v;
    std::memcpy(&v, Bytes() + offset, 4);
    return v;
}

void RawImage::SetField(std::size_t offset, std::uint32_t value) {
    if (words_.empty()) return;
    Put32(Bytes() + offset, value);
}

int RawImage::Width() const {
    return static_cast<int>(Field(raw_layout::kWidth));
}
int RawImage::Height() const {
    return static_cast<int>(Field(raw_layout::kHeight));
}

void RawImage::SetSize(int width, int height) {
    // Negative sides are refused before the casts would turn them into huge values, and a refused
    // size leaves the header untouched.
    if (width < 0 || height < 0 ||
        std::size_t(width) * std::size_t(height) * 2 + raw_layout::kSpareBytes > AllocatedBytes())
        throw std::invalid_argument("image size does not fit the allocation");
    SetField(raw_layout::kWidth, static_cast<std::uint32_t>(width));
    SetField(raw_layout::kHeight, static_cast<std::uint32_t>(height));
}

std::uint32_t RawImage::Energy() const {
    return Field(raw_layout::kImageSize);
}
void RawImage::SetEnergy(std::uint32_t energy) {
    SetField(raw_layout::kImageSize, energy);
}
std::uint32_t RawImage::IntegrationTime() const {
    return Field(raw_layout::kColoursImportant);
}
void RawImage::SetIntegrationTime(std::uint32_t ms) {
    SetField(raw_layout::kColoursImportant, ms);
}

void DropLeadingRows(RawImage& image, int rows) {
    const int width = image.Width();
    const int height = image.Height();
    if (rows <= 0 || rows >= height) return;
    std::uint8_t* pixels = image.Bytes() + raw_layout::kPixelOffset;
    const std::size_t dropped = std::size_t(rows) * std::size_t(width) * 2;
    const std::size_t kept = std::size_t(height - rows) * std::size_t(width) * 2 + raw_layout::kTrailerBytes;
    // The ranges can overlap, hence memmove. It has to run before SetSize, which shifts where the
    // trailer is looked up: dropping 100 of 1500 rows of 1000 pixels moves 2,801,026 bytes down by
    // 200,000.
    std::memmove(pixels, pixels + dropped, kept);
    image.SetSize(width, height - rows);
}

} // namespace orvane
