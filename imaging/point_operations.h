#pragma once
// The point operations that follow the display conversion: gamma and
// luminosity/contrast, applied to every channel through a 256-entry table.
#include "imaging/picture.h"

#include <array>
#include <cstdint>

namespace orvane {

using ByteTable = std::array<std::uint8_t, 256>;

// Gamma times 100 for the setting t: 100 + 2t for t >= 0, 100 + 2t / 3 (truncated
// toward zero) below, so -100 gives 34, 0 gives 100 and 100 gives 300.
int GammaFromSetting(int t);

// entry v = 255 x (v / 255)^gamma rounded to the nearest integer.
ByteTable GammaTable(double gamma);

// The table of luminosity L and contrast C (each -100..100): grey Cc - Lc maps to
// 0, grey 255 - Lc to 255, linear in between (Lc, Cc = L, C x 128 / 100).
ByteTable LuminosityContrastTable(int luminosity, int contrast);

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
