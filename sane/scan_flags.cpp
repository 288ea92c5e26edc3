#include "scan_flags.h"

#include "config/settings_keys.h"
#include "cycle/acq_cycle.h"

namespace orvane::sane {
namespace {

// The cycle reads its keys through its host's settings port; this host answers from the
// settings file except for the keys the options stand for. Nothing else of a host is
// asked for while the flags are built.
class OptionSettings final : public CycleHost {
public:
    explicit OptionSettings(const ScanOptions& options) : options_(options) {}

    std::int32_t ReadSensorInt(const settings::IntKey& key) override {
        if (key.section != settings::kSensor) return settings::Read(key);
        const bool none = options_.orientation == kOrientationNone;
        if (key.name == settings::kDontRotFlip) return none ? 1 : 0;
        if (key.name == settings::kAcqWay) {
            // The orientation replaces the low bits; the diagnostic dump bit of a chosen
            // orientation stays.
            const std::int32_t way = settings::Read(key);
            const std::int32_t dump =
                way == settings::kAcqWayNotChosen ? 0 : (way & acq_flags::kDiagnosticDump);
            return none ? way : (options_.orientation | dump);
        }
        if (key.name == settings::kSubstractDark) return options_.darkSubtraction ? 1 : 0;
        if (key.name == settings::kApplyFFC) return options_.calibration ? 1 : 0;
        if (key.name == settings::kApplyMedian3) return options_.median ? 1 : 0;
        return settings::Read(key);
    }
    void WriteSensorInt(const settings::IntKey&, std::int32_t) override {}
    void AppLog(const std::string&) override {}
    std::uint32_t TickCount() override { return 0; }
    void Beep() override {}
    std::optional<ScreenPoint> PreviewPoint() override { return std::nullopt; }
    bool CtrlAltHeld() override { return false; }
    void Repaint(bool) override {}
    void CloseWindow() override {}
    void FinishAcquisition(RawImage&, int) override {}
    void ReportError(const std::string&) override {}
    int ChooseSensor() override { return 0; }

private:
    const ScanOptions& options_;
};

} // namespace

std::pair<AcqFlags, AcqFlags> ScanFlags(const ScanOptions& options) {
    OptionSettings host(options);
    return AcqCycle::BuildAcqFlags(host);
}

} // namespace orvane::sane
