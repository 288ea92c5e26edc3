#pragma once
// Orvane's start-up with a resident run (tests/program/resident): the instance stays
// and serves later starts until one closes it, writing "Orvane: staying resident
// without a window: <record>", "Orvane: command line reloaded: <record>" for each
// command line taken, and "Orvane: closed" on stderr.
#include <filesystem>

namespace orvane::testing {

inline std::filesystem::path ResidentProgram() {
    return ORVANE_RESIDENT;
}

} // namespace orvane::testing
