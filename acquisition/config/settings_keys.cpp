#include "config/settings_keys.h"

#include "config/settings_store.h"

namespace orvane::settings {

#define ORVANE_INT_KEY(name, section, key, def)                                                              \
    std::int32_t name() {                                                                                    \
        return ReadIniInt(section, key, def);                                                                \
    }
#define ORVANE_FLAG_KEY(name, section, key, def)                                                             \
    bool name() {                                                                                            \
        return ReadIniInt(section, key, def) != 0;                                                           \
    }

ORVANE_INT_KEY(AcqWay, kSensor, kAcqWay, 0)
ORVANE_FLAG_KEY(AutoArm, kSensor, kAutoArm, 1)
ORVANE_INT_KEY(AcqMode, kSensor, kAcqMode, 1)
ORVANE_INT_KEY(AcqGamma, kSensor, kAcqGamma, 0)
ORVANE_INT_KEY(AcqLuminosity, kSensor, kAcqLuminosity, 0)
ORVANE_INT_KEY(AcqContrast, kSensor, kAcqContrast, 0)
ORVANE_INT_KEY(AcqFilter, kSensor, kAcqFilter, 0)
ORVANE_INT_KEY(AcqFilterLevel, kSensor, kAcqFilterLevel, 0)
ORVANE_FLAG_KEY(ShowImagePreview, kSensor, kShowImagePreview, 0)
ORVANE_FLAG_KEY(ShowExpo, kSensor, kShowExpo, 0)
ORVANE_FLAG_KEY(HideNbExpo, kSensor, kHideNbExpo, 0)
ORVANE_FLAG_KEY(AdjustFFC, kSensor, kAdjustFFC, 1)
ORVANE_FLAG_KEY(AXO_K2INSIDE_SHOW_TOOLTIP, kSensor, kAxoK2InsideShowTooltip, 1)
ORVANE_INT_KEY(AXO_K2INSIDE_THRESHOLD, kSensor, kAxoK2InsideThreshold, 3500)
ORVANE_FLAG_KEY(SubstractDark, kSensor, kSubstractDark, 1)
ORVANE_FLAG_KEY(Substract5Dark, kSensor, kSubstract5Dark, 0)
ORVANE_FLAG_KEY(ApplyFFC, kSensor, kApplyFFC, 1)
ORVANE_FLAG_KEY(ApplyAverage5, kSensor, kApplyAverage5, 0)
ORVANE_FLAG_KEY(ApplyMedian3, kSensor, kApplyMedian3, 1)
ORVANE_FLAG_KEY(ApplyMedian5, kSensor, kApplyMedian5, 0)
ORVANE_FLAG_KEY(DontRotFlip, kSensor, kDontRotFlip, 0)
ORVANE_FLAG_KEY(GetOnlyBlack, kSensor, kGetOnlyBlack, 0)
ORVANE_FLAG_KEY(TestBugKAVRO2, kSensor, kTestBugKAVRO2, 0)
ORVANE_FLAG_KEY(ConvertWith2p10000, kSensor, kConvertWith2p10000, 0)
ORVANE_FLAG_KEY(LogInfo, kSensor, kLogInfo, 0)
ORVANE_FLAG_KEY(DemoMode, kSensor, kDemoMode, 0)
ORVANE_FLAG_KEY(DemoModeK2Inside, kSensor, kDemoModeK2Inside, 0)
ORVANE_INT_KEY(SensorVendorId, kSensor, kSensorVendorId, 0x04B4)
ORVANE_FLAG_KEY(AcqMultiImages, kTwain, kAcqMultiImages, 0)

#undef ORVANE_INT_KEY
#undef ORVANE_FLAG_KEY

std::string CommandLine() {
    return ReadIniString(kMaw, kCommandLine, "");
}

} // namespace orvane::settings
