#pragma once
// What a simulated sensor delivers as image data: the packed 14-bit X-ray and
// dark images, the photodiode samples of an exposure, and the calibration
// archive it keeps in its memory. The simulated bus asks its content for these
// bytes; the protocol (commands, status, faults) lives in the bus itself.
#include "simulator/dose_record.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvane::sim {

struct SensorGeometry {
    int width = 0;  // delivered pixels per row (1000 for size 1, 1300 for size 2)
    int height = 0; // delivered rows (1500 for size 1, 1700 for size 2)
    std::size_t PackedBytes() const { return std::size_t(width) * std::size_t(height) * 14 / 8; }
};

struct SensorIdentity {
    std::string name;     // sensor name: first field of the information text, names the .FFC file
    std::uint32_t serial; // serial number
    SensorGeometry geometry;
};

class SensorContent {
public:
    virtual ~SensorContent() = default;

    // Packed X-ray image of exposure number `exposure` (0, 1, ...), PackedBytes() long.
    virtual std::vector<std::uint8_t> XrayImage(const SensorIdentity& id, int exposure) = 0;

    // Packed dark image, PackedBytes() long; `xrays` adds radiation as if the source fired during the dark.
    virtual std::vector<std::uint8_t> DarkImage(const SensorIdentity& id, bool xrays) = 0;

    // Photodiode sample bytes of the last exposure (at most 1024); `xrays` as for DarkImage.
    // During a dark without X-rays the samples stay below 111.
    virtual std::vector<std::uint8_t> PhotodiodeSamples(const SensorIdentity& id, bool duringDark,
                                                        bool xrays) = 0;

    // Integration time (ms) and energy value reported after an exposure.
    virtual std::uint16_t IntegrationTime(const SensorIdentity& id) = 0;
    virtual std::uint32_t Energy(const SensorIdentity& id) = 0;

    // The dose record of an inside sensor after exposure number `exposure` (0, 1, ...);
    // `first` is the configured record, the one of exposure 0.
    virtual DoseRecordBytes DoseRecord(const SensorIdentity& id, const DoseRecordBytes& first, int exposure) {
        return DoseRecordOfExposure(first, id.serial, exposure);
    }

    // The calibration archive kept in the sensor's memory (bytes of a RAR archive
    // holding "<name>.FFC"); empty when the sensor holds none.
    virtual std::vector<std::uint8_t> CalibrationArchive(const SensorIdentity& id) = 0;
};

// Content with a uniform grey image, flat dark and no calibration: enough for protocol tests.
std::unique_ptr<SensorContent> MakeFlatContent();

} // namespace orvane::sim
