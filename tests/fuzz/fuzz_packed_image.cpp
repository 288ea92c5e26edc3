// Fuzzes the packed image data as a transfer delivers it, with any number of bytes
// missing: every unpacked pixel is a 14-bit value, nothing is read outside the packed
// bytes, a complete transfer unpacks to exactly what packs back into its bytes, the repair
// replaces no more pixels than bytes are missing, and the quick look and both assemblies
// give images of the transfer's size.
#include "fuzz_support.h"
#include "image/correction_steps.h"
#include "image/image_assembly.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace orvane;
using orvane::fuzz::ByteSource;
using orvane::fuzz::Check;

namespace {

// A transfer of `geometry` filled from the input (zeros once it is used up).
PackedTransfer TransferFrom(const ImageGeometry& geometry, ByteSource& in, int missing) {
    PackedTransfer t(geometry);
    const auto packed = in.Take(t.Packed().size());
    std::copy(packed.begin(), packed.end(), t.Packed().begin());
    const auto trailer = in.Take(raw_layout::kTrailerBytes);
    std::copy(trailer.begin(), trailer.end(), t.Trailer());
    t.missingBytes = missing;
    return t;
}

void CheckPixels(std::span<const std::uint16_t> pixels) {
    for (std::uint16_t p : pixels) Check(p <= kMaxPixel);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteSource in(data, size);
    const ImageGeometry geometry{1 + in.Byte() % 48, 1 + in.Byte() % 48, 0};
    const std::uint8_t mode = in.Byte();
    const std::size_t packedBytes = geometry.PackedBytes();
    // Any count a transfer can report: none to all of the packed bytes, or a negative one.
    const int missing = (mode & 0x80) ? -int(in.Byte()) : int(in.Word() % (packedBytes + 1));
    const auto replacement = static_cast<LostByteReplacement>(mode % 3);

    const PackedTransfer xray = TransferFrom(geometry, in, missing);
    const UnpackedPixels unpacked = UnpackTransfer(xray, missing, replacement);
    Check(unpacked.pixels.size() == geometry.PixelCount());
    CheckPixels(unpacked.pixels);

    PackedReader reader(xray.Packed(), geometry.PixelCount(), missing, replacement);
    std::vector<std::uint16_t> again(reader.GroupCount() * 4);
    reader.ReadAll(again.data());
    Check(std::equal(again.begin(), again.end(), unpacked.pixels.begin()));
    Check(reader.MissingLeft() >= 0 && reader.MissingLeft() <= reader.MissingAtStart());
    Check(reader.MissingAtStart() == std::max(0, missing));
    Check(reader.FirstReplaced() == unpacked.firstReplaced);
    Check(reader.FirstReplaced() < long(geometry.PixelCount()));
    Check((reader.FirstReplaced() >= 0) == (reader.MissingLeft() < reader.MissingAtStart()));
    std::uint16_t past[4] = {1, 1, 1, 1};
    reader.NextGroup(past);
    Check(past[0] == 0 && past[1] == 0 && past[2] == 0 && past[3] == 0);

    if (missing <= 0) {
        // Nothing to repair: the pixels are the packed bits, group by group.
        for (std::size_t g = 0; g < reader.GroupCount(); ++g) {
            std::uint8_t packed[7];
            PackGroup(&unpacked.pixels[g * 4], packed);
            Check(std::memcmp(packed, xray.Packed().data() + g * 7, 7) == 0);
        }
    }

    const std::vector<std::uint8_t> look = QuickLookOf(xray);
    Check(look.size() == geometry.PixelCount());

    const ImageWithoutDark without = AssembleWithoutDark(xray);
    Check(without.image.Width() == geometry.width && without.image.Height() == geometry.height);
    CheckPixels(without.image.PixelSpan());
    Check(std::memcmp(without.image.Trailer(), xray.Trailer(), raw_layout::kTrailerBytes) == 0);

    // A dark from the rest of the input, with four stored darks or none.
    const PackedTransfer dark = TransferFrom(geometry, in, int(in.Byte()) % 8);
    std::vector<PackedTransfer> stored;
    std::vector<const PackedTransfer*> storedPointers;
    if (mode & 0x40) {
        for (std::size_t i = 0; i < kStoredDarkCount; ++i) stored.push_back(TransferFrom(geometry, in, 0));
        for (const PackedTransfer& s : stored) storedPointers.push_back(&s);
    }
    const ImageWithDark with = AssembleWithDark(xray, dark, storedPointers, (mode & 0x20) != 0);
    Check(with.image.PixelCount() == geometry.PixelCount());
    CheckPixels(with.image.PixelSpan());
    CheckPixels(with.darkPixels);
    Check(with.xrayPixels.size() == geometry.PixelCount());
    (void)DarkSawXrays(std::span(xray.Trailer() + 2, raw_layout::kTrailerBytes - 2));
    return 0;
}
