#include "simulator/dose_record.h"

#include <algorithm>

namespace orvane::sim {

namespace {

// splitmix64 of (seed, exposure).
std::uint64_t Draw(std::uint64_t seed, int exposure, std::uint64_t stream) {
    std::uint64_t z = seed * 0x100000001B3ULL ^ (std::uint64_t(exposure) * 0x9E3779B97F4A7C15ULL + stream);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// A value in [low, low + span) other than `previous`: a step of 1 to span - 1 from it.
int Next(int previous, int low, int span, std::uint64_t draw) {
    const int from = std::clamp(previous, low, low + span - 1) - low;
    return low + (from + 1 + int(draw % std::uint64_t(span - 1))) % span;
}

int Be16(const DoseRecordBytes& r, int at) {
    return (r[at] << 8) | r[at + 1];
}

void PutBe16(DoseRecordBytes& r, int at, int value) {
    r[at] = std::uint8_t((value >> 8) & 0xFF);
    r[at + 1] = std::uint8_t(value & 0xFF);
}

} // namespace

DoseRecordBytes DoseRecordOfExposure(const DoseRecordBytes& first, std::uint64_t seed, int exposure) {
    DoseRecordBytes record = first;
    for (int n = 1; n <= exposure; ++n) {
        const int kv = Next(record[0], 60, 31, Draw(seed, n, 1));
        const int ma = Next(record[1], 4, 5, Draw(seed, n, 2));
        const int timeSet = 10 * Next(Be16(record, 2) / 10, 6, 35, Draw(seed, n, 3)); // 60..400 ms
        // Cut at 55 % to 95 % of the time set, never to the time done before.
        int timeDone = std::max(1, timeSet * (55 + int(Draw(seed, n, 4) % 41)) / 100);
        if (timeDone == Be16(record, 4)) timeDone = timeDone > 1 ? timeDone - 1 : timeDone + 1;
        // Dose grows with kV squared, the current and the time; kept distinct as well.
        int dap = std::clamp(kv * kv * ma * timeDone / 40000, 1, 0xFFFF);
        if (dap == Be16(record, 7)) dap = dap < 0xFFFF ? dap + 1 : dap - 1;
        int airDose = std::clamp(dap * 4 / 15, 1, 0xFFFF);
        if (airDose == Be16(record, 10)) airDose = airDose < 0xFFFF ? airDose + 1 : airDose - 1;
        record[0] = std::uint8_t(kv);
        record[1] = std::uint8_t(ma);
        PutBe16(record, 2, timeSet);
        PutBe16(record, 4, timeDone);
        PutBe16(record, 7, dap);
        record[9] = std::uint8_t(Draw(seed, n, 5) % 4);
        PutBe16(record, 10, airDose);
    }
    return record;
}

} // namespace orvane::sim
