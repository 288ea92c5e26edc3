#include "config/settings_keys.h"

#include "config/settings_store.h"

namespace orvane::settings {

std::int32_t Read(const IntKey& key) {
    return ReadIniInt(key.section, key.name, key.defaultValue);
}
bool Read(const FlagKey& key) {
    return ReadIniInt(key.section, key.name, key.defaultValue) != 0;
}
void Write(const IntKey& key, std::int32_t value) {
    WriteIniInt(key.section, key.name, value);
}
void Write(const FlagKey& key, bool value) {
    WriteIniInt(key.section, key.name, value ? 1 : 0);
}

#define ORVANE_KEY_READER(type, name)                                                                        \
    type name() {                                                                                            \
        return Read(key::name);                                                                              \
    }

ORVANE_KEY_READER(std::int32_t, AcqWay)
ORVANE_KEY_READER(bool, AutoArm)
ORVANE_KEY_READER(std::int32_t, AcqMode)
ORVANE_KEY_READER(std::int32_t, AcqGamma)
ORVANE_KEY_READER(std::int32_t, AcqLuminosity)
ORVANE_KEY_READER(std::int32_t, AcqContrast)
ORVANE_KEY_READER(std::int32_t, AcqFilter)
ORVANE_KEY_READER(std::int32_t, AcqFilterLevel)
ORVANE_KEY_READER(bool, ShowImagePreview)
ORVANE_KEY_READER(bool, ShowExpo)
ORVANE_KEY_READER(bool, HideNbExpo)
ORVANE_KEY_READER(bool, AdjustFFC)
ORVANE_KEY_READER(bool, AXO_K2INSIDE_SHOW_TOOLTIP)
ORVANE_KEY_READER(std::int32_t, AXO_K2INSIDE_THRESHOLD)
ORVANE_KEY_READER(bool, SubstractDark)
ORVANE_KEY_READER(bool, Substract5Dark)
ORVANE_KEY_READER(bool, ApplyFFC)
ORVANE_KEY_READER(bool, ApplyAverage5)
ORVANE_KEY_READER(bool, ApplyMedian3)
ORVANE_KEY_READER(bool, ApplyMedian5)
ORVANE_KEY_READER(bool, DontRotFlip)
ORVANE_KEY_READER(bool, GetOnlyBlack)
ORVANE_KEY_READER(bool, TestBugKAVRO2)
ORVANE_KEY_READER(bool, ConvertWith2p10000)
ORVANE_KEY_READER(bool, LogInfo)
ORVANE_KEY_READER(bool, DemoMode)
ORVANE_KEY_READER(bool, DemoModeK2Inside)
ORVANE_KEY_READER(std::int32_t, SensorVendorId)
ORVANE_KEY_READER(bool, AcqMultiImages)

#undef ORVANE_KEY_READER

std::string CommandLine() {
    return ReadIniString(kMaw, kCommandLine, "");
}

} // namespace orvane::settings
