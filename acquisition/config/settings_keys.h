#pragma once
// The sections and keys of the settings file, and one reader per key.
//
// Each reader goes to the file on every call and returns the key's default when the
// key is absent. Readers of flag keys return true for any non-zero value.
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::settings {

inline constexpr std::string_view kSensor = "SENSOR";
inline constexpr std::string_view kTwain = "TWAIN";
inline constexpr std::string_view kMaw = "MAW";

// Key names, for writers.
inline constexpr std::string_view kImagesPath = "ImagesPath";
inline constexpr std::string_view kAcqWay = "AcqWay";
inline constexpr std::string_view kLastSensorType = "LastSensorType";
inline constexpr std::string_view kAutoArm = "AutoArm";
inline constexpr std::string_view kAcqMode = "AcqMode";
inline constexpr std::string_view kAcqGamma = "AcqGamma";
inline constexpr std::string_view kAcqLuminosity = "AcqLuminosity";
inline constexpr std::string_view kAcqContrast = "AcqContrast";
inline constexpr std::string_view kAcqFilter = "AcqFilter";
inline constexpr std::string_view kAcqFilterLevel = "AcqFilterLevel";
inline constexpr std::string_view kShowImagePreview = "ShowImagePreview";
inline constexpr std::string_view kShowExpo = "ShowExpo";
inline constexpr std::string_view kHideNbExpo = "HideNbExpo";
inline constexpr std::string_view kAdjustFFC = "AdjustFFC";
inline constexpr std::string_view kAxoK2InsideShowTooltip = "AXO_K2INSIDE_SHOW_TOOLTIP";
inline constexpr std::string_view kAxoK2InsideThreshold = "AXO_K2INSIDE_THRESHOLD";
inline constexpr std::string_view kSubstractDark = "SubstractDark";
inline constexpr std::string_view kSubstract5Dark = "Substract5Dark";
inline constexpr std::string_view kApplyFFC = "ApplyFFC";
inline constexpr std::string_view kApplyAverage5 = "ApplyAverage5";
inline constexpr std::string_view kApplyMedian3 = "ApplyMedian3";
inline constexpr std::string_view kApplyMedian5 = "ApplyMedian5";
inline constexpr std::string_view kDontRotFlip = "DontRotFlip";
inline constexpr std::string_view kGetOnlyBlack = "GetOnlyBlack";
inline constexpr std::string_view kTestBugKAVRO2 = "TestBugKAVRO2";
inline constexpr std::string_view kConvertWith2p10000 = "ConvertWith2p10000";
inline constexpr std::string_view kLogInfo = "LogInfo";
inline constexpr std::string_view kDemoMode = "DemoMode";
inline constexpr std::string_view kDemoModeK2Inside = "DemoModeK2Inside";
inline constexpr std::string_view kSensorVendorId = "SensorVendorId";
inline constexpr std::string_view kAcqMultiImages = "AcqMultiImages";
inline constexpr std::string_view kCommandLine = "CommandLine";

// Section SENSOR. The comment gives the default.
std::int32_t AcqWay();                 // 0; 0 up, 1 left, 2 down, 3 right, 255 none chosen yet
bool AutoArm();                        // 1
std::int32_t AcqMode();                // 1
std::int32_t AcqGamma();               // 0 (-100..100)
std::int32_t AcqLuminosity();          // 0 (-100..100)
std::int32_t AcqContrast();            // 0 (-100..100)
std::int32_t AcqFilter();              // 0 (33..93; 0 = not yet set, shown as 63)
std::int32_t AcqFilterLevel();         // 0 (0..3)
bool ShowImagePreview();               // 0
bool ShowExpo();                       // 0
bool HideNbExpo();                     // 0
bool AdjustFFC();                      // 1
bool AXO_K2INSIDE_SHOW_TOOLTIP();      // 1
std::int32_t AXO_K2INSIDE_THRESHOLD(); // 3500 (1000..8191)
bool SubstractDark();                  // 1
bool Substract5Dark();                 // 0
bool ApplyFFC();                       // 1
bool ApplyAverage5();                  // 0
bool ApplyMedian3();                   // 1
bool ApplyMedian5();                   // 0
bool DontRotFlip();                    // 0
bool GetOnlyBlack();                   // 0
bool TestBugKAVRO2();                  // 0
bool ConvertWith2p10000();             // 0
bool LogInfo();                        // 0
bool DemoMode();                       // 0
bool DemoModeK2Inside();               // 0
// 0x04B4: the USB vendor id under which the libusb backend looks for the sensor. Not
// written by the program; set it by hand for a sensor that enumerates under another id.
std::int32_t SensorVendorId();

// Section TWAIN.
bool AcqMultiImages(); // 0

// Section MAW: the command line handed over by a second instance; empty when none.
std::string CommandLine();

} // namespace orvane::settings
