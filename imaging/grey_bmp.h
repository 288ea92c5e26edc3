#pragma once
// The 8-bit grey bitmap file (GreyBmpFile) and the image encoder fallback.
//
// Layout: "BM", file size (W + P) x H + 1078 with P = (4 - W mod 4) mod 4, two
// reserved zeros, pixel offset 1078; the 40-byte header (W, H positive, 1 plane,
// 8 bits, no compression, image size 0, resolution trunc(1000000 / (25400 / dpi))
// from the picture, 256 colours used, 256 important) and the 256 grey entries;
// then H rows of W bytes plus P zero bytes, the bottom row of the picture first,
// each byte the blue byte of the pixel.
#include "imaging/picture.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

constexpr std::uint32_t kGreyBmpPixelOffset = 1078;

// How much of a bitmap file the writers below hold at a time.
constexpr std::size_t kWriteBlockBytes = 64 * 1024;

// The 14-byte file header and the 1064 bytes of GreyDib8 of the picture's file.
using GreyBmpHeader = std::array<std::uint8_t, kGreyBmpPixelOffset>;
GreyBmpHeader MakeGreyBmpHeader(const Picture& picture);

// Pixels per metre written for a resolution in dots per inch (1270 gives 50000).
std::int32_t PixelsPerMetre(float dotsPerInch);

// The whole file as bytes; empty for an empty picture. Throws std::bad_alloc when
// memory runs out.
std::vector<std::uint8_t> EncodeGreyBmp(const Picture& picture);

// Writes the file to `fd`, from the picture's rows a block at a time (no copy of the
// whole file is made). False when the picture is empty or a write fails (errno).
bool WriteGreyBmpFile(int fd, const Picture& picture);

// Writes the file: false when the picture is empty or memory for the header or
// the rows runs out (nothing is written then). A file that cannot be created or
// written raises FileError naming `path`. The bytes go to a temporary file in the
// same folder that replaces `path` once complete, so readers never see a
// half-written bitmap.
bool WriteGreyBmp(const Picture& picture, const std::filesystem::path& path);

// The platform's image encoder for "image/bmp".
struct ImageEncoder {
    std::string mimeType;
    std::string format; // the image writer's format name
};

// The encoder whose MIME type is "image/bmp", or none when the platform has none.
std::optional<ImageEncoder> BmpEncoder();

// Saves the picture as a 24-bit file with `encoder`; false on failure.
bool SaveWithEncoder(const Picture& picture, const std::filesystem::path& path, const ImageEncoder& encoder);

} // namespace orvane
