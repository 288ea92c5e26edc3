#include "imaging/gaussian_sharpen.h"

#include "imaging/byte_planes.h"
#include "imaging/gauss_blur.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <vector>

namespace orvane {

namespace {

constexpr double kBlurEps = 0.01;

std::array<std::uint8_t, 256> FloorGammaTable(double exponent) {
    std::array<std::uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        const double value = std::floor(255.0 * std::pow(i / 255.0, exponent));
        table[i] = static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
    }
    return table;
}

inline void PutGrey(std::uint8_t* pixel, std::uint8_t grey) {
    pixel[0] = pixel[1] = pixel[2] = grey;
}

void ApplyGreyTable(Picture& picture, const std::array<std::uint8_t, 256>& table) {
    const int width = picture.Width();
    for (int y = 0; y < picture.Height(); ++y) {
        std::uint8_t* row = picture.Row(y);
        for (int x = 0; x < width; ++x) PutGrey(row + 3 * x, table[row[3 * x]]);
    }
}

void Sharpen(Picture& picture, int radius, double strength) {
    const int width = picture.Width();
    const int height = picture.Height();
    const std::size_t w = static_cast<std::size_t>(width);
    std::vector<double> plane(w * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = picture.Row(y);
        double* out = plane.data() + y * w;
        for (int x = 0; x < width; ++x) out[x] = row[3 * x];
    }
    const double sigma = 0.8 * radius;
    if (sigma > 0.0) {
        GaussBlurPass(plane.data(), width, height, BlurAxis::Rows, sigma, kBlurEps);
        GaussBlurPass(plane.data(), width, height, BlurAxis::Columns, sigma, kBlurEps);
    }
    const double keep = 1.0 - strength;
    std::vector<std::uint8_t> bytes(w * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = picture.Row(y);
        const double* blurred = plane.data() + y * w;
        std::uint8_t* grey = bytes.data() + y * w;
        for (int x = 0; x < width; ++x) {
            const double v = (row[3 * x] - strength * blurred[x]) / keep;
            // Clamping before the truncation gives the same byte and keeps the
            // conversion defined for any value (also when keep is 0).
            grey[x] = static_cast<std::uint8_t>(v > 0.0 ? std::min(v, 255.0) : 0.0);
        }
    }
    plane = {};
    Median3Plane(bytes.data(), width, height);
    Mean5Plane(bytes.data(), width, height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = picture.Row(y);
        const std::uint8_t* grey = bytes.data() + y * w;
        for (int x = 0; x < width; ++x) PutGrey(row + 3 * x, grey[x]);
    }
}

} // namespace

void GreyPass(Picture& rgb24, double gamma, int radius, double strength) {
    if (rgb24.IsEmpty() || rgb24.Format() != PixelFormat::Rgb24) {
        rgb24.SetStatus(PictureStatus::LockFailed);
        return;
    }
    if (gamma != 1.0 && gamma < 0.0) ApplyGreyTable(rgb24, FloorGammaTable(std::fabs(gamma)));
    if (radius != 0) Sharpen(rgb24, radius, strength);
    if (gamma != 1.0 && gamma > 0.0) ApplyGreyTable(rgb24, FloorGammaTable(gamma));
}

PicturePtr GaussianSharpen(const Picture* picture, int level, int type) {
    if (type < 1 || type > 3 || level < 33 || level > 93 || picture == nullptr) return nullptr;
    try {
        PicturePtr copy = MakeWorkingCopy(*picture);
        if (!copy) return nullptr;
        GreyPass(*copy, 1.0, 10, level / 100.0);
        if (type == 2) GreyPass(*copy, 1.7, 0, 0.0);
        if (type == 3) GreyPass(*copy, 2.6, 0, 0.0);
        return copy;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace orvane
