#pragma once
// The values of one acquisition from which its descriptor is written.
#include "sensor/inside_record.h"

#include <array>
#include <cstdint>

namespace orvane {

inline constexpr int kMaxTraceBytes = 1024;

struct AcquisitionRecord {
    std::int32_t slot = 0;    // 0 = size 1, 1 = size 2
    std::uint32_t serial = 0; // 0 when it could not be read
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t energy = 0;          // energy value of the image
    std::uint32_t integrationTime = 0; // integration time of the image
    std::int32_t traceLength = 0;      // photodiode sample count
    std::array<std::uint8_t, kMaxTraceBytes> trace{};
    InsideRecord dose{}; // all zero unless the sensor measures the dose
};

} // namespace orvane
