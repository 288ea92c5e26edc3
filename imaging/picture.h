#pragma once
// The picture object: a bitmap (QImage) and the status of the last operation on it.
//
// Pixel formats and what a locked row holds:
//   Rgb24  - 3 bytes per pixel in the order blue, green, red (QImage::Format_BGR888)
//   Argb32 - 4 bytes per pixel, blue, green, red, alpha (QImage::Format_ARGB32, skin layers)
//   Grey8  - 1 byte per pixel (QImage::Format_Grayscale8, the 8-bit grey picture)
// Rows are 4-byte aligned; Stride() gives the distance between rows in bytes.
//
// Every operation that transforms a picture returns a new picture or none
// (nullptr); the caller keeps its old picture when none is returned.
#include <QImage>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

namespace orvane {

enum class PixelFormat { Rgb24, Argb32, Grey8, Other };

enum class PictureStatus { Ok, InvalidParameter, OutOfMemory, DrawFailed, LockFailed, DecodeFailed };

// Turns and mirrors, as the rotate-flip operation names them.
enum class RotateFlip { Rotate90FlipNone, Rotate270FlipNone, RotateNoneFlipX, RotateNoneFlipY };

class Picture {
public:
    static constexpr float kDefaultResolution = 96.0f;

    Picture() = default;
    // Takes the image; the resolution is read from its dots per metre when it has one.
    explicit Picture(QImage image);

    int Width() const { return image_.width(); }
    int Height() const { return image_.height(); }
    bool IsEmpty() const { return image_.isNull() || image_.width() <= 0 || image_.height() <= 0; }
    PixelFormat Format() const;

    // Direct access to the rows (the "locked" pixels).
    const QImage& Image() const { return image_; }
    QImage& Image() { return image_; }
    std::uint8_t* Row(int y) { return image_.scanLine(y); }
    const std::uint8_t* Row(int y) const { return image_.constScanLine(y); }
    std::ptrdiff_t Stride() const { return image_.bytesPerLine(); }

    // Dots per inch.
    float HorizontalResolution() const { return dpiX_; }
    float VerticalResolution() const { return dpiY_; }
    void SetResolution(float horizontal, float vertical);

    // Status of the last operation that failed on this picture (Ok when none did).
    PictureStatus Status() const { return status_; }
    void SetStatus(PictureStatus status) const { status_ = status; }

private:
    QImage image_;
    float dpiX_ = kDefaultResolution;
    float dpiY_ = kDefaultResolution;
    mutable PictureStatus status_ = PictureStatus::Ok;
};

using PicturePtr = std::unique_ptr<Picture>;

QImage::Format ToQtFormat(PixelFormat format);

// A new blank picture (all bytes zero: black, fully transparent for Argb32) at the
// default resolution; none for a size of 0 or below, or when memory runs out.
PicturePtr CreateBitmap(int width, int height, PixelFormat format);

// Decoding of PNG and BMP files and memory; none on failure.
PicturePtr DecodePicture(const std::filesystem::path& file);
PicturePtr DecodePicture(std::span<const std::uint8_t> bytes);

// The working copy of the filters and point operations: a new Rgb24 picture of the
// same size with the picture drawn 1:1 and unchanged (a grey pixel becomes
// blue = green = red = grey; pixels with alpha are composed over black). It keeps
// the picture's resolution. None for an empty picture or when memory runs out.
PicturePtr MakeWorkingCopy(const Picture& picture);

// A copy in the same format and resolution; none for an empty picture.
PicturePtr ClonePicture(const Picture& picture);

// Turns or mirrors the picture in place (the resolution follows a quarter turn).
void RotateFlipPicture(Picture& picture, RotateFlip operation);

// Row conversions between the 8-bit grey and the 24-bit forms of a grey picture:
// `count` grey bytes to pixels blue = green = red = grey, and the blue bytes of `count`
// 24-bit pixels.
void GreyToRgb24(const std::uint8_t* grey, int count, std::uint8_t* rgb24);
void BlueBytes(const std::uint8_t* rgb24, int count, std::uint8_t* grey);

} // namespace orvane
