#include "image/acq_flag_words.h"

namespace orvane {

std::pair<AcqFlags, AcqFlags> BuildAcqFlags(const SensorKeyReader& read) {
    namespace key = settings::key;
    const auto on = [&](const settings::FlagKey& flag) { return read(flag) != 0; };
    AcqFlags first =
        on(key::DontRotFlip) ? acq_flags::kDontRotFlip : static_cast<AcqFlags>(read(key::AcqWay));
    AcqFlags both = 0;
    if (read(key::AcqMode) == 0) both |= acq_flags::kAcqModeZero;
    if (on(key::Substract5Dark)) both |= acq_flags::kSubstract5Dark;
    if (on(key::GetOnlyBlack)) both |= acq_flags::kGetOnlyBlack;
    if (on(key::ApplyFFC)) both |= acq_flags::kApplyFFC;
    if (on(key::AdjustFFC)) both |= acq_flags::kAdjustFFC;
    if (on(key::ApplyAverage5)) both |= acq_flags::kApplyAverage5;
    if (on(key::ApplyMedian3)) both |= acq_flags::kApplyMedian3;
    if (on(key::ApplyMedian5)) both |= acq_flags::kApplyMedian5;
    first += both;
    if (on(key::SubstractDark)) first += acq_flags::kSubstractDark;
    // The finishing call after a started dark image is the same read without the dark
    // switch: it keeps the orientation and the diagnostic dump of the first word.
    const AcqFlags second = first & ~acq_flags::kSubstractDark;
    return {first, second};
}

} // namespace orvane
