#include "scan_flags.h"

#include "config/sensor_orientation.h"
#include "config/settings_keys.h"
#include "image/acq_flag_words.h"

namespace orvane::sane {

std::pair<AcqFlags, AcqFlags> ScanFlags(const ScanOptions& options) {
    // The keys of section SENSOR from the settings file, except those the options stand for.
    return BuildAcqFlags([&options](const settings::IntKey& key) -> std::int32_t {
        if (key.section != settings::kSensor) return settings::Read(key);
        const bool none = options.orientation == kOrientationNone;
        if (key.name == settings::kDontRotFlip) return none ? 1 : 0;
        if (key.name == settings::kAcqWay) {
            // The orientation replaces the low bits; the diagnostic dump bit of a chosen
            // orientation stays.
            const std::int32_t way = settings::Read(key);
            const std::int32_t dump =
                DecodeAcqWay(way) == Orientation::NotChosen ? 0 : (way & acq_flags::kDiagnosticDump);
            return none ? way : (options.orientation | dump);
        }
        if (key.name == settings::kSubstractDark) return options.darkSubtraction ? 1 : 0;
        if (key.name == settings::kApplyFFC) return options.calibration ? 1 : 0;
        if (key.name == settings::kApplyMedian3) return options.median ? 1 : 0;
        return settings::Read(key);
    });
}

} // namespace orvane::sane
