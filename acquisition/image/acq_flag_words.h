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

// The values of the keys the two words are built from (each key's default unless read).
struct AcqFlagSettings {
    std::int32_t acqWay = settings::key::AcqWay.defaultValue; // as stored, dump bit included
    bool dontRotFlip = settings::key::DontRotFlip.defaultValue != 0;
    std::int32_t acqMode = settings::key::AcqMode.defaultValue;
    bool substract5Dark = settings::key::Substract5Dark.defaultValue != 0;
    bool getOnlyBlack = settings::key::GetOnlyBlack.defaultValue != 0;
    bool applyFFC = settings::key::ApplyFFC.defaultValue != 0;
    bool adjustFFC = settings::key::AdjustFFC.defaultValue != 0;
    bool applyAverage5 = settings::key::ApplyAverage5.defaultValue != 0;
    bool applyMedian3 = settings::key::ApplyMedian3.defaultValue != 0;
    bool applyMedian5 = settings::key::ApplyMedian5.defaultValue != 0;
    bool substractDark = settings::key::SubstractDark.defaultValue != 0;
};

// The value of an integer or flag key (the key's default when it is absent).
using SensorKeyReader = std::function<std::int32_t(const settings::IntKey& key)>;

// The keys, each read once through `read` (a flag is on for any non-zero value).
AcqFlagSettings ReadAcqFlagSettings(const SensorKeyReader& read);

// (first, second) for these settings.
std::pair<AcqFlags, AcqFlags> BuildAcqFlags(const AcqFlagSettings& settings);

} // namespace orvane
