#pragma once
// The point operations that follow the display conversion: gamma and
// luminosity/contrast, applied to every channel through a 256-entry table.
#include "imaging/byte_tables.h"
#include "imaging/picture.h"

#include <array>
#include <cstdint>

namespace orvane {

// Replaces every byte of the Rgb24 picture's pixels (all three channels) by its entry.
void ApplyByteTable(Picture& rgb24, const ByteTable& table);

// New 24-bit picture with the gamma gammaPercent / 100 applied (values above 100
// darken the middle greys); none when gammaPercent is outside 33..300, there is no
// picture, or the new picture cannot be made.
PicturePtr ApplyGamma(const Picture* picture, int gammaPercent);

// New 24-bit picture with luminosity and contrast applied; none when both are 0, a
// non-zero luminosity or the contrast is outside -100..100, there is no picture,
// or the new picture cannot be made.
PicturePtr ApplyLuminosityContrast(const Picture* picture, int luminosity, int contrast);

} // namespace orvane
