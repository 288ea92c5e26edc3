#include "imaging/byte_tables.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace orvane {

int GammaFromSetting(int t) {
    // In 64 bits and saturated: a setting far outside -100..100 gives a value
    // outside the valid gamma range instead of wrapping into it.
    const std::int64_t twice = 2 * static_cast<std::int64_t>(t);
    const std::int64_t gamma = t >= 0 ? 100 + twice : 100 + twice / 3;
    return static_cast<int>(std::clamp<std::int64_t>(gamma, INT32_MIN, INT32_MAX));
}

ByteTable GammaTable(double gamma) {
    ByteTable table{};
    for (int v = 0; v < 256; ++v) {
        const double value = 255.0 * std::pow(v / 255.0, gamma);
        table[v] = static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
    }
    return table;
}

ByteTable LuminosityContrastTable(int luminosity, int contrast) {
    const int lc = luminosity * 128 / 100;
    const int cc = contrast * 128 / 100;
    const int divisor = std::max(255 - cc, 1);
    ByteTable table{};
    for (int i = 0; i < 256; ++i) {
        table[i] = static_cast<std::uint8_t>(std::clamp(255 * (lc - cc + i) / divisor, 0, 255));
    }
    return table;
}

} // namespace orvane
