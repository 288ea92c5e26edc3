#pragma once
// The switches of one image read, as the acquisition cycle builds them.
#include "config/sensor_orientation.h"

#include <cstdint>

namespace orvane {

using AcqFlags = std::uint32_t;

namespace acq_flags {
constexpr AcqFlags kOrientationMask = kOrientationBits; // 0 up, 1 left, 2 down, 3 right, 4 and above: none
constexpr AcqFlags kDontRotFlip = static_cast<AcqFlags>(Orientation::None);
constexpr AcqFlags kSubstractDark = 0x10;
constexpr AcqFlags kSubstract5Dark = 0x20;
constexpr AcqFlags kApplyFFC = 0x40;
constexpr AcqFlags kGetOnlyBlack = 0x80;
constexpr AcqFlags kAcqModeZero = 0x100;
constexpr AcqFlags kDiagnosticDump = 0x800;
constexpr AcqFlags kApplyAverage5 = 0x1000;
constexpr AcqFlags kApplyMedian3 = 0x2000;
constexpr AcqFlags kApplyMedian5 = 0x4000;
constexpr AcqFlags kAdjustFFC = 0x8000;
} // namespace acq_flags

constexpr Orientation OrientationOf(AcqFlags flags) {
    return OrientationOfBits(flags);
}
constexpr bool HasFlag(AcqFlags flags, AcqFlags bit) {
    return (flags & bit) != 0;
}

} // namespace orvane
