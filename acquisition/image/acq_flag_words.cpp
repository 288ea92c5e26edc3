/*
 * Works in two stages: the keys are first read into a plain settings struct, then the struct alone
 * determines both flag words, so the second stage needs no settings access.
 */
#include "image/acq_flag_words.h"

namespace orvane {

AcqFlagSettings ReadAcqFlagSettings(const SensorKeyReader& read) {
    namespace key = settings::key;
    const auto on = [&](const settings::FlagKey& flag) { return read(flag) != 0; };
    AcqFlagSettings s;
    s.dontRotFlip = on(key::DontRotFlip);
    s.acqWay = read(key::AcqWay);
    s.acqMode = read(key::AcqMode);
    s.substract5Dark = on(key::Substract5Dark);
    s.getOnlyBlack = on(key::GetOnlyBlack);
    s.applyFFC = on(key::ApplyFFC);
    s.adjustFFC = on(key::AdjustFFC);
    s.applyAverage5 = on(key::ApplyAverage5);
    s.applyMedian3 = on(key::ApplyMedian3);
    s.applyMedian5 = on(key::ApplyMedian5);
    s.substractDark = on(key::SubstractDark);
    return s;
}

std::pair<AcqFlags, AcqFlags> BuildAcqFlags(const AcqFlagSettings& s) {
    // DontRotFlip replaces the whole AcqWay value, including its dump bit.
    AcqFlags first = s.dontRotFlip ? acq_flags::kDontRotFlip : static_cast<AcqFlags>(s.acqWay);
    AcqFlags both = 0;
    // This switch is set by the value zero; any other mode adds nothing.
    if (s.acqMode == 0) both |= acq_flags::kAcqModeZero;
    if (s.substract5Dark) both |= acq_flags::kSubstract5Dark;
    if (s.getOnlyBlack) both |= acq_flags::kGetOnlyBlack;
    if (s.applyFFC) both |= acq_flags::kApplyFFC;
    if (s.adjustFFC) both |= acq_flags::kAdjustFFC;
    if (s.applyAverage5) both |= acq_flags::kApplyAverage5;
    if (s.applyMedian3) both |= acq_flags::kApplyMedian3;
    if (s.applyMedian5) both |= acq_flags::kApplyMedian5;
    // Adding equals an OR only while AcqWay shares no bit with the switches. A shared bit would
    // carry: 4 + 4 gives 8, where an OR gives 4.
    first += both;
    if (s.substractDark) first += acq_flags::kSubstractDark;
    // The finishing call after a started dark image is the same read without the dark
    // switch: it keeps the orientation and the diagnostic dump of the first word.
    const AcqFlags second = first & ~acq_flags::kSubstractDark;
    return {first, second};
}

} // namespace orvane
