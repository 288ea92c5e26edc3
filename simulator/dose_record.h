#pragma once
// The dose record an inside sensor of the simulator answers (command::DoseRecord, the
// 14 bytes p0..p13): the configured record for the first exposure, then values of its
// own for every later one, so that a program that shows an earlier exposure's dose is
// seen to do so. The same seed and exposure number always give the same record.
#include <array>
#include <cstdint>

namespace orvane::sim {

// p0 kV, p1 mA, p2:p3 TimeSet, p4:p5 TimeDone, p6 Status, p7:p8 DAP, p9 Cone,
// p10:p11 AirDose, p12 CutMethod, p13 Spare_1 (16-bit fields big-endian).
using DoseRecordBytes = std::array<std::uint8_t, 14>;

// The record of exposure number `exposure` (0, 1, ...): `first` for 0 (and below).
// Every later record differs from the one before it in kV, mA, TimeSet, TimeDone,
// DAP and AirDose; kV stays in 60..90, mA in 4..8, TimeSet in 60..400 ms, TimeDone
// below TimeSet (the exposure control cut it) and not 0, Cone 0..3. Status,
// CutMethod and Spare_1 are those of `first`.
DoseRecordBytes DoseRecordOfExposure(const DoseRecordBytes& first, std::uint64_t seed, int exposure);

} // namespace orvane::sim
