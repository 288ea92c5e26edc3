#pragma once
// The pixel side of the image read: unpacking with the lost-byte repair, the quick-look
// picture, the image without dark and the image with its dark subtracted. Pure work on
// buffers; the sensor is not touched here (image_exchange.h).
#include "image/packed_transfer.h"
#include "image/pixel_unpack.h"
#include "image/raw_image.h"

#include <cstdint>
#include <span>
#include <vector>

namespace orvane {

struct UnpackedPixels {
    std::vector<std::uint16_t> pixels;
    long firstReplaced = -1; // index of the first pixel the repair replaced, -1 if none
};

// All pixels of `transfer`, repaired while `missingBytes` are missing.
UnpackedPixels UnpackTransfer(const PackedTransfer& transfer, int missingBytes,
                              LostByteReplacement replacement);

// The bytes of the quick-look picture (repaired with the previous pixel).
std::vector<std::uint8_t> QuickLookOf(const PackedTransfer& transfer);

// An image record with the header, palette and trailer of `source` and zero pixels.
RawImage NewImageFrom(const PackedTransfer& source);

struct ImageWithoutDark {
    RawImage image;
    long firstReplaced = -1;
};

// The X-ray image alone: each output pixel = 16383 - value (repaired with the last pixel
// of the previous group).
ImageWithoutDark AssembleWithoutDark(const PackedTransfer& xray);

struct ImageWithDark {
    RawImage image;
    std::vector<std::uint16_t> xrayPixels; // as unpacked
    std::vector<std::uint16_t> darkPixels; // as subtracted (the five-dark median when taken)
    long firstDarkReplaced = -1;
};

// The X-ray image less its dark: 16383 - max(0, X-ray - dark), or 16383 - dark with
// `darkOnly`. With kStoredDarkCount `storedDarks` each dark pixel is the median of the five darks.
// The darks are repaired with 0 (the stored ones are not repaired), the X-ray image with
// the last pixel of the previous group.
ImageWithDark AssembleWithDark(const PackedTransfer& xray, const PackedTransfer& dark,
                               std::span<const PackedTransfer* const> storedDarks, bool darkOnly);

// Whether the photodiode saw X-rays during a dark: a sample from the third on at the
// contamination level or above.
bool DarkSawXrays(std::span<const std::uint8_t> samples);

} // namespace orvane
