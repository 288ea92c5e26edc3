#pragma once
// The sharpening filter of the finished picture (gaussian_sharpen.h) on grey rows in
// memory, and what it is made of: the parameter ranges and the gamma curves of its types.
#include "imaging/byte_tables.h"
#include "imaging/grey_sharpen.h"

namespace orvane {

// Level 33..93 and type 1..3.
bool ValidSharpen(int level, int type);

// entry i = floor(255 x (i / 255)^exponent).
ByteTable FloorGammaTable(double exponent);

// The gamma curve the filter's types 2 and 3 end with (1.7 and 2.6); none for type 1.
const ByteTable* TypeCurve(int type);

// The filter in place on the rows: afterwards they hold the grey values of
// GaussianSharpen's result. False, with the rows unchanged, when a parameter is outside
// its range or memory runs out.
bool GaussianSharpenRows(const GreyRows& rows, int level, int type);

} // namespace orvane
