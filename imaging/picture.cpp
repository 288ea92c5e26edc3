#include "imaging/picture.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

#include <cstring>

namespace orvane {

namespace {

constexpr double kInchesPerMetre = 1.0 / 0.0254;

float DpiFromDotsPerMetre(int dotsPerMetre) {
    return static_cast<float>(dotsPerMetre / kInchesPerMetre);
}

} // namespace

Picture::Picture(QImage image) : image_(std::move(image)) {
    if (!image_.isNull() && image_.dotsPerMeterX() > 0 && image_.dotsPerMeterY() > 0) {
        dpiX_ = DpiFromDotsPerMetre(image_.dotsPerMeterX());
        dpiY_ = DpiFromDotsPerMetre(image_.dotsPerMeterY());
    }
}

PixelFormat Picture::Format() const {
    switch (image_.format()) {
    case QImage::Format_BGR888:
        return PixelFormat::Rgb24;
    case QImage::Format_ARGB32:
        return PixelFormat::Argb32;
    case QImage::Format_Grayscale8:
        return PixelFormat::Grey8;
    default:
        return PixelFormat::Other;
    }
}

void Picture::SetResolution(float horizontal, float vertical) {
    dpiX_ = horizontal;
    dpiY_ = vertical;
    if (!image_.isNull()) {
        image_.setDotsPerMeterX(static_cast<int>(horizontal * kInchesPerMetre + 0.5));
        image_.setDotsPerMeterY(static_cast<int>(vertical * kInchesPerMetre + 0.5));
    }
}

QImage::Format ToQtFormat(PixelFormat format) {
    switch (format) {
    case PixelFormat::Rgb24:
        return QImage::Format_BGR888;
    case PixelFormat::Argb32:
        return QImage::Format_ARGB32;
    case PixelFormat::Grey8:
        return QImage::Format_Grayscale8;
    case PixelFormat::Other:
        break;
    }
    return QImage::Format_Invalid;
}

PicturePtr CreateBitmap(int width, int height, PixelFormat format) {
    if (width <= 0 || height <= 0 || format == PixelFormat::Other) return nullptr;
    QImage image(width, height, ToQtFormat(format));
    if (image.isNull()) return nullptr; // too large: QImage refuses the allocation
    image.fill(0);
    auto picture = std::make_unique<Picture>(std::move(image));
    picture->SetResolution(Picture::kDefaultResolution, Picture::kDefaultResolution);
    return picture;
}

PicturePtr DecodePicture(const std::filesystem::path& file) {
    QImageReader reader(QString::fromStdString(file.string()));
    QImage image = reader.read();
    if (image.isNull()) return nullptr;
    return std::make_unique<Picture>(std::move(image));
}

PicturePtr DecodePicture(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return nullptr;
    QImage image;
    if (!image.loadFromData(bytes.data(), static_cast<int>(bytes.size()))) return nullptr;
    return std::make_unique<Picture>(std::move(image));
}

PicturePtr MakeWorkingCopy(const Picture& picture) {
    if (picture.IsEmpty()) return nullptr;
    const QImage& source = picture.Image();
    const int width = source.width();
    const int height = source.height();
    QImage copy;
    if (source.format() == QImage::Format_BGR888) {
        copy = source.copy();
    } else if (source.format() == QImage::Format_Grayscale8) {
        copy = QImage(width, height, QImage::Format_BGR888);
        if (!copy.isNull()) {
            for (int y = 0; y < height; ++y) {
                const std::uint8_t* in = source.constScanLine(y);
                std::uint8_t* out = copy.scanLine(y);
                for (int x = 0; x < width; ++x) {
                    out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = in[x];
                }
            }
        }
    } else if (source.hasAlphaChannel()) {
        // Drawn over a new, black bitmap: the colours are composed with their alpha.
        copy = QImage(width, height, QImage::Format_BGR888);
        if (!copy.isNull()) {
            copy.fill(Qt::black);
            QPainter painter(&copy);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            painter.drawImage(0, 0, source);
        }
    } else {
        copy = source.convertToFormat(QImage::Format_BGR888);
    }
    if (copy.isNull()) return nullptr;
    auto result = std::make_unique<Picture>(std::move(copy));
    result->SetResolution(picture.HorizontalResolution(), picture.VerticalResolution());
    return result;
}

PicturePtr ClonePicture(const Picture& picture) {
    if (picture.IsEmpty()) return nullptr;
    QImage copy = picture.Image().copy();
    if (copy.isNull()) return nullptr;
    auto result = std::make_unique<Picture>(std::move(copy));
    result->SetResolution(picture.HorizontalResolution(), picture.VerticalResolution());
    return result;
}

void RotateFlipPicture(Picture& picture, RotateFlip operation) {
    if (picture.IsEmpty()) return;
    const float dpiX = picture.HorizontalResolution();
    const float dpiY = picture.VerticalResolution();
    QImage& image = picture.Image();
    switch (operation) {
    case RotateFlip::Rotate90FlipNone:
        image = image.transformed(QTransform().rotate(90));
        picture.SetResolution(dpiY, dpiX);
        return;
    case RotateFlip::Rotate270FlipNone:
        image = image.transformed(QTransform().rotate(270));
        picture.SetResolution(dpiY, dpiX);
        return;
    case RotateFlip::RotateNoneFlipX:
        image.mirror(true, false);
        break;
    case RotateFlip::RotateNoneFlipY:
        image.mirror(false, true);
        break;
    }
    picture.SetResolution(dpiX, dpiY);
}

} // namespace orvane
