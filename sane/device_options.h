#pragma once
// The options of one opened sensor: their descriptors, their values (first taken from
// the Orvane settings, then changed by the front-end for this device only) and the
// SANE rules for getting and setting them.
//
//   mode               Gray: the corrected 16-bit image; Display: the 8-bit display picture
//   depth              16 or 8; follows the mode, and setting it sets the mode
//   resolution         1270 dpi, from the 20 micrometre pixel (the only value)
//   orientation        up, left, down, right, none (as the sensor delivers it)
//   dark-subtraction   subtract a dark image (SubstractDark)
//   calibration        apply the sensor's flat-field calibration (ApplyFFC)
//   median             3 x 3 median filter (ApplyMedian3)
//   exposure-wait      seconds sane_start waits for the X-rays after arming
#include <sane/sane.h>

#include <array>
#include <cstdint>
#include <string>

namespace orvane::sane {

namespace option {
enum : int {
    Count = 0, // the number of options, option 0 of every SANE device
    ModeGroup,
    Mode,
    Depth,
    Resolution,
    Orientation,
    ProcessingGroup,
    DarkSubtraction,
    Calibration,
    Median,
    ExposureGroup,
    ExposureWait,
    Total
};
} // namespace option

inline constexpr SANE_Word kResolutionDpi = 1270;
inline constexpr SANE_Word kDefaultExposureWaitS = 60;

// Values of the orientation option, in the order of the orientation bits (none = 4).
inline constexpr std::array<const char*, 5> kOrientationNames = {"up", "left", "down", "right", "none"};
inline constexpr int kOrientationNone = 4;

// What one scan is made with: a copy of the option values.
struct ScanOptions {
    bool display = false; // the 8-bit display picture instead of the 16-bit image
    int orientation = 0;  // index into kOrientationNames
    bool darkSubtraction = true;
    bool calibration = true;
    bool median = true;
    int exposureWaitS = kDefaultExposureWaitS;
};

// The options' starting values from the Orvane settings: the orientation from AcqWay
// (none when DontRotFlip is set or no orientation is chosen), the switches from their
// keys; 16-bit mode.
ScanOptions OptionsFromSettings();

class DeviceOptions {
public:
    explicit DeviceOptions(const ScanOptions& start);

    // Null for an option number outside 0..Total-1.
    const SANE_Option_Descriptor* Descriptor(SANE_Int n) const;
    // sane_control_option for this device.
    SANE_Status Control(SANE_Int n, SANE_Action action, void* value, SANE_Int* info);

    const ScanOptions& Values() const { return values_; }

private:
    SANE_Status Get(SANE_Int n, void* value) const;
    SANE_Status Set(SANE_Int n, void* value, SANE_Int& info);

    std::array<SANE_Option_Descriptor, option::Total> descriptors_{};
    ScanOptions values_;
};

} // namespace orvane::sane
