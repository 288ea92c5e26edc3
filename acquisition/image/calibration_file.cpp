/*
 * Corrects an image with a flat-field file: the file is checked, its header is turned into a gain
 * for each class, the pixels are divided by the gain of their class, and the defective pixels are
 * then filled from their neighbours. The order matters, as the repair averages pixels that already
 * have their gain. The defect list links the last two steps, and the repair relies on its pixel
 * order. A file that fails a check stops the work before a pixel is changed.
 */
#include "image/calibration_file.h"

#include "image/raw_image.h"
#include "platform/notify.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <limits>

namespace orvane {

namespace {

// Copies with memcpy because the offset need not be aligned for T; the bytes are taken in the
// host's order, and the caller must have checked the length.
template <typename T> T Get(std::span<const std::uint8_t> bytes, std::size_t offset) {
    T v;
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

// Exact unsigned division of n < 2^28 by d >= 1 as (n x m) >> shift.
struct Divider {
    std::uint64_t multiplier = 0;
    int shift = 0;
};

// Takes m = 2^shift / d rounded up, with 2^l the first power of two not below d. Rounding up adds
// less than 1/d to the quotient for n < 2^28, too little to reach the next integer. For d = 3: l =
// 2, shift = 30, m = 357913942, and n = 10 gives 3579139420 >> 30 = 3.
Divider MakeDivider(std::uint32_t d) {
    int l = 0;
    while ((std::uint64_t{1} << l) < d) ++l;
    const int shift = 28 + l;
    const std::uint64_t pow = std::uint64_t{1} << shift;
    return {(pow + d - 1) / d, shift};
}

} // namespace

const char* FfcStatusText(FfcStatus status) {
    switch (status) {
    case FfcStatus::Ok:
        return "";
    case FfcStatus::CannotOpen:
        return "Could not open FFC file";
    case FfcStatus::CannotRead:
        return "Could not read FFC file";
    case FfcStatus::DifferentSize:
        return "FFC Header file indicates a different image size";
    case FfcStatus::UnsupportedVersion:
        return "Unsupported FFC file version";
    }
    return "";
}

namespace {

// The header's fields, checked against the image size (`bytes` holds at least the header).
FfcStatus ParseFfcHeader(std::span<const std::uint8_t> bytes, int width, int height, FfcHeader& h) {
    h.width = Get<std::int32_t>(bytes, 0);
    h.height = Get<std::int32_t>(bytes, 4);
    h.referenceEnergy = Get<std::int16_t>(bytes, 8);
    h.gainDivisor = Get<std::int32_t>(bytes, 16);
    h.neutralClass = Get<std::int8_t>(bytes, 20);
    h.version[0] = bytes[22];
    h.version[1] = bytes[23];
    if (h.width != width || h.height != height) return FfcStatus::DifferentSize;
    if (h.version[0] != 0 || h.version[1] != 0) return FfcStatus::UnsupportedVersion;
    return FfcStatus::Ok;
}

// Negative sides count as 0; converted directly they would become huge sizes.
std::size_t ClassCount(int width, int height) {
    return std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0));
}

} // namespace

FfcStatus ParseFfc(std::span<const std::uint8_t> bytes, int width, int height, FfcFile& out) {
    if (bytes.size() < kFfcHeaderBytes) return FfcStatus::CannotRead;
    FfcHeader h;
    if (const FfcStatus status = ParseFfcHeader(bytes, width, height, h); status != FfcStatus::Ok)
        return status;
    const std::size_t count = ClassCount(width, height);
    // The length test at the top keeps this subtraction from wrapping. The output is written only
    // after this last check.
    if (bytes.size() - kFfcHeaderBytes < count) return FfcStatus::CannotRead;
    out.header = h;
    out.classes.assign(bytes.begin() + kFfcHeaderBytes,
                       bytes.begin() + kFfcHeaderBytes + std::ptrdiff_t(count));
    return FfcStatus::Ok;
}

// The same checks as ParseFfc, with the class bytes read straight into `out` (whose
// storage is reused when it is large enough).
FfcStatus ReadFfcFile(const std::filesystem::path& path, int width, int height, FfcFile& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return FfcStatus::CannotOpen;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) return FfcStatus::CannotRead;
    in.seekg(0, std::ios::beg);
    if (std::size_t(size) < kFfcHeaderBytes) return FfcStatus::CannotRead;
    std::array<std::uint8_t, kFfcHeaderBytes> header;
    if (!in.read(reinterpret_cast<char*>(header.data()), std::streamsize(header.size())))
        return FfcStatus::CannotRead;
    FfcHeader h;
    if (const FfcStatus status = ParseFfcHeader(header, width, height, h); status != FfcStatus::Ok)
        return status;
    // Only as much as a file of the right size holds is needed; more is ignored.
    const std::size_t count = ClassCount(width, height);
    if (std::size_t(size) - kFfcHeaderBytes < count) return FfcStatus::CannotRead;
    // From here a failed read can leave new class bytes under the old header, so the output counts
    // only after Ok.
    out.classes.resize(count);
    if (!in.read(reinterpret_cast<char*>(out.classes.data()), std::streamsize(count)))
        return FfcStatus::CannotRead;
    out.header = h;
    return FfcStatus::Ok;
}

std::optional<GainTable> BuildGainTable(const FfcHeader& header, bool adjust, std::uint32_t energy) {
    if (header.gainDivisor == 0) return std::nullopt;
    const std::int64_t hundredG = std::int64_t{100} * header.gainDivisor;
    const std::int64_t b = header.neutralClass;
    GainTable table{};
    for (int k = 0; k < 256; ++k) {
        // Class k = b gets exactly 10000. With G = 10 and b = 20, class 30 gets 1010 x 10000 /
        // 1000 = 10100; at E = 50 and energy 25, adjusting halves the deviation and gives 10050.
        std::int64_t g = ((hundredG - b + k) * 10000) / hundredG;
        if (adjust && header.referenceEnergy != 0)
            g = (g - 10000) * std::int64_t{energy} / header.referenceEnergy + 10000;
        // A small E with a large energy can push the gain beyond 32 bits.
        g = std::clamp<std::int64_t>(g, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max());
        table[std::size_t(k)] = static_cast<std::int32_t>(g);
    }
    return table;
}

std::vector<DefectPixel> ApplyGains(std::span<std::uint16_t> pixels, int width,
                                    std::span<const std::uint8_t> classes,
                                    const std::optional<GainTable>& gains, std::int8_t neutralClass) {
    // Per class, value x 10000 / g as one multiplication and shift; classes that leave
    // the pixel use g = 10000, negative gains give 0 (clamped).
    std::array<Divider, 256> div{};
    const Divider identity = MakeDivider(10000);
    // Stays false when there is no table or the gains that apply are all 10000, and the pixel pass
    // is then skipped.
    bool any = false;
    for (int k = 0; k < 256; ++k) {
        Divider d = identity;
        if (gains && k != 0 && k != neutralClass && k != kDefectClass) {
            const std::int32_t g = (*gains)[std::size_t(k)];
            if (g > 0 && g != 10000)
                d = MakeDivider(static_cast<std::uint32_t>(g));
            else if (g < 0)
                d = {0, 0};
            any = any || g != 10000;
        }
        div[std::size_t(k)] = d;
    }
    const std::size_t n = std::min(pixels.size(), classes.size());
    if (any) {
        std::uint16_t* px = pixels.data();
        const std::uint8_t* cls = classes.data();
        for (std::size_t i = 0; i < n; ++i) {
            const Divider& d = div[cls[i]];
            // With 14-bit pixels the dividend stays below 2^28 as the divider requires: 16383 x
            // 10000 = 163830000. Pixel 5000 at g = 12500 gives 4000; pixel 10000 at g = 5000 gives
            // 20000, stored as 16383.
            const std::uint64_t q = (std::uint64_t{px[i]} * 10000U * d.multiplier) >> d.shift;
            px[i] = static_cast<std::uint16_t>(std::min<std::uint64_t>(q, 16383));
        }
    }
    std::vector<DefectPixel> defects;
    if (width <= 0) return defects;
    const std::uint8_t* cls = classes.data();
    for (std::size_t i = 0; i < n && defects.size() < kMaxDefects; ++i) {
        // memchr jumps from one defect to the next, and the loop's ++i steps past the hit. Index
        // 250 at width 100 becomes x = 50, y = 2.
        const void* hit = std::memchr(cls + i, kDefectClass, n - i);
        if (!hit) break;
        i = std::size_t(static_cast<const std::uint8_t*>(hit) - cls);
        defects.push_back(
            {static_cast<int>(i % std::size_t(width)), static_cast<int>(i / std::size_t(width))});
    }
    return defects;
}

void RepairDefects(std::span<std::uint16_t> pixels, int width, int height,
                   std::span<const DefectPixel> defects) {
    if (width <= 0 || height <= 0 || pixels.size() < std::size_t(width) * std::size_t(height)) return;
    // Neighbour b lies at (x + dx[b], y + dy[b]), and bit b of the mask excludes it: 0x07 is the
    // row above, 0xE0 the row below, 0x29 the left column, 0x94 the right one. At the top left
    // corner 0x07 | 0x29 = 0x2F leaves bits 4, 6 and 7: right, below and below right.
    static constexpr int dx[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
    static constexpr int dy[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
    // Going backwards, the defects to the right and below have been dealt with and may serve as
    // neighbours; only earlier ones have to be masked.
    for (std::size_t j = defects.size(); j-- > 0;) {
        const int x = defects[j].x;
        const int y = defects[j].y;
        if (x < 0 || x >= width || y < 0 || y >= height) continue;
        unsigned mask = 0;
        if (y == 0) mask |= 0x07;
        if (y == height - 1) mask |= 0xE0;
        if (x == 0) mask |= 0x29;
        if (x == width - 1) mask |= 0x94;
        // Earlier entries are still unrepaired: those in this row or the one before.
        for (std::size_t e = j; e-- > 0;) {
            const DefectPixel& d = defects[e];
            // Relies on the list being in pixel order: the first entry from a higher row ends the
            // scan, as no entry before it can touch this pixel.
            if (d.y != y && d.y != y - 1) break;
            if (d.y == y && d.x == x - 1) mask |= 0x08;
            if (d.y == y - 1) {
                if (d.x == x - 1)
                    mask |= 0x01;
                else if (d.x == x)
                    mask |= 0x02;
                else if (d.x == x + 1)
                    mask |= 0x04;
            }
        }
        std::int32_t sum = 0;
        int count = 0;
        for (int b = 0; b < 8; ++b) {
            if (mask & (1U << b)) continue;
            sum += pixels[std::size_t(y + dy[b]) * std::size_t(width) + std::size_t(x + dx[b])];
            ++count;
        }
        if (count > 0)
            pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
                static_cast<std::uint16_t>(sum / count);
    }
}

void ApplyCalibration(std::span<std::uint16_t> pixels, int width, int height, const FfcFile& file,
                      bool adjust, std::uint32_t energy) {
    const std::optional<GainTable> gains = BuildGainTable(file.header, adjust, energy);
    const std::size_t n = std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0));
    if (pixels.size() < n || file.classes.size() < n) return;
    const std::vector<DefectPixel> defects =
        ApplyGains(pixels.first(n), width, std::span(file.classes).first(n), gains, file.header.neutralClass);
    RepairDefects(pixels.first(n), width, height, defects);
}

bool CorrectWithCalibrationFile(RawImage& image, const std::filesystem::path& path, bool adjust) {
    // The class plane's storage is kept from one image to the next: a fresh plane of
    // megabytes per image (and the image's own buffer) freed together would be handed
    // back to the system and faulted in again page by page at the next image.
    thread_local FfcFile file;
    const FfcStatus status = ReadFfcFile(path, image.Width(), image.Height(), file);
    if (status != FfcStatus::Ok) {
        GetNotifier().Show("ERROR", FfcStatusText(status), NotifyIcon::Error);
        return false;
    }
    ApplyCalibration(image.PixelSpan(), image.Width(), image.Height(), file, adjust, image.Energy());
    return true;
}

} // namespace orvane
