#include "imaging/display_settings.h"

#include "imaging/byte_tables.h"
#include "imaging/gaussian_sharpen_rows.h"

namespace orvane {

namespace {

void ApplyTable(const GreyRows& grey8, const ByteTable& table) {
    for (int y = 0; y < grey8.height; ++y) {
        std::uint8_t* row = grey8.first + y * grey8.stride;
        for (int x = 0; x < grey8.width; ++x) row[x] = table[row[x]];
    }
}

} // namespace

void ApplyDisplaySettings(const GreyRows& grey8, const DisplaySettings& settings) {
    if (grey8.first == nullptr || grey8.width <= 0 || grey8.height <= 0) return;
    // The tables and the filter of the 24-bit operations on the grey values; the
    // parameters are refused where those operations return none.
    const int g = settings.gammaPercent;
    if (g != 100 && g >= 33 && g <= 300) ApplyTable(grey8, GammaTable(g / 100.0));
    const int l = settings.luminosity;
    const int c = settings.contrast;
    if (!(l == 0 && c == 0) && !(l != 0 && (l < -100 || l > 100)) && c >= -100 && c <= 100)
        ApplyTable(grey8, LuminosityContrastTable(l, c));
    (void)GaussianSharpenRows(grey8, settings.filterLevel, settings.filterType);
}

} // namespace orvane
