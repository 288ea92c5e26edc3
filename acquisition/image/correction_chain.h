#pragma once
// The common tail of the raw image correction, from the row drop to the orientation.
#include "image/acq_flags.h"

#include <cstdint>
#include <functional>

namespace orvane {

class RawImage;

// Sensors of these serial ranges deliver 4 more unusable rows at the top.
constexpr bool DropsFourMoreRows(std::uint32_t serial) {
    return (serial >= 100000 && serial <= 199998) || (serial >= 300000 && serial <= 399998);
}

// In order: drop the first 4 rows; with ApplyFFC, `calibrate` (may be empty); fill level and
// corner fill; the filters of bits 12, 13, 14; 4 more rows for the serial ranges above; the
// orientation of bits 0-3.
void RunCorrectionTail(RawImage& image, AcqFlags flags, int cornerSize, std::uint32_t serial,
                       const std::function<void(RawImage&)>& calibrate);

} // namespace orvane
