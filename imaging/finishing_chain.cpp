#include "imaging/finishing_chain.h"

#include "imaging/display_conversion.h"
#include "imaging/gaussian_sharpen.h"
#include "imaging/grey_dib.h"
#include "imaging/little_endian.h"
#include "imaging/point_operations.h"
#include "imaging/populated_image.h"
#include "imaging/stamping.h"
#include "platform/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include <sys/mman.h>

namespace orvane {

namespace {

constexpr float kBitmapResolution = 1270.0f;
// Rows above the place a stamp is drawn at that the band holds as well: far more than
// a line of its text can reach beyond that place.
constexpr int kBandMargin = 64;
// The encoder's 24-bit file: 14-byte file header and 40-byte information header.
constexpr std::size_t kEncoderHeaderBytes = 54;

bool IsGrey(const PicturePtr& picture) {
    return picture && !picture->IsEmpty() && picture->Format() == PixelFormat::Grey8;
}

void Replace(PicturePtr& picture, PicturePtr result) {
    if (result) picture = std::move(result);
}

// A 24-bit image of the picture's size over memory that is only taken where it is
// written: the rows from `top` on hold the grey picture's pixels, the rows above it
// are never touched (and so cost nothing). The stamps draw into it where they would
// draw into the whole 24-bit copy.
QImage BandImage(const Picture& grey8, int top) {
    const int width = grey8.Width();
    const int height = grey8.Height();
    const qsizetype stride = (static_cast<qsizetype>(width) * 3 + 3) & ~qsizetype(3);
    const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    struct Mapping {
        void* at;
        std::size_t size;
    };
    auto* mapping = new Mapping{memory, bytes};
    QImage band(
        static_cast<uchar*>(memory), width, height, stride, QImage::Format_BGR888,
        [](void* m) {
            auto* owned = static_cast<Mapping*>(m);
            ::munmap(owned->at, owned->size);
            delete owned;
        },
        mapping);
    band.setDotsPerMeterX(grey8.Image().dotsPerMeterX());
    band.setDotsPerMeterY(grey8.Image().dotsPerMeterY());
    for (int y = top; y < height; ++y) GreyToRgb24(grey8.Row(y), width, band.scanLine(y));
    return band;
}

// A stamp drawn by `draw` into the band from `top` on; the grey picture takes the blue
// bytes of the stamped rows.
template <class Draw> FinishedPicture StampBand(PicturePtr grey, int top, Draw&& draw) {
    FinishedPicture finished;
    try {
        top = std::clamp(top, 0, grey->Height());
        Picture band(BandImage(*grey, top));
        band.SetResolution(grey->HorizontalResolution(), grey->VerticalResolution());
        if (!draw(band)) grey->SetStatus(PictureStatus::DrawFailed);
        for (int y = top; y < grey->Height(); ++y) BlueBytes(band.Row(y), grey->Width(), grey->Row(y));
        finished.band = band.Image();
        finished.bandTop = top;
    } catch (const std::bad_alloc&) {
        // As a stamp whose copy cannot be made: the picture stays as it was.
    }
    finished.picture = std::move(grey);
    return finished;
}

} // namespace

PicturePtr FinishedPicture::Composed() const {
    if (!picture) return nullptr;
    if (!HasBand()) return MakeWorkingCopy(*picture);
    PicturePtr whole = CreateBitmap(picture->Width(), picture->Height(), PixelFormat::Rgb24);
    if (!whole) return nullptr;
    const int width = picture->Width();
    for (int y = 0; y < picture->Height(); ++y) {
        std::uint8_t* out = whole->Row(y);
        if (y >= bandTop) {
            std::memcpy(out, band.constScanLine(y), static_cast<std::size_t>(width) * 3);
        } else {
            GreyToRgb24(picture->Row(y), width, out);
        }
    }
    whole->SetResolution(picture->HorizontalResolution(), picture->VerticalResolution());
    return whole;
}

DisplayConversion::DisplayConversion(int width, int height, bool percentile)
    : width_(width), height_(height), percentile_(percentile) {}

void DisplayConversion::Count(const std::uint16_t* samples, int rows) {
    AddToGreyHistogram(histogram_, samples,
                       static_cast<std::size_t>(width_) * static_cast<std::size_t>(rows));
}

PicturePtr DisplayConversion::MakePicture() {
    const DisplayWindow window = ChooseDisplayWindow(histogram_, width_, height_, percentile_);
    lut_ = BuildWindowLut(window.low, window.high);
    QImage image = PopulatedImage(width_, height_, QImage::Format_Grayscale8);
    if (image.isNull()) return nullptr;
    auto picture = std::make_unique<Picture>(std::move(image));
    constexpr float dpi = static_cast<float>(GreyDib8::kPixelsPerMetre * 0.0254);
    picture->SetResolution(dpi, dpi);
    return picture;
}

DisplayWindow DisplayConversion::Window() const {
    return WidenedWindow(ChooseDisplayWindow(histogram_, width_, height_, percentile_));
}

void DisplayConversion::Convert(const std::uint16_t* samples, int firstRow, int rows,
                                Picture& picture) const {
    const std::size_t w = static_cast<std::size_t>(width_);
    for (int r = 0; r < rows; ++r) {
        // Buffer row 0 is the bottom row of the picture.
        const std::uint16_t* in = samples + static_cast<std::size_t>(r) * w;
        MapThroughLut(lut_, in, w, picture.Row(height_ - 1 - (firstRow + r)));
    }
}

PicturePtr ConvertForDisplay(const std::uint16_t* samples, int width, int height, bool percentile) {
    if (samples == nullptr || width <= 0 || height <= 0) return nullptr;
    DisplayConversion conversion(width, height, percentile);
    conversion.Count(samples, height);
    PicturePtr picture = conversion.MakePicture();
    if (picture) conversion.Convert(samples, 0, height, *picture);
    return picture;
}

void ApplyDisplaySettings(PicturePtr& picture, const DisplaySettings& settings) {
    if (!IsGrey(picture)) {
        if (settings.gammaPercent != 100) Replace(picture, ApplyGamma(picture.get(), settings.gammaPercent));
        Replace(picture, ApplyLuminosityContrast(picture.get(), settings.luminosity, settings.contrast));
        Replace(picture, GaussianSharpen(picture.get(), settings.filterLevel, settings.filterType));
        return;
    }
    // The same tables and filter on the grey values, in place.
    ApplyDisplaySettings(GreyRows{picture->Row(0), picture->Stride(), 1, picture->Width(), picture->Height()},
                         settings);
}

FinishedPicture StampSensorMark(PicturePtr picture, const Picture* mark, const std::string& text) {
    if (!picture || mark == nullptr) return FinishedPicture{std::move(picture), {}, 0};
    if (!IsGrey(picture)) {
        Replace(picture, StampMark(picture.get(), mark, text));
        return FinishedPicture{std::move(picture), {}, 0};
    }
    const int markHeight = mark->IsEmpty() ? 0 : mark->Height();
    const QRect place =
        MarkPlace(picture->Width(), picture->Height(), mark->IsEmpty() ? 0 : mark->Width(), markHeight);
    // The place, or the text's box 5 pixels above it.
    const int top = place.top() - 5 - kBandMargin;
    return StampBand(std::move(picture), top,
                     [&](Picture& band) { return DrawSensorMark(band, *mark, text); });
}

FinishedPicture StampProductText(PicturePtr picture) {
    if (!picture) return FinishedPicture{};
    if (!IsGrey(picture)) {
        Replace(picture, StampText(picture.get()));
        return FinishedPicture{std::move(picture), {}, 0};
    }
    // The line of text ends at the bottom margin.
    const int top = picture->Height() - kStampMargin - kBandMargin;
    return StampBand(std::move(picture), top, [](Picture& band) { return DrawProductText(band); });
}

void GiveBitmapResolution(FinishedPicture& finished) {
    if (finished.picture) finished.picture->SetResolution(kBitmapResolution, kBitmapResolution);
}

bool WriteEncoderBmpFile(int fd, const FinishedPicture& finished) {
    const Picture* picture = finished.picture.get();
    if (picture == nullptr || picture->IsEmpty()) {
        errno = EINVAL;
        return false;
    }
    // Rows of a format other than grey or 24-bit are read through a 24-bit copy.
    PicturePtr converted;
    if (picture->Format() != PixelFormat::Grey8 && picture->Format() != PixelFormat::Rgb24) {
        converted = MakeWorkingCopy(*picture);
        if (!converted) {
            errno = ENOMEM;
            return false;
        }
        picture = converted.get();
    }
    const int width = picture->Width();
    const int height = picture->Height();
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t(3);
    const std::size_t imageBytes = rowBytes * static_cast<std::size_t>(height);
    // The header the image writer gives a 24-bit picture: no colour table, the image
    // size stated, the resolution in whole pixels per metre rounded to the nearest.
    std::uint8_t header[kEncoderHeaderBytes] = {};
    header[0] = 'B';
    header[1] = 'M';
    PutU32(header + 2, static_cast<std::uint32_t>(imageBytes + kEncoderHeaderBytes));
    PutU32(header + 10, kEncoderHeaderBytes);
    PutU32(header + 14, 40);
    PutI32(header + 18, width);
    PutI32(header + 22, height);
    PutU16(header + 26, 1);
    PutU16(header + 28, 24);
    PutU32(header + 34, static_cast<std::uint32_t>(imageBytes));
    const double dotsPerMetre = 1.0 / 0.0254;
    PutI32(header + 38, static_cast<std::int32_t>(picture->HorizontalResolution() * dotsPerMetre + 0.5));
    PutI32(header + 42, static_cast<std::int32_t>(picture->VerticalResolution() * dotsPerMetre + 0.5));
    if (!WriteAll(fd, header, sizeof header)) return false;

    const bool grey = picture->Format() == PixelFormat::Grey8;
    std::vector<std::uint8_t> block(std::max(kWriteBlockBytes, rowBytes));
    const std::size_t rowsPerBlock = block.size() / rowBytes;
    std::size_t filled = 0;
    for (int y = height - 1; y >= 0; --y) {
        std::uint8_t* out = block.data() + filled * rowBytes;
        const std::uint8_t* rgb = nullptr;
        if (finished.HasBand() && y >= finished.bandTop) {
            rgb = finished.band.constScanLine(y);
        } else if (!grey) {
            rgb = picture->Row(y);
        }
        if (rgb != nullptr) {
            std::memcpy(out, rgb, static_cast<std::size_t>(width) * 3);
        } else {
            GreyToRgb24(picture->Row(y), width, out);
        }
        std::memset(out + static_cast<std::size_t>(width) * 3, 0,
                    rowBytes - static_cast<std::size_t>(width) * 3);
        if (++filled == rowsPerBlock || y == 0) {
            if (!WriteAll(fd, block.data(), filled * rowBytes)) return false;
            filled = 0;
        }
    }
    return true;
}

bool SaveWithEncoder(const FinishedPicture& finished, const std::filesystem::path& path,
                     const ImageEncoder& encoder) {
    if (!finished.picture) return false;
    if (!finished.HasBand()) return SaveWithEncoder(*finished.picture, path, encoder);
    const PicturePtr whole = finished.Composed();
    return whole && SaveWithEncoder(*whole, path, encoder);
}

} // namespace orvane
