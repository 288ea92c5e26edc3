#pragma once
// The pixel data of a DICOM file written straight from the acquisition's samples: rows
// from the top of the picture (buffer row 0 is the bottom row), each sample held to the
// 14 stored bits, a band of rows at a time through one small buffer, so that the whole
// picture is never copied in memory. Writeback to the disk is started band by band, so
// that the flush at the end has little left to wait for.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>

namespace orvane::dicom {

// The largest value the 14 stored bits hold; a sample above it is stored as it.
inline constexpr std::uint16_t kMaxStoredValue = 16383;

// Puts `rows` rows of samples, buffer rows firstRow.. in buffer order, into `into`
// (rows x width samples); false with `error` set when they cannot be had.
using SampleRows =
    std::function<bool(std::size_t firstRow, std::size_t rows, std::uint16_t* into, std::string& error)>;

// The samples held in memory (width x height, buffer order).
SampleRows RowsInMemory(const std::uint16_t* samples, std::size_t width);
// The samples of a raw file open as `fd` (little-endian, buffer order, from byte 0).
SampleRows RowsOfFile(int fd, std::size_t width);

// Writes the pixel data of a width x height picture to `fd`, from byte `at` of the file
// on: the rows top row first, each sample held to kMaxStoredValue. False with `error`
// set when rows cannot be had or written (errno is then that of the failure).
bool WritePixelRows(int fd, off_t at, std::size_t width, std::size_t height, const SampleRows& rows,
                    std::string& error);

} // namespace orvane::dicom
