// Fuzzes the calibration file (.FFC): the read from a file and from bytes agree, a file is
// accepted only for the image size its header names, and its application keeps every
// pixel in range, leaves the pixels of the classes that ask for nothing, and repairs at
// most 1023 defects.
#include "fuzz_support.h"
#include "image/calibration_file.h"

#include <algorithm>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

using namespace orvane;
using orvane::fuzz::Check;

namespace {

constexpr std::size_t kMaxPixels = 1 << 16;

std::int32_t Le32(const std::uint8_t* p) {
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The bytes as a file: a memory file named through /proc, read as the program reads it.
FfcStatus ReadAsFile(const std::uint8_t* data, std::size_t size, int width, int height, FfcFile& out) {
    const int fd = ::memfd_create("ffc", MFD_CLOEXEC);
    Check(fd >= 0);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        Check(n > 0);
        done += std::size_t(n);
    }
    const FfcStatus status = ReadFfcFile("/proc/self/fd/" + std::to_string(fd), width, height, out);
    ::close(fd);
    return status;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    // The size the header names, when it is small enough to try; else a fixed one.
    int width = 16, height = 8;
    if (size >= 8) {
        const std::int32_t w = Le32(data), h = Le32(data + 4);
        if (w > 0 && h > 0 && std::size_t(w) * std::size_t(h) <= kMaxPixels) {
            width = w;
            height = h;
        }
    }
    FfcFile parsed;
    const FfcStatus status = ParseFfc(bytes, width, height, parsed);
    FfcFile read;
    Check(ReadAsFile(data, size, width, height, read) == status);
    Check(FfcStatusText(status) != nullptr);
    if (status != FfcStatus::Ok) return 0;
    Check(read.classes == parsed.classes);
    Check(parsed.header.width == width && parsed.header.height == height);
    const std::size_t n = std::size_t(width) * std::size_t(height);
    Check(parsed.classes.size() == n);

    // A wrong size is refused.
    FfcFile other;
    Check(ParseFfc(bytes, width + 1, height, other) == FfcStatus::DifferentSize);

    // 14-bit pixels made of the class bytes, so that they vary with the input.
    std::vector<std::uint16_t> pixels(n);
    for (std::size_t i = 0; i < n; ++i)
        pixels[i] = static_cast<std::uint16_t>((parsed.classes[i] * 64 + i * 7) & 0x3FFF);
    const std::vector<std::uint16_t> before = pixels;
    const bool adjust = (data[24] & 1) != 0;
    const std::uint32_t energy = static_cast<std::uint32_t>(Le32(data + 28));
    ApplyCalibration(pixels, width, height, parsed, adjust, energy);

    // The neutral class is a signed byte: a negative one names no class byte.
    const int neutral = parsed.header.neutralClass;
    // Pixels of class 0 and of the neutral class keep their value, and so does every
    // defect past the first 1023 (only those are repaired).
    std::size_t seen = 0;
    for (std::size_t i = 0; i < n; ++i) {
        Check(pixels[i] <= 16383);
        const std::uint8_t k = parsed.classes[i];
        if (k == kDefectClass) {
            if (++seen > kMaxDefects) Check(pixels[i] == before[i]);
        } else if (k == 0 || k == neutral) {
            Check(pixels[i] == before[i]);
        }
    }

    // The gain table, when there is one, and the defect list on their own.
    if (const auto gains = BuildGainTable(parsed.header, adjust, energy)) {
        std::vector<std::uint16_t> copy = before;
        const auto list = ApplyGains(copy, width, parsed.classes, gains, parsed.header.neutralClass);
        Check(list.size() <= kMaxDefects);
        for (const DefectPixel& d : list) {
            Check(d.x >= 0 && d.x < width && d.y >= 0 && d.y < height);
            Check(parsed.classes[std::size_t(d.y) * std::size_t(width) + std::size_t(d.x)] == kDefectClass);
        }
    }
    return 0;
}
