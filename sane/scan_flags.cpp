#include "scan_flags.h"

#include "config/sensor_orientation.h"
#include "config/settings_keys.h"
#include "image/acq_flag_words.h"

namespace orvane::sane {

std::pair<AcqFlags, AcqFlags> ScanFlags(const ScanOptions& options) {
    // The keys of section SENSOR from the settings file, except those the options stand for.
    AcqFlagSettings s = ReadAcqFlagSettings([](const settings::IntKey& key) { return settings::Read(key); });
    s.dontRotFlip = options.orientation == kOrientationNone;
    if (!s.dontRotFlip) {
        // The orientation replaces the low bits; the diagnostic dump bit of a chosen
        // orientation stays.
        const std::int32_t dump =
            DecodeAcqWay(s.acqWay) == Orientation::NotChosen ? 0 : (s.acqWay & acq_flags::kDiagnosticDump);
        s.acqWay = options.orientation | dump;
    }
    s.substractDark = options.darkSubtraction;
    s.applyFFC = options.calibration;
    s.applyMedian3 = options.median;
    return BuildAcqFlags(s);
}

} // namespace orvane::sane
