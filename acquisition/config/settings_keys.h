#pragma once
// The sections and keys of the settings file, and one reader and one writer per key.
//
// Every key is described once below (section, name, type, default); the typed readers
// and writers, the snapshot (settings_snapshot.h), the batch writer and the acquisition
// cycle's settings port all take their keys from these descriptors. Each reader goes to
// the file on every call and returns the key's default when the key is absent (or the
// file cannot be read). Integer keys follow the integer rule of ParseIniInt; flag keys
// read as true for any non-zero value; text keys read whole. Every writer replaces the
// file at once.
#include "config/sensor_orientation.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::settings {

inline constexpr std::string_view kSensor = "SENSOR";
inline constexpr std::string_view kTwain = "TWAIN";
inline constexpr std::string_view kMaw = "MAW";
inline constexpr std::string_view kUsb = "USB";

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
inline constexpr std::string_view kCapture = "Capture";
inline constexpr std::string_view kCaptureLimitMB = "CaptureLimitMB";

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
// A text key with its default.
struct StringKey {
    std::string_view section;
    std::string_view name;
    std::string_view defaultValue;
};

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
// The images folder chosen in the parameters dialog; empty counts as not set.
inline constexpr StringKey ImagesPath{kSensor, kImagesPath, ""};
// Section TWAIN.
inline constexpr FlagKey AcqMultiImages{{kTwain, kAcqMultiImages, 0}};
// Section MAW: the command line handed over by a second instance; removed once taken.
inline constexpr StringKey CommandLine{kMaw, kCommandLine, ""};
// Section USB (set by hand): the file every USB transfer of a run is captured to (empty:
// none), and the capture's size limit in MiB (a value below 1 is the default).
inline constexpr StringKey UsbCapture{kUsb, kCapture, ""};
inline constexpr IntKey UsbCaptureLimitMB{kUsb, kCaptureLimitMB, 256};
} // namespace key

// The value of a key from the file (its default when absent), read afresh.
std::int32_t Read(const IntKey& key);
bool Read(const FlagKey& key);
std::string Read(const StringKey& key);
// Writes the value as "%d" (a flag as 0 or 1), a text as it is.
void Write(const IntKey& key, std::int32_t value);
void Write(const FlagKey& key, bool value);
void Write(const StringKey& key, std::string_view text);
// Removes the key from the file: it reads as its default again.
void Remove(const StringKey& key);

// One reader and one writer per key.
std::int32_t AcqWay(); // the stored value, diagnostic dump bit included (DecodeAcqWay)
void SetAcqWay(Orientation way);
void SetLastSensorType(char letter);
bool AutoArm();
void SetAutoArm(bool on);
std::int32_t AcqMode();
void SetAcqMode(std::int32_t mode);
std::int32_t AcqGamma();
void SetAcqGamma(std::int32_t value);
std::int32_t AcqLuminosity();
void SetAcqLuminosity(std::int32_t value);
std::int32_t AcqContrast();
void SetAcqContrast(std::int32_t value);
std::int32_t AcqFilter();
void SetAcqFilter(std::int32_t value);
std::int32_t AcqFilterLevel();
void SetAcqFilterLevel(std::int32_t value);
bool ShowImagePreview();
void SetShowImagePreview(bool on);
bool ShowExpo();
void SetShowExpo(bool on);
bool HideNbExpo();
void SetHideNbExpo(bool on);
bool AdjustFFC();
void SetAdjustFFC(bool on);
bool AXO_K2INSIDE_SHOW_TOOLTIP();
void SetAXO_K2INSIDE_SHOW_TOOLTIP(bool on);
std::int32_t AXO_K2INSIDE_THRESHOLD();
void SetAXO_K2INSIDE_THRESHOLD(std::int32_t value);
bool SubstractDark();
void SetSubstractDark(bool on);
bool Substract5Dark();
void SetSubstract5Dark(bool on);
bool ApplyFFC();
void SetApplyFFC(bool on);
bool ApplyAverage5();
void SetApplyAverage5(bool on);
bool ApplyMedian3();
void SetApplyMedian3(bool on);
bool ApplyMedian5();
void SetApplyMedian5(bool on);
bool DontRotFlip();
void SetDontRotFlip(bool on);
bool GetOnlyBlack();
void SetGetOnlyBlack(bool on);
bool TestBugKAVRO2();
void SetTestBugKAVRO2(bool on);
bool ConvertWith2p10000();
void SetConvertWith2p10000(bool on);
bool LogInfo();
void SetLogInfo(bool on);
bool DemoMode();
void SetDemoMode(bool on);
bool DemoModeK2Inside();
void SetDemoModeK2Inside(bool on);
std::int32_t SensorVendorId(); // read only
std::string ImagesPath();
void SetImagesPath(std::string_view folder);
bool AcqMultiImages();
void SetAcqMultiImages(bool on);
// Empty when none was handed over.
std::string CommandLine();
void SetCommandLine(std::string_view text);
void RemoveCommandLine();
// Empty: no capture. Set by hand only.
std::string UsbCapture();
void SetUsbCapture(std::string_view file);
// The limit in MiB: the stored value when it is at least 1, else the default.
std::int32_t UsbCaptureLimitMB();

} // namespace orvane::settings
