#pragma once
// The diagnostic dump of an image read (AcqFlags bit 11): files with a prefix and a
// temporary name in a folder named after the sensor, holding what the read unpacked.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

namespace orvane {

class DiagnosticDump {
public:
    // A dump that writes nothing.
    DiagnosticDump() = default;
    // A dump into `root` / `sensorName` (created when missing); a sensor name that is no
    // usable file name gives the folder "0".
    DiagnosticDump(const std::filesystem::path& root, std::string_view sensorName);

    bool On() const { return on_; }

    // Writes `size` bytes into a new file "<prefix>....TMP" of the folder; its path, or
    // none when the dump is off or the file could not be written.
    std::optional<std::filesystem::path> Write(std::string_view prefix, const void* data, std::size_t size);

private:
    bool on_ = false;
    std::filesystem::path folder_;
};

} // namespace orvane
