#include "frame.h"

#include "config/settings_keys.h"
#include "imaging/display_conversion.h"
#include "imaging/gaussian_sharpen.h"
#include "imaging/grey_dib.h"
#include "imaging/point_operations.h"

#include <cstring>

namespace orvane::sane {

DisplaySettings CurrentDisplaySettings() {
    DisplaySettings s;
    s.percentile = settings::ConvertWith2p10000();
    s.gammaPercent = GammaFromSetting(settings::AcqGamma());
    s.luminosity = settings::AcqLuminosity();
    s.contrast = settings::AcqContrast();
    s.filter = settings::AcqFilter();
    s.filterLevel = settings::AcqFilterLevel();
    return s;
}

SANE_Parameters GreyParameters(int width, int height, int depth) {
    SANE_Parameters p{};
    p.format = SANE_FRAME_GRAY;
    p.last_frame = SANE_TRUE;
    p.pixels_per_line = width;
    p.lines = height;
    p.depth = depth;
    p.bytes_per_line = width * (depth / 8);
    return p;
}

Frame CorrectedFrame(const RawImage& image) {
    const int w = image.Width();
    const int h = image.Height();
    Frame frame;
    frame.parameters = GreyParameters(w, h, 16);
    const std::size_t rowBytes = std::size_t(w) * 2;
    frame.bytes.resize(rowBytes * std::size_t(h));
    // Buffer row 0 is the bottom row of the picture.
    for (int y = 0; y < h; ++y)
        std::memcpy(frame.bytes.data() + std::size_t(y) * rowBytes,
                    image.Pixels() + std::size_t(h - 1 - y) * w, rowBytes);
    return frame;
}

Frame DisplayFrame(RawImage& image, const DisplaySettings& settings) {
    const int w = image.Width();
    const int h = image.Height();
    // The chain of the result bitmap: conversion, grey picture, gamma (when not 100),
    // luminosity/contrast, sharpening; an operation that returns no picture changes nothing.
    const std::uint8_t* grey = ConvertTo8Bit(image.Pixels(), w, h, settings.percentile);
    PicturePtr picture = MakeGreyBitmap(grey, w, h);
    if (!picture) return {};
    const auto replace = [&picture](PicturePtr next) {
        if (next) picture = std::move(next);
    };
    if (settings.gammaPercent != 100) replace(ApplyGamma(picture.get(), settings.gammaPercent));
    replace(ApplyLuminosityContrast(picture.get(), settings.luminosity, settings.contrast));
    replace(GaussianSharpen(picture.get(), settings.filter, settings.filterLevel));

    // The picture's rows are top row first; grey is the blue byte of a 24-bit picture.
    QImage& rows = picture->Image();
    if (picture->Format() != PixelFormat::Grey8 && picture->Format() != PixelFormat::Rgb24)
        rows = rows.convertToFormat(QImage::Format_Grayscale8);
    const int step = picture->Format() == PixelFormat::Rgb24 ? 3 : 1;
    Frame frame;
    frame.parameters = GreyParameters(picture->Width(), picture->Height(), 8);
    frame.bytes.resize(std::size_t(picture->Width()) * std::size_t(picture->Height()));
    std::uint8_t* out = frame.bytes.data();
    for (int y = 0; y < picture->Height(); ++y) {
        const std::uint8_t* row = picture->Row(y);
        for (int x = 0; x < picture->Width(); ++x) *out++ = row[x * step];
    }
    return frame;
}

} // namespace orvane::sane
