#pragma once
// The sharpening filter of the finished picture: an unsharp mask over a Gaussian
// blur (sigma 8), smoothed by a 3 x 3 median and a 5 x 5 mean, optionally
// followed by a gamma curve.
#include "imaging/picture.h"

namespace orvane {

// One pass over an Rgb24 picture, in place. The blue byte is the grey value and
// every result is written to all three bytes.
//  - gamma < 0 (and not 1): T[i] = floor(255 x (i / 255)^|gamma|) applied first;
//  - radius != 0: blur with sigma 0.8 x radius, v = trunc((grey - strength x blurred)
//    / (1 - strength)) clamped to 0..255, then 3 x 3 median and 5 x 5 mean;
//  - gamma > 0 (and not 1): the table applied last.
// A picture that is not Rgb24 gets the status LockFailed and is not changed.
void GreyPass(Picture& rgb24, double gamma, int radius, double strength);

// The filter with level 33..93 (strength level / 100) and type 1..3 (1: sharpen
// only; 2 and 3: then the gamma 1.7 or 2.6). None when a parameter is outside its
// range, there is no picture, or memory runs out.
PicturePtr GaussianSharpen(const Picture* picture, int level, int type);

// The same filter on an 8-bit grey picture, in place: afterwards it holds the grey
// values of GaussianSharpen's result. False, with the picture unchanged, when a
// parameter is outside its range, the picture is empty or not Grey8, or memory runs out.
bool GaussianSharpenGrey(Picture& grey8, int level, int type);

} // namespace orvane
