/*
 * Turns a raw image into a grey SANE frame, either as 16-bit samples or as the 8-bit display
 * picture, and shrinks the latter for a preview. CorrectedFrame and DisplayFrame both turn the
 * bottom-first rows over, so ReducedFrame works on rows that are already top first. GreyParameters
 * describes every frame, and the byte buffers are sized to match it.
 */
#include "frame.h"

#include "config/settings_keys.h"
#include "imaging/byte_tables.h"
#include "imaging/display_conversion.h"

#include <algorithm>
#include <cstring>

namespace orvane::sane {

DisplayChoice CurrentDisplayChoice() {
    DisplayChoice c;
    c.percentile = settings::ConvertWith2p10000();
    c.settings.gammaPercent = GammaFromSetting(settings::AcqGamma());
    c.settings.luminosity = settings::AcqLuminosity();
    c.settings.contrast = settings::AcqContrast();
    // AcqFilter holds the sharpening level, AcqFilterLevel its type.
    c.settings.filterLevel = settings::AcqFilter();
    c.settings.filterType = settings::AcqFilterLevel();
    return c;
}

SANE_Parameters GreyParameters(int width, int height, int depth) {
    SANE_Parameters p{};
    p.format = SANE_FRAME_GRAY;
    p.last_frame = SANE_TRUE;
    p.pixels_per_line = width;
    p.lines = height;
    p.depth = depth;
    // Rows are packed without padding, and the depth must be a multiple of 8: 1000 pixels at 16
    // bits take 2000 bytes.
    p.bytes_per_line = width * (depth / 8);
    return p;
}

std::uint16_t FullRange(std::uint16_t sample14) {
    constexpr std::uint32_t kTop14 = 16383;
    const std::uint32_t v = std::min<std::uint32_t>(sample14, kTop14);
    // Adding half the divisor rounds to nearest: 8192 gives 32770, where plain division would give
    // 32769. The largest product, 16383 * 65535, still fits in 32 bits.
    return static_cast<std::uint16_t>((v * 65535u + kTop14 / 2) / kTop14);
}

Frame CorrectedFrame(const RawImage& image, bool native) {
    const int w = image.Width();
    const int h = image.Height();
    Frame frame;
    frame.parameters = GreyParameters(w, h, 16);
    const std::size_t rowBytes = std::size_t(w) * 2;
    frame.bytes.resize(rowBytes * std::size_t(h));
    // Buffer row 0 is the bottom row of the picture.
    for (int y = 0; y < h; ++y) {
        // With h = 3, output row 0 takes buffer row 2 and output row 2 takes buffer row 0.
        const std::uint16_t* in = image.Pixels() + std::size_t(h - 1 - y) * std::size_t(w);
        auto* out = reinterpret_cast<std::uint16_t*>(frame.bytes.data() + std::size_t(y) * rowBytes);
        if (native)
            std::memcpy(out, in, rowBytes);
        else
            std::transform(in, in + w, out, FullRange);
    }
    return frame;
}

Frame DisplayFrame(RawImage& image, const DisplayChoice& choice) {
    const int w = image.Width();
    const int h = image.Height();
    // The chain of the result bitmap: the conversion, the rows top first, then the
    // display settings on the grey values.
    const std::uint8_t* grey = ConvertTo8Bit(image.Pixels(), w, h, choice.percentile);
    Frame frame;
    frame.parameters = GreyParameters(w, h, 8);
    frame.bytes.resize(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y)
        std::memcpy(frame.bytes.data() + std::size_t(y) * std::size_t(w),
                    grey + std::size_t(h - 1 - y) * std::size_t(w), std::size_t(w));
    // Works on the frame's own bytes, after the copy has put the rows in their final order.
    ApplyDisplaySettings(GreyRows{frame.bytes.data(), w, 1, w, h}, choice.settings);
    return frame;
}

Frame ReducedFrame(const Frame& frame, int factor) {
    // The factor must be above zero. A width of 1003 with factor 4 gives 250 pixels.
    const int w = frame.parameters.pixels_per_line / factor;
    const int h = frame.parameters.lines / factor;
    // The step between source rows is the full source width, not w * factor, or the left-out
    // columns would shift each following row.
    const std::size_t stride = std::size_t(frame.parameters.bytes_per_line);
    Frame reduced;
    reduced.parameters = GreyParameters(w, h, 8);
    reduced.bytes.resize(std::size_t(w) * std::size_t(h));
    // Half a block is added before dividing: with 16 pixels, a sum of 24 gives 2. The largest sum,
    // 4080, gives 255, so the result fits a byte.
    const unsigned block = unsigned(factor * factor);
    std::vector<unsigned> sums(static_cast<std::size_t>(w));
    for (int y = 0; y < h; ++y) {
        // One sum for each output column, started afresh for each output row.
        std::fill(sums.begin(), sums.end(), 0u);
        for (int r = 0; r < factor; ++r) {
            const std::uint8_t* row = frame.bytes.data() + std::size_t(y * factor + r) * stride;
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < factor; ++c) sums[std::size_t(x)] += row[x * factor + c];
        }
        std::uint8_t* out = reduced.bytes.data() + std::size_t(y) * std::size_t(w);
        for (int x = 0; x < w; ++x)
            out[x] = static_cast<std::uint8_t>((sums[std::size_t(x)] + block / 2) / block);
    }
    return reduced;
}

} // namespace orvane::sane
