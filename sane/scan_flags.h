#pragma once
// The two image-read flag words of one scan: the acquisition cycle's own words
// (BuildAcqFlags, from the settings of section SENSOR), with the device's
// orientation, dark subtraction, calibration and median options in place of their keys.
// The second word is the finishing call's, after the dark image was started.
#include "device_options.h"
#include "image/acq_flags.h"

#include <utility>

namespace orvane::sane {

std::pair<AcqFlags, AcqFlags> ScanFlags(const ScanOptions& options);

} // namespace orvane::sane
