/*
 * Builds a complete raw image from a randomly chosen stored file, passing through the stages of a
 * sensor read with fixed waits between them. ReadDemoImage drives it: the folder listing gives the
 * candidates, a random value seeded with the tick count picks one, and the file's size alone
 * decides how its bytes are cut into rows. One zeroed read buffer carries the data, so a missing
 * or unreadable file needs no separate path and ends as an all-zero picture. The quick look is
 * made before the image is oriented.
 */
#include "image/demo_mode.h"

#include "image/orientation.h"
#include "image/quick_look.h"
#include "imaging/mul_div.h"
#include "platform/clock.h"
#include "sensor/protocol_codes.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>

namespace orvane {
namespace {

// The length test keeps the suffix position from wrapping below zero and stops prefix and suffix
// sharing characters; the shortest match is the 12-character demo_k2_.raw. The cast to unsigned
// char matters because tolower is undefined for negative values.
bool MatchesDemoName(const std::string& name) {
    static constexpr std::string_view kPrefix = "demo_k2_";
    static constexpr std::string_view kSuffix = ".raw";
    if (name.size() < kPrefix.size() + kSuffix.size()) return false;
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.compare(0, kPrefix.size(), kPrefix) == 0 &&
           lower.compare(lower.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

} // namespace

// Sizes must match exactly: a file one byte off 4409600 falls to the default and its pixels are
// laid out in rows of 1000.
DemoGeometry DemoGeometryOfSize(std::uintmax_t bytes) {
    switch (bytes) {
    case kDemoSizeT2:
        return {1300, 1696};
    case kDemoSizeT1Short:
        return {1000, 1492};
    case kDemoSizeT2Short:
        return {1300, 1692};
    default:
        return {1000, 1496};
    }
}

std::vector<std::filesystem::path> CollectDemoFiles(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    // A folder that cannot be opened counts as one without demo files.
    if (ec) return files;
    for (const auto& entry : it) {
        // The cap counts matches, so other entries in the folder do not use it up.
        if (files.size() >= kMaxDemoFiles) break;
        std::error_code typeError;
        if (!entry.is_regular_file(typeError)) continue;
        if (MatchesDemoName(entry.path().filename().string())) files.push_back(entry.path());
    }
    return files;
}

int DemoFileIndex(int randomValue, int count) {
    if (count <= 0) return -1;
    // MulDiv rounds to nearest, so with ten files 1638 gives 0, 1639 gives 1, and 32767 gives 10,
    // which the next line brings back to 9.
    const int index = MulDiv(randomValue, count, 32768);
    if (index >= count || index < 0) return count - 1;
    return index;
}

std::vector<std::uint8_t> DemoQuickLookBytes(std::span<const std::uint16_t> pixels) {
    return QuickLookBytes(pixels, 65536);
}

int ReadDemoImage(AcqFlags flags, std::optional<ScreenPoint> preview, std::int32_t* energy, RawImage& out,
                  std::int32_t energyValue, const DemoEnvironment& env) {
    auto sleep = [&env](std::uint32_t ms) {
        if (env.sleep)
            env.sleep(ms);
        else
            clock::SleepMs(ms);
    };

    // 1. The read buffer: room for the largest image, header 1000 x 1496.
    std::vector<std::uint8_t> buffer(kDemoReadBytes, 0);
    WriteRawHeaderAndPalette(buffer, 1000, 1496);
    DemoGeometry geometry{1000, 1496};

    // 2. One of the demo files, chosen at random.
    const auto files = CollectDemoFiles(env.folder);
    if (!files.empty()) {
        DemoRandom random(env.tickCount ? env.tickCount() : clock::TickCount());
        const int index = DemoFileIndex(random.Next(), static_cast<int>(files.size()));
        std::error_code ec;
        const auto size = std::filesystem::file_size(files[std::size_t(index)], ec);
        std::ifstream in(files[std::size_t(index)], std::ios::binary);
        // The geometry changes only when the size is known and the file is open; otherwise the
        // 1000 x 1496 header and zero pixels set up above stay in force.
        if (!ec && in) {
            geometry = DemoGeometryOfSize(size);
            WriteRawHeaderAndPalette(buffer, geometry.width, geometry.height);
            // Caps the read at the space behind the header, so an oversized file cannot run past
            // the buffer. A short file leaves the remaining pixels zero.
            const std::size_t room = kDemoReadBytes - raw_layout::kPixelOffset;
            in.read(reinterpret_cast<char*>(buffer.data() + raw_layout::kPixelOffset),
                    static_cast<std::streamsize>(std::min<std::uintmax_t>(size, room)));
        }
    }

    // 3. The time a real transfer takes.
    sleep(kDemoTransferMs);

    // 4. The quick-look picture.
    const std::size_t pixelCount = std::size_t(geometry.width) * std::size_t(geometry.height);
    std::vector<std::uint16_t> pixels(pixelCount);
    std::memcpy(pixels.data(), buffer.data() + raw_layout::kPixelOffset, pixelCount * 2);
    // Remembers the drawn rectangle so that step 8 removes exactly that one. It is set even when
    // there is no preview screen, which is why the removal tests both.
    std::optional<ScreenRect> shown;
    if (preview) {
        const ScreenRect rect = QuickLookRect(preview->x, preview->y, geometry.width, geometry.height);
        const auto bytes = DemoQuickLookBytes(pixels);
        if (env.preview) env.preview->Show(rect, bytes, geometry.width, geometry.height);
        shown = rect;
    }

    // 5. Exposure values and the final record of the file's size.
    const std::uint32_t energyOut =
        energyValue < 1 ? kDemoDefaultEnergy : static_cast<std::uint32_t>(energyValue);
    // The value was compared with 1 while still signed, so a negative input such as -5 gives 4500
    // and not a huge unsigned number.
    if (energy) *energy = static_cast<std::int32_t>(energyOut);
    RawImage image = RawImage::Allocate(geometry.width, geometry.height);
    std::memcpy(image.Pixels(), pixels.data(), pixelCount * 2);
    image.SetIntegrationTime(kDemoIntegrationTime);
    image.SetEnergy(energyOut);
    // The trailer comes from just after the largest pixel area of the read buffer.
    std::memcpy(image.Trailer(), buffer.data() + kDemoReadBytes - raw_layout::kTrailerBytes,
                raw_layout::kTrailerBytes);

    // 6. The time the correction takes.
    sleep(kDemoCorrectionMs);

    // 7. Orientation.
    OrientImage(image, OrientationOf(flags));

    // 8. Remove the quick-look picture.
    if (shown && env.preview) env.preview->Remove(*shown);
    // The caller's image is replaced only here, after orientation, so an exception in an earlier
    // step leaves it untouched.
    out = std::move(image);
    return kReadImageOk;
}

} // namespace orvane
