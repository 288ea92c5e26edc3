#include "imaging/strip_tool.h"

#include "imaging/display_conversion.h"
#include "imaging/file_error.h"
#include "imaging/grey_bmp.h"
#include "imaging/neighbourhood_filter.h"
#include "imaging/picture.h"
#include "imaging/strip_image.h"
#include "platform/file_io.h"
#include "platform/replace_file.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

// Strip pictures are a few megabytes; nothing larger is read.
constexpr std::size_t kMaxStripInputBytes = 256u << 20;

// The whole file, or none when it cannot be opened or read. Only a regular file is
// read, so a FIFO or a device given as the input cannot hang the tool.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::filesystem::path& path) {
    const RegularFileBytes read = ReadRegularFile(path, kMaxStripInputBytes);
    if (!read.bytes) return std::nullopt;
    return std::vector<std::uint8_t>(read.bytes->begin(), read.bytes->end());
}

// Writes `bytes` to a fresh temporary file beside `path` and renames it over `path`.
bool WriteFileReplacing(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    return ReplaceFileWith(path, bytes.data(), bytes.size()) == ReplaceFailure::None;
}

// The grey rows (row 0 = bottom row) as a 24-bit picture (top row first).
PicturePtr PictureFromBottomUpRows(const std::vector<std::uint8_t>& rows, int width, int height) {
    PicturePtr picture = CreateBitmap(width, height, PixelFormat::Rgb24);
    if (!picture) return nullptr;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* source = rows.data() + static_cast<std::size_t>(height - 1 - y) * width;
        std::uint8_t* out = picture->Row(y);
        for (int x = 0; x < width; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = source[x];
    }
    return picture;
}

} // namespace

StripOutcome ConvertStrip(const std::filesystem::path& inputPath, const std::filesystem::path& secondPath,
                          const std::filesystem::path& outputPath) {
    try {
        std::optional<std::vector<std::uint8_t>> input = ReadWholeFile(inputPath);
        if (!input) return StripOutcome::InputUnreadable;
        std::optional<std::vector<std::uint8_t>> second = ReadWholeFile(secondPath);
        if (!second) return StripOutcome::InputUnreadable;
        if (input->size() < kStripSamples * 2) return StripOutcome::InputTooShort;

        std::vector<std::uint16_t> strip(kStripSamples);
        for (std::size_t i = 0; i < kStripSamples; ++i) {
            strip[i] = static_cast<std::uint16_t>((*input)[2 * i] | ((*input)[2 * i + 1] << 8));
        }
        input.reset();

        if (!WriteFileReplacing(std::filesystem::path(inputPath.string() + ".pal"),
                                HistogramFileBytes(BuildGreyHistogram(strip.data(), kStripSamples))))
            return StripOutcome::HistogramFailed;

        const StripEdges edges = StripEdgeTable(strip.data());
        StraightenStrip(strip.data(), edges, StripSlope(edges));
        second.reset();

        // Count rule window of the shifted strip; the bytes land in the same buffer.
        const std::uint8_t* grey = ConvertTo8Bit(strip.data(), kStripWidth, kStripHeight, false);
        const std::vector<std::uint8_t> small(
            ReduceWidthBicubic(grey, kStripWidth, kStripHeight, kStripReduction));
        strip = {};

        PicturePtr picture = PictureFromBottomUpRows(small, kStripOutputWidth, kStripHeight);
        if (!picture) return StripOutcome::OutputFailed;
        NeighbourhoodFilter(*picture, MedianRule, 3, RuleParameters{});
        return WriteGreyBmp(*picture, outputPath) ? StripOutcome::Written : StripOutcome::OutputFailed;
    } catch (const FileError&) {
        return StripOutcome::OutputFailed;
    } catch (const std::bad_alloc&) {
        return StripOutcome::OutputFailed;
    }
}

} // namespace orvane
