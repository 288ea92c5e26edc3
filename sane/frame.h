#pragma once
// The frame a scan delivers: the image of one exposure as SANE image data, top row
// first (as the result bitmap shows it), one grey frame.
//   16-bit: the corrected samples of the image read, in the machine's byte order;
//   8-bit:  the display picture of the result bitmap (conversion, gamma,
//           luminosity/contrast and sharpening with the settings given), without the
//           stamp the result bitmap carries.
#include "image/raw_image.h"

#include <sane/sane.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane::sane {

// The display settings of the result bitmap (section SENSOR of the settings).
struct DisplaySettings {
    bool percentile = false; // ConvertWith2p10000
    int gammaPercent = 100;  // GammaFromSetting(AcqGamma)
    int luminosity = 0;      // AcqLuminosity
    int contrast = 0;        // AcqContrast
    int filter = 0;          // AcqFilter: the sharpening level
    int filterLevel = 0;     // AcqFilterLevel: the sharpening type
};

// The display settings as the settings file holds them now.
DisplaySettings CurrentDisplaySettings();

struct Frame {
    SANE_Parameters parameters{};
    std::vector<std::uint8_t> bytes; // parameters.lines x parameters.bytes_per_line
};

// Parameters of a grey frame of `width` x `height` at `depth` bits.
SANE_Parameters GreyParameters(int width, int height, int depth);

Frame CorrectedFrame(const RawImage& image);
// Consumes the pixels of `image` (the conversion works in place). An empty frame when the
// picture could not be made (memory).
Frame DisplayFrame(RawImage& image, const DisplaySettings& settings);

} // namespace orvane::sane
