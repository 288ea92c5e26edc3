#pragma once
// The sensor's flat-field calibration file (".FFC"): a 128-byte header followed by
// one class byte per pixel. Class 0 and the neutral class leave the pixel, 255
// marks a defective pixel, any other class k divides the pixel by the gain g(k).
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvane {

class RawImage;

constexpr std::size_t kFfcHeaderBytes = 128;
constexpr std::size_t kMaxDefects = 1023;
constexpr std::uint8_t kDefectClass = 255;

struct FfcHeader {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int16_t referenceEnergy = 0; // E
    std::int32_t gainDivisor = 0;     // G
    std::int8_t neutralClass = 0;     // b
    std::uint8_t version[2] = {0, 0};
};

struct FfcFile {
    FfcHeader header;
    std::vector<std::uint8_t> classes; // width x height, row 0 first
};

enum class FfcStatus { Ok, CannotOpen, CannotRead, DifferentSize, UnsupportedVersion };

// The text shown for a failed check ("" for Ok).
const char* FfcStatusText(FfcStatus status);

// Checks the bytes of a whole file against the image size. A file too short for its
// header or its class bytes counts as unreadable.
FfcStatus ParseFfc(std::span<const std::uint8_t> bytes, int width, int height, FfcFile& out);

// Reads and checks the file.
FfcStatus ReadFfcFile(const std::filesystem::path& path, int width, int height, FfcFile& out);

// Gain per class in units of 1/10000, or none when G is 0 (no gain can be computed).
// With `adjust`, the deviation from 10000 is scaled by energy / E (left as it is when E is 0).
using GainTable = std::array<std::int32_t, 256>;
std::optional<GainTable> BuildGainTable(const FfcHeader& header, bool adjust, std::uint32_t energy);

struct DefectPixel {
    int x = 0;
    int y = 0;
};

// Divides every pixel whose class asks for it by its gain (pixel x 10000 / g(k), truncated,
// clamped to 0..16383) and collects the defective pixels (class 255) in pixel order, at
// most 1023. A class whose gain is 0 leaves its pixels; without a gain table only the
// defects are collected.
std::vector<DefectPixel> ApplyGains(std::span<std::uint16_t> pixels, int width,
                                    std::span<const std::uint8_t> classes,
                                    const std::optional<GainTable>& gains, std::int8_t neutralClass);

// Replaces each listed defect, from the last back to the first, by the truncated mean of
// its usable neighbours: inside the image and not an earlier, still unrepaired entry of
// the list. A defect with no usable neighbour keeps its value.
void RepairDefects(std::span<std::uint16_t> pixels, int width, int height,
                   std::span<const DefectPixel> defects);

// Gains then defects for a checked file whose size matches the pixels.
void ApplyCalibration(std::span<std::uint16_t> pixels, int width, int height, const FfcFile& file,
                      bool adjust, std::uint32_t energy);

// Reads the file at `path` and corrects `image` in place. A failed check shows its text
// (title "ERROR") through the process notifier and leaves the image as it is. Returns
// whether the image was corrected.
bool CorrectWithCalibrationFile(RawImage& image, const std::filesystem::path& path, bool adjust);

} // namespace orvane
