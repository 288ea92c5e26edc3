/*
 * Runs the filter in place on a view of grey values: the parameters are checked, the type picks a
 * gamma table or none, and running out of memory is reported as false.
 */
#include "imaging/gaussian_sharpen_rows.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace orvane {

bool ValidSharpen(int level, int type) {
    return type >= 1 && type <= 3 && level >= 33 && level <= 93;
}

ByteTable FloorGammaTable(double exponent) {
    ByteTable table{};
    for (int i = 0; i < 256; ++i) {
        // Rounds down: i = 100 with exponent 1.7 gives 51.93, stored as 51.
        const double value = std::floor(255.0 * std::pow(i / 255.0, exponent));
        table[i] = static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
    }
    return table;
}

const ByteTable* TypeCurve(int type) {
    // Built on the first call and kept, so the returned pointers stay valid.
    static const ByteTable curve17 = FloorGammaTable(1.7);
    static const ByteTable curve26 = FloorGammaTable(2.6);
    if (type == 2) return &curve17;
    if (type == 3) return &curve26;
    return nullptr;
}

bool GaussianSharpenRows(const GreyRows& rows, int level, int type) {
    if (!ValidSharpen(level, type)) return false;
    try {
        // The sharpening pass and the type's curve in one pass over the rows.
        SharpenGreyRows(rows, 10, level / 100.0, TypeCurve(type));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace orvane
