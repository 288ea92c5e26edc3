#pragma once
// The options of one opened sensor: their descriptors, their values (first taken from
// the Orvane settings, then changed by the front-end for this device only) and the
// SANE rules for getting and setting them.
//
//   mode               Gray: the corrected 16-bit image; Display: the 8-bit display picture;
//                      Color, for front-ends that know only colour and grey names, selects
//                      Gray (the sensor has no colour) and says so (SANE_INFO_INEXACT)
//   depth              16 or 8; follows the mode, and setting it sets the mode
//   resolution         1270 dpi, from the 20 micrometre pixel (the only value; any other
//                      is answered with it, SANE_INFO_INEXACT)
//   preview            the 8-bit display picture reduced 4 times (SANE_NAME_PREVIEW)
//   native-values      Gray: the sensor's 14-bit values 0..16383 instead of the full
//                      16-bit range (advanced)
//   orientation        up, left, down, right, none (as the sensor delivers it)
//   dark-subtraction   subtract a dark image (SubstractDark)          (advanced)
//   calibration        apply the sensor's flat-field calibration (ApplyFFC)  (advanced)
//   median             3 x 3 median filter (ApplyMedian3)              (advanced)
//   exposure-wait      seconds sane_start waits for the X-rays after arming
#include "config/sensor_orientation.h"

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
    Preview,
    NativeValues,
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
inline constexpr int kOrientationNone = AcqWayOf(Orientation::None);

// What one scan is made with: a copy of the option values.
struct ScanOptions {
    bool display = false;      // the 8-bit display picture instead of the 16-bit image
    bool preview = false;      // the display picture reduced (whatever the mode)
    bool nativeValues = false; // 16-bit: the sensor's 14-bit values, not the full range
    int orientation = 0;       // index into kOrientationNames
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
    // The native-values option is active only where a 16-bit frame is made.
    void UpdateActive();

    std::array<SANE_Option_Descriptor, option::Total> descriptors_{};
    ScanOptions values_;
};

} // namespace orvane::sane
