#pragma once
// The sections and keys of the settings file, and one reader per key.
//
// Every integer and flag key is described once below (section, name, default); the
// typed readers, the generic Read/Write and the acquisition cycle's settings port all
// take their keys from these descriptors. Each read goes to the file on every call and
// returns the key's default when the key is absent. Flag keys read as true for any
// non-zero value.
#include "config/sensor_orientation.h"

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

// The AcqWay value of "no orientation chosen yet": with AutoArm 0 the sensor is not armed.
inline constexpr std::int32_t kAcqWayNotChosen = AcqWayOf(Orientation::NotChosen);

// An integer key of the settings file with its default.
struct IntKey {
    std::string_view section;
    std::string_view name;
    std::int32_t defaultValue = 0;
};
// A key read as 0/1: any non-zero value is true.
struct FlagKey : IntKey {};

namespace key {
// Section SENSOR.
inline constexpr IntKey AcqWay{kSensor, kAcqWay, 0}; // 0 up, 1 left, 2 down, 3 right, or kAcqWayNotChosen
// The size letter of the sensor last used ('1', '2', 'X'); written only, never read.
inline constexpr IntKey LastSensorType{kSensor, kLastSensorType, 0};
inline constexpr FlagKey AutoArm{{kSensor, kAutoArm, 1}};
inline constexpr IntKey AcqMode{kSensor, kAcqMode, 1};
inline constexpr IntKey AcqGamma{kSensor, kAcqGamma, 0};             // -100..100
inline constexpr IntKey AcqLuminosity{kSensor, kAcqLuminosity, 0};   // -100..100
inline constexpr IntKey AcqContrast{kSensor, kAcqContrast, 0};       // -100..100
inline constexpr IntKey AcqFilter{kSensor, kAcqFilter, 0};           // 33..93; 0 = not yet set, shown as 63
inline constexpr IntKey AcqFilterLevel{kSensor, kAcqFilterLevel, 0}; // 0..3
inline constexpr FlagKey ShowImagePreview{{kSensor, kShowImagePreview, 0}};
inline constexpr FlagKey ShowExpo{{kSensor, kShowExpo, 0}};
inline constexpr FlagKey HideNbExpo{{kSensor, kHideNbExpo, 0}};
inline constexpr FlagKey AdjustFFC{{kSensor, kAdjustFFC, 1}};
inline constexpr FlagKey AXO_K2INSIDE_SHOW_TOOLTIP{{kSensor, kAxoK2InsideShowTooltip, 1}};
inline constexpr IntKey AXO_K2INSIDE_THRESHOLD{kSensor, kAxoK2InsideThreshold, 3500}; // 1000..8191
inline constexpr FlagKey SubstractDark{{kSensor, kSubstractDark, 1}};
inline constexpr FlagKey Substract5Dark{{kSensor, kSubstract5Dark, 0}};
inline constexpr FlagKey ApplyFFC{{kSensor, kApplyFFC, 1}};
inline constexpr FlagKey ApplyAverage5{{kSensor, kApplyAverage5, 0}};
inline constexpr FlagKey ApplyMedian3{{kSensor, kApplyMedian3, 1}};
inline constexpr FlagKey ApplyMedian5{{kSensor, kApplyMedian5, 0}};
inline constexpr FlagKey DontRotFlip{{kSensor, kDontRotFlip, 0}};
inline constexpr FlagKey GetOnlyBlack{{kSensor, kGetOnlyBlack, 0}};
inline constexpr FlagKey TestBugKAVRO2{{kSensor, kTestBugKAVRO2, 0}};
inline constexpr FlagKey ConvertWith2p10000{{kSensor, kConvertWith2p10000, 0}};
inline constexpr FlagKey LogInfo{{kSensor, kLogInfo, 0}};
inline constexpr FlagKey DemoMode{{kSensor, kDemoMode, 0}};
inline constexpr FlagKey DemoModeK2Inside{{kSensor, kDemoModeK2Inside, 0}};
// The USB vendor id under which the libusb backend looks for the sensor. Not written by
// the program; set it by hand for a sensor that enumerates under another id.
inline constexpr IntKey SensorVendorId{kSensor, kSensorVendorId, 0x04B4};
// Section TWAIN.
inline constexpr FlagKey AcqMultiImages{{kTwain, kAcqMultiImages, 0}};
} // namespace key

// The value of a key from the file (its default when absent).
std::int32_t Read(const IntKey& key);
bool Read(const FlagKey& key);
// Writes the value as "%d" (a flag as 0 or 1).
void Write(const IntKey& key, std::int32_t value);
void Write(const FlagKey& key, bool value);

// One reader per key.
std::int32_t AcqWay();
bool AutoArm();
std::int32_t AcqMode();
std::int32_t AcqGamma();
std::int32_t AcqLuminosity();
std::int32_t AcqContrast();
std::int32_t AcqFilter();
std::int32_t AcqFilterLevel();
bool ShowImagePreview();
bool ShowExpo();
bool HideNbExpo();
bool AdjustFFC();
bool AXO_K2INSIDE_SHOW_TOOLTIP();
std::int32_t AXO_K2INSIDE_THRESHOLD();
bool SubstractDark();
bool Substract5Dark();
bool ApplyFFC();
bool ApplyAverage5();
bool ApplyMedian3();
bool ApplyMedian5();
bool DontRotFlip();
bool GetOnlyBlack();
bool TestBugKAVRO2();
bool ConvertWith2p10000();
bool LogInfo();
bool DemoMode();
bool DemoModeK2Inside();
std::int32_t SensorVendorId();
bool AcqMultiImages();

// Section MAW: the command line handed over by a second instance; empty when none.
std::string CommandLine();

} // namespace orvane::settings
