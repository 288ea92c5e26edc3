#pragma once
// The frame a scan delivers: the image of one exposure as SANE image data, top row
// first (as the result bitmap shows it), one grey frame.
//   16-bit: the corrected samples of the image read, in the machine's byte order,
//           scaled from the sensor's 14 bits (0..16383) to the full 16-bit range
//           (0..65535), or the sensor's own values;
//   8-bit:  the display picture of the result bitmap (conversion, gamma,
//           luminosity/contrast and sharpening with the settings given), without the
//           stamp the result bitmap carries;
//   preview: that picture reduced kPreviewFactor times in each direction.
#include "image/raw_image.h"
#include "imaging/display_settings.h"

#include <sane/sane.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane::sane {

// Each preview pixel is the mean of kPreviewFactor x kPreviewFactor picture pixels.
inline constexpr int kPreviewFactor = 4;

// How the result bitmap's picture is made, as the settings file holds it now (section
// SENSOR): the display window's rule (ConvertWith2p10000) and the display settings.
struct DisplayChoice {
    bool percentile = false;
    DisplaySettings settings;
};
DisplayChoice CurrentDisplayChoice();

struct Frame {
    SANE_Parameters parameters{};
    std::vector<std::uint8_t> bytes; // parameters.lines x parameters.bytes_per_line
};

// Parameters of a grey frame of `width` x `height` at `depth` bits.
SANE_Parameters GreyParameters(int width, int height, int depth);

// A 14-bit sample on the 16-bit scale: 0 stays 0, 16383 (and above) becomes 65535,
// rounded in between.
std::uint16_t FullRange(std::uint16_t sample14);

// `native`: the sensor's values as they are; else each through FullRange.
Frame CorrectedFrame(const RawImage& image, bool native);
// Consumes the pixels of `image` (the conversion works in place).
Frame DisplayFrame(RawImage& image, const DisplayChoice& choice);
// An 8-bit frame reduced `factor` times in each direction (the rows and columns that
// do not fill a whole block are left out); each pixel the rounded mean of its block.
Frame ReducedFrame(const Frame& frame, int factor);

} // namespace orvane::sane
