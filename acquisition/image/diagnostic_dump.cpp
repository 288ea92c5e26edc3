/*
 * Writes blocks of memory to uniquely named files in one folder per sensor, fixed at construction;
 * a default-constructed dump stays off and turns each write into a no-op.
 */
#include "image/diagnostic_dump.h"

#include "image/calibration_fetch.h"
#include "platform/temp_name.h"

#include <fstream>
#include <string>

namespace orvane {

namespace fs = std::filesystem;

DiagnosticDump::DiagnosticDump(const fs::path& root, std::string_view sensorName)
    : on_(true),
      folder_(root / (IsUsableSensorName(sensorName) ? std::string(sensorName) : std::string(1, '0'))) {
    // A creation error is dropped and the dump stays on, so On() does not prove that the folder
    // exists.
    std::error_code ec;
    fs::create_directories(folder_, ec);
}

std::optional<fs::path> DiagnosticDump::Write(std::string_view prefix, const void* data, std::size_t size) {
    if (!on_) return std::nullopt;
    auto path = temp_name::CreateTempFile(folder_, prefix);
    if (!path) return std::nullopt;
    std::ofstream out(*path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(size));
    if (!out) return std::nullopt;
    return path;
}

} // namespace orvane
