/*
 * Runs the closing steps of the raw correction in a fixed order on one image, each working on the
 * result of the step before.
 */
#include "image/correction_chain.h"

#include "image/correction_steps.h"
#include "image/neighbourhood_filters.h"
#include "image/orientation.h"
#include "image/raw_image.h"

namespace orvane {

void RunCorrectionTail(RawImage& image, AcqFlags flags, int cornerSize, std::uint32_t serial,
                       const std::function<void(RawImage&)>& calibrate) {
    DropLeadingRows(image, 4);
    if (HasFlag(flags, acq_flags::kApplyFFC) && calibrate) calibrate(image);
    // Read after the first row drop, since the steps below need the reduced height.
    const int w = image.Width();
    const int h = image.Height();
    // The level is taken after the gains and before the corners are overwritten, so it fits the
    // corrected pixels.
    FillCorners(image.PixelSpan(), w, h, cornerSize, FillLevel(image.PixelSpan()));
    if (HasFlag(flags, acq_flags::kApplyAverage5)) Mean5x5InPlace(image.PixelSpan(), w, h, cornerSize);
    if (HasFlag(flags, acq_flags::kApplyMedian3)) Median3x3InPlace(image.PixelSpan(), w, h, cornerSize);
    if (HasFlag(flags, acq_flags::kApplyMedian5)) Median5x5InPlace(image.PixelSpan(), w, h, cornerSize);
    if (DropsFourMoreRows(serial)) DropLeadingRows(image, 4);
    OrientImage(image, OrientationOf(flags));
}

} // namespace orvane
