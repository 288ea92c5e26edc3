/*
 * Turns the key descriptors into typed access to the settings file. A read takes a fresh snapshot
 * and picks one key from it, so two reads in a row may see different states of the file. A write
 * goes straight to the settings store and rewrites that key alone. Two macros generate the plain
 * accessors; keys with a special type, rule or restriction are written out by hand.
 */
#include "config/settings_keys.h"

#include "config/settings_snapshot.h"
#include "config/settings_store.h"

#include <optional>

namespace orvane::settings {

std::int32_t Read(const IntKey& key) {
    return SettingsSnapshot::Take().Read(key);
}
// A FlagKey is also an IntKey, but this overload is the closer match, so the descriptor's type
// alone decides that a flag comes back as bool.
bool Read(const FlagKey& key) {
    return SettingsSnapshot::Take().Read(key);
}
std::string Read(const StringKey& key) {
    return SettingsSnapshot::Take().Read(key);
}
void Write(const IntKey& key, std::int32_t value) {
    WriteIniInt(key.section, key.name, value);
}
void Write(const FlagKey& key, bool value) {
    WriteIniInt(key.section, key.name, value ? 1 : 0);
}
void Write(const StringKey& key, std::string_view text) {
    WriteIniString(key.section, key.name, text);
}
void Remove(const StringKey& key) {
    // The empty optional selects deletion in WriteIniString, whereas an empty text would be passed
    // on as a value to store.
    WriteIniString(key.section, key.name, std::nullopt);
}

// Function and descriptor share a name, so key:: is needed to reach the descriptor.
#define ORVANE_KEY_READER(type, name)                                                                        \
    type name() {                                                                                            \
        return Read(key::name);                                                                              \
    }
#define ORVANE_KEY(type, name)                                                                               \
    ORVANE_KEY_READER(type, name)                                                                            \
    void Set##name(type value) {                                                                             \
        Write(key::name, value);                                                                             \
    }

// Only the reader is generated, since the writer takes an Orientation. The reader returns the raw
// number: a stored 18 comes back as 18, and DecodeAcqWay makes it Down (18 & 15 = 2).
ORVANE_KEY_READER(std::int32_t, AcqWay)
void SetAcqWay(Orientation way) {
    // Replaces the whole stored number, so high bits set in it before are gone.
    Write(key::AcqWay, AcqWayOf(way));
}
void SetLastSensorType(char letter) {
    // Stores the character code as a number, '1' as 49 and 'X' as 88; the cast keeps codes above
    // 127 from turning negative where char is signed.
    Write(key::LastSensorType, static_cast<unsigned char>(letter));
}
ORVANE_KEY(bool, AutoArm)
ORVANE_KEY(std::int32_t, AcqMode)
ORVANE_KEY(std::int32_t, AcqGamma)
ORVANE_KEY(std::int32_t, AcqLuminosity)
ORVANE_KEY(std::int32_t, AcqContrast)
ORVANE_KEY(std::int32_t, AcqFilter)
ORVANE_KEY(std::int32_t, AcqFilterLevel)
ORVANE_KEY(bool, ShowImagePreview)
ORVANE_KEY(bool, ShowExpo)
ORVANE_KEY(bool, HideNbExpo)
ORVANE_KEY(bool, AdjustFFC)
ORVANE_KEY(bool, AXO_K2INSIDE_SHOW_TOOLTIP)
ORVANE_KEY(std::int32_t, AXO_K2INSIDE_THRESHOLD)
ORVANE_KEY(bool, SubstractDark)
ORVANE_KEY(bool, Substract5Dark)
ORVANE_KEY(bool, ApplyFFC)
ORVANE_KEY(bool, ApplyAverage5)
ORVANE_KEY(bool, ApplyMedian3)
ORVANE_KEY(bool, ApplyMedian5)
ORVANE_KEY(bool, DontRotFlip)
ORVANE_KEY(bool, GetOnlyBlack)
ORVANE_KEY(bool, TestBugKAVRO2)
ORVANE_KEY(bool, ConvertWith2p10000)
ORVANE_KEY(bool, LogInfo)
ORVANE_KEY(bool, DemoMode)
ORVANE_KEY(bool, DemoModeK2Inside)
ORVANE_KEY_READER(std::int32_t, SensorVendorId)
ORVANE_KEY(bool, AcqMultiImages)

#undef ORVANE_KEY
#undef ORVANE_KEY_READER

std::string ImagesPath() {
    return Read(key::ImagesPath);
}
void SetImagesPath(std::string_view folder) {
    Write(key::ImagesPath, folder);
}

std::string CommandLine() {
    return Read(key::CommandLine);
}
void SetCommandLine(std::string_view text) {
    Write(key::CommandLine, text);
}
void RemoveCommandLine() {
    Remove(key::CommandLine);
}

std::string UsbCapture() {
    return Read(key::UsbCapture);
}
void SetUsbCapture(std::string_view file) {
    Write(key::UsbCapture, file);
}
std::int32_t UsbCaptureLimitMB() {
    // A stored 0, -5 or non-numeric text (which parses as 0) gives the default of 256.
    const std::int32_t limit = Read(key::UsbCaptureLimitMB);
    return limit > 0 ? limit : key::UsbCaptureLimitMB.defaultValue;
}

} // namespace orvane::settings
