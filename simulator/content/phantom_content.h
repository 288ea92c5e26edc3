#pragma once
// A simulated sensor's image content made from an anatomical phantom: three teeth
// (enamel, dentin, pulp chamber and canals, roots with their ligament space and
// lamina dura) in trabecular bone under soft tissue, with air at the biting edge.
//
// The phantom's ideal radiograph is seen through a per-pixel gain map (quantised to
// the classes of the sensor's calibration file) with defective pixels, plus signal
// noise, a fixed dark pattern, dark current and read noise. The calibration archive
// holds the ".FFC" file that undoes exactly that gain (defects are class 255), so the
// program's corrected image is the clean radiograph. Everything is deterministic for
// a seed.
//
// Value direction: the program shows 16383 - (X-ray - dark) after its gain division;
// the phantom therefore gives strong signal where the beam passes freely (air, soft
// tissue: dark on screen) and little behind enamel and dentin (bright on screen).
#include "simulator/sensor_content.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace orvane::sim {

struct PhantomOptions {
    std::uint64_t seed = 1;
    double noise = 1.0;                  // scale of every noise source (0 = noise-free)
    int defects = 400;                   // defective pixels per sensor
    std::int16_t referenceEnergy = 4000; // E of the calibration file; energies vary around it
    std::uint16_t integrationTime = 120; // ms
    bool withCalibration = true;         // the sensor holds a calibration archive
};

// Gain classes of the calibration file: g(k) = ((100 G - b + k) x 10000) / (100 G).
constexpr std::int32_t kPhantomGainDivisor = 2;
constexpr std::int8_t kPhantomNeutralClass = 100;

class PhantomContent final : public SensorContent {
public:
    explicit PhantomContent(const PhantomOptions& options);
    ~PhantomContent() override;

    std::vector<std::uint8_t> XrayImage(const SensorIdentity& id, int exposure) override;
    std::vector<std::uint8_t> DarkImage(const SensorIdentity& id, bool xrays) override;
    std::vector<std::uint8_t> PhotodiodeSamples(const SensorIdentity& id, bool duringDark,
                                                bool xrays) override;
    std::uint16_t IntegrationTime(const SensorIdentity& id) override;
    std::uint32_t Energy(const SensorIdentity& id) override;
    std::vector<std::uint8_t> CalibrationArchive(const SensorIdentity& id) override;
    // Varies with the seed as well as with the sensor.
    DoseRecordBytes DoseRecord(const SensorIdentity& id, const DoseRecordBytes& first, int exposure) override;

    // The ".FFC" file the archive holds (header and class bytes).
    std::vector<std::uint8_t> CalibrationFile(const SensorIdentity& id);

    // The unpacked 14-bit values of the last X-ray or dark image (tests and tools).
    std::vector<std::uint16_t> XrayPixels(const SensorIdentity& id, int exposure);
    std::vector<std::uint16_t> DarkPixels(const SensorIdentity& id, bool xrays);

    // The clean inverted radiograph the program should end with for an exposure, over the
    // delivered geometry (what 16383 - signal gives without gain, defects and noise).
    std::vector<std::uint16_t> IdealInverted(const SensorIdentity& id, int exposure);

    // Pixel indices (delivered geometry) of the defective pixels.
    std::vector<std::size_t> DefectIndices(const SensorIdentity& id);

    std::uint32_t EnergyOfExposure(int exposure) const;

private:
    struct Sensor;
    Sensor& SensorFor(const SensorIdentity& id);

    PhantomOptions options_;
    std::map<std::string, std::unique_ptr<Sensor>> sensors_;
};

std::unique_ptr<PhantomContent> MakePhantomContent(const PhantomOptions& options = {});

} // namespace orvane::sim
