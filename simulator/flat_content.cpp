/*
 * Supplies the same bytes for every sensor of a given size, so that protocol exchanges can run
 * without an image model. The image methods derive the pixel count from the identity's geometry
 * and let PackUniform repeat one packed group; nothing is kept between calls.
 */
#include "simulator/packed_pixels.h"
#include "simulator/sensor_content.h"

namespace orvane::sim {
namespace {

// A uniform grey X-ray image over a flat dark, a simple photodiode pulse and no
// calibration archive.
class FlatContent final : public SensorContent {
public:
    static constexpr std::uint16_t kXrayValue = 9000;
    static constexpr std::uint16_t kDarkValue = 3200;
    static constexpr std::uint16_t kDarkWithXrays = 5200;

    std::vector<std::uint8_t> XrayImage(const SensorIdentity& id, int /*exposure*/) override {
        return PackUniform(Pixels(id), kXrayValue);
    }

    std::vector<std::uint8_t> DarkImage(const SensorIdentity& id, bool xrays) override {
        return PackUniform(Pixels(id), xrays ? kDarkWithXrays : kDarkValue);
    }

    std::vector<std::uint8_t> PhotodiodeSamples(const SensorIdentity& /*id*/, bool duringDark,
                                                bool xrays) override {
        std::vector<std::uint8_t> samples(64, 20);
        // A dark without X-rays stays at the base level of 20, under the limit of 111 that
        // SensorContent sets.
        if (duringDark && !xrays) return samples;
        // A pulse: rise, plateau, fall.
        for (std::size_t i = 8; i < 56; ++i) samples[i] = i < 16 ? std::uint8_t(20 + (i - 8) * 20) : 180;
        // Overwrites the last eight plateau samples: index 48 still holds 180, index 55 falls to
        // 40, and index 56 onwards keeps the base level of 20.
        for (std::size_t i = 48; i < 56; ++i) samples[i] = std::uint8_t(180 - (i - 48) * 20);
        return samples;
    }

    std::uint16_t IntegrationTime(const SensorIdentity& /*id*/) override { return 120; }
    std::uint32_t Energy(const SensorIdentity& /*id*/) override { return 4000; }
    std::vector<std::uint8_t> CalibrationArchive(const SensorIdentity& /*id*/) override { return {}; }

private:
    static std::size_t Pixels(const SensorIdentity& id) {
        return std::size_t(id.geometry.width) * std::size_t(id.geometry.height);
    }
};

} // namespace

std::unique_ptr<SensorContent> MakeFlatContent() {
    return std::make_unique<FlatContent>();
}

} // namespace orvane::sim
