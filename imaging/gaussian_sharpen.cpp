/*
 * Sharpens a picture on a 24-bit working copy, pass by pass, or a grey one in place, both through
 * GreyRows views whose step tells the shared row code how many bytes apart the grey values lie.
 */
#include "imaging/gaussian_sharpen.h"

#include "imaging/gaussian_sharpen_rows.h"
#include "imaging/grey_sharpen.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

namespace orvane {

namespace {

inline void PutGrey(std::uint8_t* pixel, std::uint8_t grey) {
    pixel[0] = pixel[1] = pixel[2] = grey;
}

void ApplyGreyTable(Picture& picture, const ByteTable& table) {
    const int width = picture.Width();
    for (int y = 0; y < picture.Height(); ++y) {
        std::uint8_t* row = picture.Row(y);
        // Only the first byte of a pixel is looked up, so 10, 20, 30 becomes three times
        // table[10].
        for (int x = 0; x < width; ++x) PutGrey(row + 3 * x, table[row[3 * x]]);
    }
}

GreyRows RowsOf(Picture& picture, int step) {
    return GreyRows{picture.Row(0), picture.Stride(), step, picture.Width(), picture.Height()};
}

} // namespace

void GreyPass(Picture& rgb24, double gamma, int radius, double strength) {
    if (rgb24.IsEmpty() || rgb24.Format() != PixelFormat::Rgb24) {
        rgb24.SetStatus(PictureStatus::LockFailed);
        return;
    }
    if (gamma != 1.0 && gamma < 0.0) ApplyGreyTable(rgb24, FloorGammaTable(std::fabs(gamma)));
    if (radius != 0) SharpenGreyRows(RowsOf(rgb24, 3), radius, strength);
    if (gamma != 1.0 && gamma > 0.0) ApplyGreyTable(rgb24, FloorGammaTable(gamma));
}

PicturePtr GaussianSharpen(const Picture* picture, int level, int type) {
    if (!ValidSharpen(level, type) || picture == nullptr) return nullptr;
    try {
        // The passes write in place, hence the copy.
        PicturePtr copy = MakeWorkingCopy(*picture);
        if (!copy) return nullptr;
        GreyPass(*copy, 1.0, 10, level / 100.0);
        // Radius 0 leaves the sharpening out, so this pass only puts the curve on the bytes
        // already sharpened.
        if (type == 2) GreyPass(*copy, 1.7, 0, 0.0);
        if (type == 3) GreyPass(*copy, 2.6, 0, 0.0);
        return copy;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool GaussianSharpenGrey(Picture& grey8, int level, int type) {
    // An empty picture must be turned away first, because RowsOf asks for row 0.
    if (!ValidSharpen(level, type) || grey8.IsEmpty() || grey8.Format() != PixelFormat::Grey8) return false;
    return GaussianSharpenRows(RowsOf(grey8, 1), level, type);
}

} // namespace orvane
