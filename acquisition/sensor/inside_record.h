#pragma once
// The dose record of an inside sensor (command::DoseRecord): ten fields decoded from the
// 14 reply bytes p0..p13; 16-bit fields are big-endian on the wire.
#include "sensor/protocol_codes.h"

#include <cstdint>
#include <span>

namespace orvane {

struct InsideRecord {
    std::uint8_t kV = 0;        // f0 = p0
    std::uint8_t mA = 0;        // f1 = p1
    std::uint16_t TimeSet = 0;  // f2 = p2:p3
    std::uint16_t TimeDone = 0; // f3 = p4:p5
    std::uint8_t Status = 0;    // f4 = p6
    std::uint16_t DAP = 0;      // f5 = p7:p8
    std::uint8_t Cone = 0;      // f6 = p9
    std::uint16_t AirDose = 0;  // f7 = p10:p11
    std::uint8_t CutMethod = 0; // f8 = p12
    std::uint8_t Spare_1 = 0;   // f9 = p13
    bool operator==(const InsideRecord&) const = default;
};

inline constexpr std::size_t kInsideReplyBytes = reply_bytes::DoseRecord;

// Decodes the 14 reply bytes (a shorter span leaves the missing fields 0).
InsideRecord DecodeInsideRecord(std::span<const std::uint8_t> p);

// An inside sensor measures the dose; it is told by its serial number.
inline bool IsInsideSerial(std::uint32_t serial) {
    return serial >= 200000 && serial <= 399998;
}

} // namespace orvane
