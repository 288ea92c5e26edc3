#pragma once
// The display settings of one finishing (gamma, luminosity/contrast, sharpening) and
// their application to the 8-bit grey values of a picture, in place.
#include "imaging/grey_sharpen.h"

namespace orvane {

struct DisplaySettings {
    int gammaPercent = 100; // ApplyGamma; 100 leaves the picture as it is
    int luminosity = 0;     // ApplyLuminosityContrast
    int contrast = 0;
    int filterLevel = 0; // GaussianSharpen level and type
    int filterType = 0;
};

// The grey values ApplyGamma (not for 100), ApplyLuminosityContrast and GaussianSharpen
// give, in place on 8-bit grey rows (step 1); each step is left out where its operation
// refuses its parameters (or, for the sharpening, memory runs out).
void ApplyDisplaySettings(const GreyRows& grey8, const DisplaySettings& settings);

} // namespace orvane
