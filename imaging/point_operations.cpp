/*
 * Recolours a picture by looking up each channel byte in a 256-entry table. ApplyGamma and
 * ApplyLuminosityContrast check their arguments before any allocation, then run ApplyByteTable on
 * a fresh working copy, so the caller's picture stays unchanged.
 */
#include "imaging/point_operations.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace orvane {

void ApplyByteTable(Picture& rgb24, const ByteTable& table) {
    if (rgb24.IsEmpty() || rgb24.Format() != PixelFormat::Rgb24) {
        rgb24.SetStatus(PictureStatus::LockFailed);
        return;
    }
    // Counts pixel bytes only and leaves the row padding alone: a width of 5 gives 15 bytes of a
    // 16-byte row.
    const std::size_t rowBytes = static_cast<std::size_t>(rgb24.Width()) * 3;
    for (int y = 0; y < rgb24.Height(); ++y) {
        std::uint8_t* row = rgb24.Row(y);
        for (std::size_t i = 0; i < rowBytes; ++i) row[i] = table[row[i]];
    }
}

PicturePtr ApplyGamma(const Picture* picture, int gammaPercent) {
    if (gammaPercent < 33 || gammaPercent > 300 || picture == nullptr) return nullptr;
    PicturePtr result = MakeWorkingCopy(*picture);
    if (!result) return nullptr;
    // The working copy is non-empty and Rgb24, so the format check in ApplyByteTable passes. A
    // gammaPercent of 220 asks for the table of 2.2.
    ApplyByteTable(*result, GammaTable(gammaPercent / 100.0));
    return result;
}

PicturePtr ApplyLuminosityContrast(const Picture* picture, int luminosity, int contrast) {
    if (luminosity == 0 && contrast == 0) return nullptr;
    if (luminosity != 0 && (luminosity < -100 || luminosity > 100)) return nullptr;
    if (contrast < -100 || contrast > 100) return nullptr;
    if (picture == nullptr) return nullptr;
    PicturePtr result = MakeWorkingCopy(*picture);
    if (!result) return nullptr;
    ApplyByteTable(*result, LuminosityContrastTable(luminosity, contrast));
    return result;
}

} // namespace orvane
