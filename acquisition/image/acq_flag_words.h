#pragma once
// The two image-read flag words of one acquisition, built from the keys of section
// SENSOR: the orientation (DontRotFlip, else AcqWay with its diagnostic dump bit), the
// correction switches (AcqMode, Substract5Dark, GetOnlyBlack, ApplyFFC, AdjustFFC,
// ApplyAverage5, ApplyMedian3, ApplyMedian5) and SubstractDark. The second word is the
// finishing read's after a started dark image: the first without the dark switch.
#include "config/settings_keys.h"
#include "image/acq_flags.h"

#include <cstdint>
#include <functional>
#include <utility>

namespace orvane {

// The value of an integer or flag key (the key's default when it is absent).
using SensorKeyReader = std::function<std::int32_t(const settings::IntKey& key)>;

// (first, second); each key is read once through `read`.
std::pair<AcqFlags, AcqFlags> BuildAcqFlags(const SensorKeyReader& read);

} // namespace orvane
