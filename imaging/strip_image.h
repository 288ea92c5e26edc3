#pragma once
// The steps of the strip tool on buffers: a 9960 x 200 strip of 16-bit samples whose
// bright left part is straightened, converted to 8 bits and shrunk five times in
// width.
#include "imaging/display_conversion.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane {

constexpr int kStripWidth = 9960;
constexpr int kStripHeight = 200;
constexpr std::size_t kStripSamples = static_cast<std::size_t>(kStripWidth) * kStripHeight;
// A sample at least this bright belongs to the bright part on the left of a row.
constexpr std::uint16_t kStripEdgeLevel = 7750;
constexpr int kStripReduction = 5;
constexpr int kStripOutputWidth = kStripWidth / kStripReduction;

using StripEdges = std::array<int, kStripHeight>;

// edge[i] = number of leading samples of row i that are kStripEdgeLevel or more (0..9960).
StripEdges StripEdgeTable(const std::uint16_t* strip);

// The line fit over the edges with row weight n(i) = 200 - i:
//   num = 200 Sne - Sn Se, den = 200 See - Se^2, slope = tan(atan2(num, den)) / 200.
// All edges equal gives num = den = 0 and slope 0.
double StripSlope(const StripEdges& edges);

// Shift of row i: trunc((edge[0] - edge[i]) + i x slope), limited to -9960..9960 (a
// shift of a whole row or more moves nothing into it). Row 0 has no shift.
int StripRowShift(const StripEdges& edges, int row, double slope);

// Moves `row` (width samples) by `shift` within itself: sample j takes the value of
// sample j + shift wherever that lies inside the row; samples without a source keep
// their values. A positive shift moves the row left (its last `shift` samples keep
// their old values), a negative one moves it right by |shift| (its first |shift|
// samples keep theirs). Nothing outside the row is touched.
void ShiftStripRow(std::uint16_t* row, int width, int shift);

// Shifts rows 1..199 of the strip by their StripRowShift.
void StraightenStrip(std::uint16_t* strip, const StripEdges& edges, double slope);

// The ".pal" dump: the 16384 counters of the histogram, each an unsigned 32-bit
// little-endian value (65536 bytes).
std::vector<std::uint8_t> HistogramFileBytes(const GreyHistogram& histogram);

// Reduces an 8-bit picture of width x height bytes to width / factor columns (the
// rows are kept) with a bicubic kernel (Keys, a = -0.5) widened by the factor, so
// that every output column is a smooth weighted mean of the source columns around
// its centre rather than one sampled column. Source columns beyond the edges
// repeat the edge column. Results are rounded and clamped to 0..255.
std::vector<std::uint8_t> ReduceWidthBicubic(const std::uint8_t* picture, int width, int height, int factor);

} // namespace orvane
