/*
 * Turns encoded bytes into Picture objects and converts, copies and turns them. Both decoders end
 * in FromDecoded, which settles the resolution on the QImage before the Picture constructor reads
 * it. The resolution lives twice, as float dpi in the Picture and as whole dots per metre in the
 * QImage; SetResolution writes both, so code that makes or replaces an image calls it last.
 * Functions that make a picture return nullptr on failure, while RotateFlipPicture works in place.
 */
#include "imaging/picture.h"

#include "platform/file_io.h"
#include "platform/multiversion.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>

#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace orvane {

namespace {

constexpr double kInchesPerMetre = 1.0 / 0.0254;

float DpiFromDotsPerMetre(int dotsPerMetre) {
    return static_cast<float>(dotsPerMetre / kInchesPerMetre);
}

std::uint32_t BigEndian32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Whether the encoded picture states its resolution: a PNG with a pHYs chunk before its
// image data, a BMP with non-zero pixels per metre. Other formats: whether the decoder set
// anything but the toolkit's own default.
bool StatesResolution(std::span<const std::uint8_t> bytes, const QImage& decoded) {
    static const std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPng, 8) == 0) {
        // Walks the chunks from just behind the 8-byte signature. The loop condition guarantees
        // that length and type can be read, and also that the subtraction in the length check
        // below cannot wrap.
        for (std::size_t at = 8; at + 8 <= bytes.size();) {
            const std::uint32_t length = BigEndian32(bytes.data() + at);
            const std::uint8_t* type = bytes.data() + at + 4;
            if (std::memcmp(type, "pHYs", 4) == 0) return true;
            if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) return false;
            // A chunk reaching past the bytes at hand ends the search as "not stated", which also
            // keeps a huge length from moving the position out of range.
            if (length > bytes.size() - at - 8) return false;
            // 12 is the length, type and checksum fields of 4 bytes each. An IHDR chunk at 8 with
            // 13 data bytes puts the next chunk at 8 + 12 + 13 = 33.
            at += 12 + std::size_t(length);
        }
        return false;
    }
    if (bytes.size() >= 14 + 40 && bytes[0] == 'B' && bytes[1] == 'M') {
        // The info header follows the 14-byte file header; its bytes 24 and 28 start the
        // horizontal and vertical pixels per metre. The values are signed, and a negative one
        // counts as not stated, like zero.
        const std::uint8_t* info = bytes.data() + 14;
        const std::uint32_t infoSize = info[0] | info[1] << 8 | info[2] << 16 | std::uint32_t(info[3]) << 24;
        if (infoSize < 40) return false; // the old core header has no resolution
        const auto field = [&](int at) {
            return info[at] | info[at + 1] << 8 | info[at + 2] << 16 | info[at + 3] << 24;
        };
        return field(24) > 0 && field(28) > 0;
    }
    // A fresh image carries the toolkit's default, so a file that states exactly that value cannot
    // be told from one that states none.
    const QImage blank(1, 1, QImage::Format_Mono);
    return decoded.dotsPerMeterX() != blank.dotsPerMeterX() ||
           decoded.dotsPerMeterY() != blank.dotsPerMeterY();
}

// A decoded picture that states no resolution gets 96 dpi (3780 pixels per metre), what
// the practice's Windows tools assume, instead of whatever default the toolkit has.
PicturePtr FromDecoded(QImage image, std::span<const std::uint8_t> bytes) {
    if (image.isNull()) return nullptr;
    if (!StatesResolution(bytes, image)) {
        // 96 x 39.37 + 0.5 is cut to 3780. The Picture constructor converts this back, so the
        // picture reports about 96.012 dpi, not exactly 96.
        const int dotsPerMetre = static_cast<int>(Picture::kDefaultResolution * kInchesPerMetre + 0.5);
        image.setDotsPerMeterX(dotsPerMetre);
        image.setDotsPerMeterY(dotsPerMetre);
    }
    return std::make_unique<Picture>(std::move(image));
}

} // namespace

Picture::Picture(QImage image) : image_(std::move(image)) {
    // Both axes must be positive, otherwise both keep the default of 96.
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
    // Decoded images may have other layouts, such as 32-bit without alpha; they count as Other
    // until MakeWorkingCopy converts them.
    default:
        return PixelFormat::Other;
    }
}

// The floats keep the exact values while the image gets them rounded to whole dots per metre: 300
// dpi becomes 11811, which would read back as slightly less than 300.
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
    // QImage does not clear the memory it allocates, so the blank picture depends on this fill.
    image.fill(0);
    auto picture = std::make_unique<Picture>(std::move(image));
    // Replaces the value the constructor derived from the toolkit's default.
    picture->SetResolution(Picture::kDefaultResolution, Picture::kDefaultResolution);
    return picture;
}

PicturePtr DecodePicture(const std::filesystem::path& file) {
    // Only a regular file is decoded: a FIFO or a device in its place cannot hang us.
    const int fd = OpenRegularFile(file, O_RDONLY);
    if (fd < 0) return nullptr;
    QFile input;
    // After a successful open the QFile owns the descriptor and closes it on every return; after a
    // failed one it is still ours to close.
    if (!input.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    // The head is enough to find the resolution fields of a PNG or a BMP.
    const QByteArray head = input.peek(64 * 1024);
    // Peeking left the read position at the start, so the reader still sees the whole file.
    QImageReader reader(&input);
    QImage image = reader.read();
    return FromDecoded(std::move(image), {reinterpret_cast<const std::uint8_t*>(head.constData()),
                                          static_cast<std::size_t>(head.size())});
}

PicturePtr DecodePicture(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return nullptr;
    QImage image;
    if (!image.loadFromData(bytes.data(), static_cast<int>(bytes.size()))) return nullptr;
    return FromDecoded(std::move(image), bytes);
}

PicturePtr MakeWorkingCopy(const Picture& picture) {
    if (picture.IsEmpty()) return nullptr;
    const QImage& source = picture.Image();
    const int width = source.width();
    const int height = source.height();
    QImage copy;
    // Already the target layout, so a deep copy is enough; the copy shares no pixels with the
    // source.
    if (source.format() == QImage::Format_BGR888) {
        copy = source.copy();
    } else if (source.format() == QImage::Format_Grayscale8) {
        copy = QImage(width, height, QImage::Format_BGR888);
        if (!copy.isNull()) {
            // The new image starts with undefined bytes, but every pixel of every row is written
            // here.
            for (int y = 0; y < height; ++y) GreyToRgb24(source.constScanLine(y), width, copy.scanLine(y));
        }
    } else if (source.hasAlphaChannel()) {
        // Drawn over a new, black bitmap: the colours are composed with their alpha.
        copy = QImage(width, height, QImage::Format_BGR888);
        if (!copy.isNull()) {
            // Must come before the drawing, which blends with what is already there. A white pixel
            // with alpha 128 ends up near 128 in each channel.
            copy.fill(Qt::black);
            // The inner block ends the painter before the image it paints on is moved into the
            // result.
            QPainter painter(&copy);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            painter.drawImage(0, 0, source);
        }
    } else {
        copy = source.convertToFormat(QImage::Format_BGR888);
    }
    if (copy.isNull()) return nullptr;
    auto result = std::make_unique<Picture>(std::move(copy));
    // Carries over the exact floats; the constructor could only derive rounded ones from the
    // image, or the default.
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
    // A quarter turn exchanges the axes: a 200 x 100 dpi picture becomes 100 x 200 dpi. Mirroring
    // keeps them, and those cases leave the switch by break to have the old values written back.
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

// The row conversions are compiled for AVX2 and for the baseline (ORVANE_MULTIVERSION).
ORVANE_MULTIVERSION
void GreyToRgb24(const std::uint8_t* grey, int count, std::uint8_t* rgb24) {
    for (int x = 0; x < count; ++x) rgb24[3 * x] = rgb24[3 * x + 1] = rgb24[3 * x + 2] = grey[x];
}

// Gathers bytes 0, 3, 6 and so on. The vector loop exists only for GCC; elsewhere the plain loop
// at the end does all the work, with the same result.
ORVANE_MULTIVERSION
void BlueBytes(const std::uint8_t* rgb24, int count, std::uint8_t* grey) {
    int x = 0;
#if defined(__GNUC__) && !defined(__clang__)
    // Sixteen pixels (48 bytes) at a time: every third byte of three 16-byte blocks.
    typedef std::uint8_t Bytes16 __attribute__((vector_size(16)));
    // Indices 0..15 select from a and 16..31 from b, which yields the first 11 blue bytes; the
    // trailing zeros are filler that the second shuffle drops.
    const Bytes16 firstTwo = {0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 0, 0, 0, 0, 0};
    // Keeps those 11 and adds bytes 1, 4, 7, 10 and 13 of c, which are offsets 33 to 45 of the
    // 48-byte block.
    const Bytes16 withThird = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17, 20, 23, 26, 29};
    // A round runs only with 16 whole pixels left, so no read passes the row's end. For count 35
    // it handles 32 pixels and leaves 3 to the loop below.
    for (; x + 16 <= count; x += 16) {
        Bytes16 a, b, c;
        // Copying through memcpy lets the rows start at any alignment.
        std::memcpy(&a, rgb24 + 3 * x, 16);
        std::memcpy(&b, rgb24 + 3 * x + 16, 16);
        std::memcpy(&c, rgb24 + 3 * x + 32, 16);
        const Bytes16 ab = __builtin_shuffle(a, b, firstTwo);
        const Bytes16 blue = __builtin_shuffle(ab, c, withThird);
        std::memcpy(grey + x, &blue, 16);
    }
#endif
    for (; x < count; ++x) grey[x] = rgb24[3 * x];
}

} // namespace orvane
