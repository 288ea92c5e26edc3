/*
 * Unpacks a dose reply through a zero-filled copy of fixed size, so the indexes below stay in
 * range for a span of any length.
 */
#include "sensor/inside_record.h"

#include <algorithm>
#include <array>

namespace orvane {

InsideRecord DecodeInsideRecord(std::span<const std::uint8_t> bytes) {
    std::array<std::uint8_t, kInsideReplyBytes> p{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), p.size()), p.begin());
    // High byte first: 0x01, 0x2C gives 300.
    auto word = [&](int i) { return static_cast<std::uint16_t>(p[i] << 8 | p[i + 1]); };
    InsideRecord r;
    r.kV = p[0];
    r.mA = p[1];
    r.TimeSet = word(2);
    r.TimeDone = word(4);
    r.Status = p[6];
    r.DAP = word(7);
    r.Cone = p[9];
    r.AirDose = word(10);
    r.CutMethod = p[12];
    r.Spare_1 = p[13];
    return r;
}

} // namespace orvane
