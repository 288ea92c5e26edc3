#pragma once
// The 256-entry tables of the point operations that follow the display conversion:
// gamma and luminosity/contrast.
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

} // namespace orvane
