/*
 * Turns packed transfers into finished image records. Each path first copies header and trailer
 * from the X-ray transfer, then unpacks the pixels with a repair suited to their role, and lastly
 * inverts them, with or without subtracting a dark. Exposure values must already be in the
 * transfer by then, since later changes to it do not reach the image.
 */
#include "image/image_assembly.h"

#include "image/correction_steps.h"
#include "image/quick_look.h"

#include <algorithm>
#include <cstring>

namespace orvane {
namespace {

constexpr std::uint8_t kContaminationLevel = 111;
constexpr std::size_t kFirstCheckedSample = 2;

} // namespace

UnpackedPixels UnpackTransfer(const PackedTransfer& transfer, int missingBytes,
                              LostByteReplacement replacement) {
    // The missing count is a parameter of its own so that stored darks can be unpacked with 0,
    // whatever their transfer holds. FirstReplaced is asked only after ReadAll has gone through
    // the pixels.
    UnpackedPixels out;
    out.pixels.resize(transfer.geometry.PixelCount());
    PackedReader reader(transfer.Packed(), out.pixels.size(), missingBytes, replacement);
    reader.ReadAll(out.pixels.data());
    out.firstReplaced = reader.FirstReplaced();
    return out;
}

std::vector<std::uint8_t> QuickLookOf(const PackedTransfer& transfer) {
    return QuickLookBytes(
        UnpackTransfer(transfer, transfer.missingBytes, LostByteReplacement::PreviousPixel).pixels);
}

RawImage NewImageFrom(const PackedTransfer& source) {
    RawImage out = RawImage::Allocate(source.geometry.width, source.geometry.height);
    std::memcpy(out.Bytes(), source.bytes.data(), raw_layout::kPixelOffset);
    std::memcpy(out.Trailer(), source.Trailer(), raw_layout::kTrailerBytes);
    return out;
}

ImageWithoutDark AssembleWithoutDark(const PackedTransfer& xray) {
    ImageWithoutDark out{NewImageFrom(xray)};
    const UnpackedPixels x = UnpackTransfer(xray, xray.missingBytes, LostByteReplacement::PreviousGroupLast);
    InvertImage(x.pixels, out.image.PixelSpan());
    out.firstReplaced = x.firstReplaced;
    return out;
}

ImageWithDark AssembleWithDark(const PackedTransfer& xray, const PackedTransfer& dark,
                               std::span<const PackedTransfer* const> storedDarks, bool darkOnly) {
    ImageWithDark out{NewImageFrom(xray)};
    // A lost dark pixel becomes 0 and so subtracts nothing: an X-ray value of 5000 gives 16383 -
    // 5000 = 11383.
    UnpackedPixels d = UnpackTransfer(dark, dark.missingBytes, LostByteReplacement::Zero);
    // Any other number of stored darks is ignored and the new dark is subtracted alone.
    if (storedDarks.size() == kStoredDarkCount) {
        std::vector<std::uint16_t> stored[kStoredDarkCount];
        for (std::size_t i = 0; i < kStoredDarkCount; ++i)
            stored[i] = UnpackTransfer(*storedDarks[i], 0, LostByteReplacement::Zero).pixels;
        MedianOfFiveDarks(d.pixels, stored[0], stored[1], stored[2], stored[3]);
    }
    out.xrayPixels = UnpackTransfer(xray, xray.missingBytes, LostByteReplacement::PreviousGroupLast).pixels;
    SubtractDark(out.xrayPixels, d.pixels, out.image.PixelSpan(), darkOnly);
    // Moved only after the subtraction has read it; firstDarkReplaced still refers to the new
    // dark, not to the median.
    out.darkPixels = std::move(d.pixels);
    out.firstDarkReplaced = d.firstReplaced;
    return out;
}

bool DarkSawXrays(std::span<const std::uint8_t> samples) {
    // Also keeps the start iterator below within the span. Samples 200, 200, 110 give false, while
    // 0, 0, 111 give true.
    if (samples.size() <= kFirstCheckedSample) return false;
    return std::any_of(samples.begin() + kFirstCheckedSample, samples.end(),
                       [](std::uint8_t s) { return s >= kContaminationLevel; });
}

} // namespace orvane
