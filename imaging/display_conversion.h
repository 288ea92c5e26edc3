#pragma once
// 16-bit to 8-bit display conversion: the grey histogram, the automatic display
// window, the window lookup table and the in-place conversion.
//
// A 16-bit picture is width x height unsigned 16-bit little-endian samples, row
// after row, useful values 0..16383; a sample above 16383 counts and maps as 16383.
#include <array>
#include <cstddef>
#include <cstdint>

namespace orvane {

constexpr int kGreyLevels16 = 16384;

// Counter v counts the samples equal to v (16383 also those above).
using GreyHistogram = std::array<std::int32_t, kGreyLevels16>;

// Indices into the 16384-entry value range.
struct DisplayWindow {
    int low = 0;
    int high = 0;
    friend bool operator==(const DisplayWindow&, const DisplayWindow&) = default;
};

// Index = 16-bit sample value, entry = grey level.
using WindowLut = std::array<std::uint8_t, kGreyLevels16>;

// Histogram of `count` samples.
GreyHistogram BuildGreyHistogram(const std::uint16_t* samples, std::size_t count);

// Adds `count` samples to the histogram (for samples counted a part at a time).
void AddToGreyHistogram(GreyHistogram& histogram, const std::uint16_t* samples, std::size_t count);

// The automatic window. Percentile rule: the 2-in-10000 points from each end of
// counters 1..16383 (the high end one below the value found). Count rule: the
// lowest and highest values with more than 50 samples, each minus 1. A bound not
// found is 0.
DisplayWindow ChooseDisplayWindow(const GreyHistogram& histogram, int width, int height, bool percentile);

// The window a table is built over: one narrower than 255 is widened to 255 around
// its middle (rounding down) and kept inside 0..16383; a wider one is taken as it is.
DisplayWindow WidenedWindow(DisplayWindow window);

// The table of a window: widened to at least 255 and kept inside 0..16383; values
// below the window map to 0, from its high end up to 255, linear in between.
WindowLut BuildWindowLut(int low, int high);

// Maps `count` samples through the table (a sample above 16383 as 16383) into `out`.
// `out` may be the samples' own memory: byte i lies in sample i / 2, read before it is
// written.
void MapThroughLut(const WindowLut& lut, const std::uint16_t* samples, std::size_t count, std::uint8_t* out);

// The widened window ConvertTo8Bit maps the picture through: values up to `low` give
// 0, values from `high` up give 255, linear in between. The picture is only read.
DisplayWindow ConversionWindow(const std::uint16_t* picture16, int width, int height, bool percentile);

// Converts the picture in place: byte i of the buffer receives the grey level of
// sample i (the 16-bit samples are consumed). Returns the 8-bit picture (the same
// memory), width x height bytes. A size of 0 or below changes nothing.
std::uint8_t* ConvertTo8Bit(std::uint16_t* picture16, int width, int height, bool percentile);

} // namespace orvane
