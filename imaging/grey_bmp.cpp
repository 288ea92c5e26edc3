/*
 * Builds 8-bit grey bitmap files from a picture, in memory, through a file descriptor or as a
 * replaced file, and offers a second route through Qt's image writer. MakeGreyBmpHeader computes
 * the first 1078 bytes, total size included, and FileSizeOf reads that size back, so buffers are
 * sized from the header itself. ForGreyBmpRows then delivers the pixel rows in blocks: the
 * in-memory routes give it the file's own buffer as one block, while the descriptor route gives it
 * a fixed block that is written out and reused.
 */
#include "imaging/grey_bmp.h"

#include "imaging/file_error.h"
#include "imaging/grey_dib.h"
#include "imaging/little_endian.h"
#include "imaging/page_buffer.h"
#include "platform/file_io.h"
#include "platform/replace_file.h"

#include <QImageWriter>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <unistd.h>

namespace orvane {

namespace {

constexpr std::size_t kFileHeaderSize = 14;

} // namespace

std::int32_t PixelsPerMetre(float dotsPerInch) {
    // At 96 dpi this is 1000000 / 264.58 = 3779.5, stored as 3779. A resolution of 0 makes the
    // inner quotient infinite and the value 0, which the next test catches together with negative
    // values and NaN.
    const double value = 1000000.0 / (25400.0 / static_cast<double>(dotsPerInch));
    if (!std::isfinite(value) || value <= 0.0) return 0;
    // Converting a double beyond the int32 range is undefined, so the limit comes before the cast.
    if (value >= 2147483647.0) return INT32_MAX;
    return static_cast<std::int32_t>(value);
}

GreyBmpHeader MakeGreyBmpHeader(const Picture& picture) {
    const int width = picture.Width();
    const int height = picture.Height();
    // The outer remainder turns 4 into 0 for widths already divisible by 4: width 5 gives 3, width
    // 8 gives 0. A 5 x 2 picture thus takes (5 + 3) x 2 + 1078 = 1094 bytes.
    const std::size_t padding = (4 - width % 4) % 4;
    const std::size_t fileSize =
        (static_cast<std::size_t>(width) + padding) * static_cast<std::size_t>(height) + kGreyBmpPixelOffset;
    GreyBmpHeader header{};
    std::uint8_t* p = header.data();
    p[0] = 'B';
    p[1] = 'M';
    PutU32(p + 2, static_cast<std::uint32_t>(fileSize));
    PutU32(p + 10, kGreyBmpPixelOffset);
    GreyDib8 dib = MakeGreyDib8(width, height, 256);
    // MakeGreyDib8 has put its fixed 50000 at offsets 24 and 28; the picture's own resolution
    // replaces it before the block is copied behind the file header.
    PutI32(dib.bytes.data() + 24, PixelsPerMetre(picture.HorizontalResolution()));
    PutI32(dib.bytes.data() + 28, PixelsPerMetre(picture.VerticalResolution()));
    std::memcpy(p + kFileHeaderSize, dib.bytes.data(), dib.bytes.size());
    return header;
}

namespace {

// The blue bytes of the picture's rows, the last row first, each padded to 4 bytes:
// `put` gets them a block of rows at a time.
template <class Emit>
bool ForGreyBmpRows(const Picture& picture, std::uint8_t* block, std::size_t blockBytes, Emit&& put) {
    const int width = picture.Width();
    const std::size_t rowBytes = static_cast<std::size_t>(width) + (4 - width % 4) % 4;
    // The blue byte of every pixel: the first byte of a 24-bit pixel, the byte of a
    // grey one; other formats are read through a 24-bit copy.
    QImage converted;
    const QImage* source = &picture.Image();
    int step = 3;
    if (picture.Format() == PixelFormat::Grey8) {
        step = 1;
    } else if (picture.Format() != PixelFormat::Rgb24) {
        // BGR888 puts blue first in memory, so a step of 3 fits this copy too. The copy is
        // declared outside the branch because the loop below reads through a pointer to it.
        converted = picture.Image().convertToFormat(QImage::Format_BGR888);
        if (converted.isNull()) throw std::bad_alloc();
        source = &converted;
    }
    const std::size_t rowsPerBlock = std::max<std::size_t>(1, blockBytes / rowBytes);
    std::size_t filled = 0;
    for (int y = picture.Height() - 1; y >= 0; --y) {
        std::uint8_t* out = block + filled * rowBytes;
        const std::uint8_t* row = source->constScanLine(y);
        if (step == 1) {
            std::memcpy(out, row, static_cast<std::size_t>(width));
        } else {
            BlueBytes(row, width, out);
        }
        // The block is reused after each flush, so the padding has to be cleared for every row or
        // it would carry bytes of an earlier one.
        std::memset(out + width, 0, rowBytes - static_cast<std::size_t>(width));
        // Row 0 comes last and flushes a partly filled block: 150 rows at 65 per block go out as
        // 65, 65 and 20.
        if (++filled == rowsPerBlock || y == 0) {
            if (!put(block, filled * rowBytes)) return false;
            filled = 0;
        }
    }
    return true;
}

} // namespace

namespace {

// The top byte is widened before its shift: as an int, a value of 128 or more would reach the sign
// bit and spread into the upper half of the result.
std::size_t FileSizeOf(const GreyBmpHeader& header) {
    return header[2] | header[3] << 8 | header[4] << 16 | std::size_t(header[5]) << 24;
}

// The whole file into `file` (FileSizeOf bytes).
void EncodeInto(const Picture& picture, const GreyBmpHeader& header, std::uint8_t* file) {
    // The block passed below spans the whole pixel area, so each row lands at its final place and
    // the callback runs once, after the last row. It returns true, which is why the result can be
    // ignored.
    std::memcpy(file, header.data(), header.size());
    // The rows go straight into the file's buffer.
    (void)ForGreyBmpRows(picture, file + kGreyBmpPixelOffset, FileSizeOf(header) - kGreyBmpPixelOffset,
                         [](const std::uint8_t*, std::size_t) { return true; });
}

} // namespace

std::vector<std::uint8_t> EncodeGreyBmp(const Picture& picture) {
    if (picture.IsEmpty()) return {};
    const GreyBmpHeader header = MakeGreyBmpHeader(picture);
    std::vector<std::uint8_t> file(FileSizeOf(header));
    EncodeInto(picture, header, file.data());
    return file;
}

bool WriteGreyBmpFile(int fd, const Picture& picture) {
    if (picture.IsEmpty()) {
        // No system call has failed here, so errno is set by hand for callers that read it after
        // false.
        errno = EINVAL;
        return false;
    }
    const GreyBmpHeader header = MakeGreyBmpHeader(picture);
    if (!WriteAll(fd, header.data(), header.size())) return false;
    std::vector<std::uint8_t> block(kWriteBlockBytes);
    return ForGreyBmpRows(
        picture, block.data(), block.size(),
        [fd](const std::uint8_t* bytes, std::size_t size) { return WriteAll(fd, bytes, size); });
}

bool WriteGreyBmp(const Picture& picture, const std::filesystem::path& path) {
    if (picture.IsEmpty()) return false;
    const GreyBmpHeader header = MakeGreyBmpHeader(picture);
    PageBuffer bytes;
    try {
        // Allocation and encoding both finish before the path is touched; a failed format
        // conversion also arrives here as bad_alloc.
        bytes = PageBuffer(FileSizeOf(header));
        EncodeInto(picture, header, static_cast<std::uint8_t*>(bytes.Data()));
    } catch (const std::bad_alloc&) {
        return false;
    }

    switch (ReplaceFileWith(path, bytes.Data(), bytes.Size())) {
    case ReplaceFailure::None:
        return true;
    case ReplaceFailure::Write:
        throw FileError(path.string(), FileError::Cause::Write, errno);
    default:
        throw FileError(path.string(), FileError::Cause::Create, errno);
    }
}

std::optional<ImageEncoder> BmpEncoder() {
    for (const QByteArray& mime : QImageWriter::supportedMimeTypes()) {
        if (mime == "image/bmp") return ImageEncoder{"image/bmp", "bmp"};
    }
    return std::nullopt;
}

bool SaveWithEncoder(const Picture& picture, const std::filesystem::path& path, const ImageEncoder& encoder) {
    if (picture.IsEmpty()) return false;
    // The encoder writes into the path itself: never into a folder, device or FIFO.
    std::error_code ec;
    // With the error code this call does not throw; a failed query yields a type that matches
    // neither accepted one, so the save is refused.
    const auto type = std::filesystem::status(path, ec).type();
    if (type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::regular)
        return false;
    QImage image = picture.Image().convertToFormat(QImage::Format_RGB32);
    if (image.isNull()) return false;
    const double dotsPerMetre = 1.0 / 0.0254;
    // Adding 0.5 rounds to the nearest integer, unlike PixelsPerMetre: 96 dpi becomes 3780 here
    // and 3779 there.
    image.setDotsPerMeterX(static_cast<int>(picture.HorizontalResolution() * dotsPerMetre + 0.5));
    image.setDotsPerMeterY(static_cast<int>(picture.VerticalResolution() * dotsPerMetre + 0.5));
    QImageWriter writer(QString::fromStdString(path.string()), QByteArray::fromStdString(encoder.format));
    return writer.write(image);
}

} // namespace orvane
