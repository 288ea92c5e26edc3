#pragma once
// The skin store of the acquisition program: every layer of the control window (and
// the two sensor marks of the stamped images), loaded once by name and kept for the
// life of the store.
//
// A layer comes from the skin description file beside the program (the program's path
// with the extension ".PRS", INI form): its key <layer name> in section [SKIN] names
// an image file relative to the description file's folder. The image is read whole
// and copied into a layer of its own, so no file stays open. A missing description
// file, an empty key, or a missing or unreadable image falls back to the built-in
// layer (resource type KVSK) without a message; a built-in layer that cannot be
// decoded beeps and leaves its slot empty.
//
// Start-up creates one store and installs it as the process's SkinLayerSource before
// the control window exists, and removes it after the window has gone.
#include "imaging/skin_layer.h"

#include <array>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// The layer names, in slot order (slot 13 is unused).
namespace skin {
inline constexpr const char* kControlVet = "KAVROII_CONTROL_VET";
inline constexpr const char* kLedGreenVet = "KAVROII_LED_GREEN_VET";
inline constexpr const char* kControl = "KAVROII_CONTROL";
inline constexpr const char* kControlGripper = "KAVROII_CONTROL_GRIPPER";
inline constexpr const char* kSensorUp = "KAVROII_SENSOR_UP";
inline constexpr const char* kSensorLeft = "KAVROII_SENSOR_LEFT";
inline constexpr const char* kSensorRight = "KAVROII_SENSOR_RIGHT";
inline constexpr const char* kSensorDown = "KAVROII_SENSOR_DOWN";
inline constexpr const char* kLedYellow = "KAVROII_LED_YELLOW";
inline constexpr const char* kLedRed = "KAVROII_LED_RED";
inline constexpr const char* kLedGreen = "KAVROII_LED_GREEN";
inline constexpr const char* kLedBlue = "KAVROII_LED_BLUE";
inline constexpr const char* kGauge = "KAVROII_JAUGE";
inline constexpr const char* kCursor = "KAVROII_CURSEUR";
inline constexpr const char* kButtonClose = "KAVROII_BTN_CLOSE";
inline constexpr const char* kButtonParams = "KAVROII_BTN_PARAM";
inline constexpr const char* kTwainControl = "KAVROII_TWCONTROL";
inline constexpr const char* kTwainControlVet = "KAVROII_TWCONTROL_VET";
inline constexpr const char* kTwainList = "KAVROII_TWLISTE";
inline constexpr const char* kTwainPreview = "KAVROII_TWPREVIEW";
inline constexpr const char* kTwainCount = "KAVROII_TWCOUNT";
inline constexpr const char* kTwainOk = "KAVROII_TWOK";
inline constexpr const char* kTwainGripper = "KAVROII_TWGRIPPER";
inline constexpr const char* kMarkSensor2 = "MARK_SENSOR_2";
inline constexpr const char* kMarkSensor2G = "MARK_SENSOR_2G";
} // namespace skin

inline constexpr std::size_t kSkinSlots = 26;

// The slot (0-based) of a layer name, none for a name the store does not hold.
std::optional<std::size_t> SkinSlotOf(std::string_view name);

// Limits of what the store reads from disk.
inline constexpr std::size_t kMaxSkinDescriptionBytes = 1 << 20; // the .PRS file
inline constexpr std::size_t kMaxSkinImageBytes = 32 << 20;      // one layer image
inline constexpr std::size_t kMaxSkinValueChars = 259;           // a [SKIN] value

class CMASkinObject final : public SkinLayerSource {
public:
    // `descriptionFile`: the skin description file; by default the program's path with
    // the extension replaced by ".PRS".
    explicit CMASkinObject(std::optional<std::filesystem::path> descriptionFile = std::nullopt);
    ~CMASkinObject() override;
    CMASkinObject(const CMASkinObject&) = delete;
    CMASkinObject& operator=(const CMASkinObject&) = delete;

    // The layer of a slot name, loaded on first use; nullptr for an unknown name or a
    // layer that could be loaded from nowhere.
    const SkinLayer* Layer(const std::string& name) override;

    const std::filesystem::path& DescriptionFile() const { return description_; }

private:
    // The layer named by the description file, or none.
    PicturePtr FromDescription(const std::string& name) const;

    std::filesystem::path description_;
    std::mutex mutex_;
    std::array<PicturePtr, kSkinSlots> slots_;
    std::array<bool, kSkinSlots> tried_{};
};

// The default description file: the program's path with its extension replaced by ".PRS".
std::filesystem::path SkinDescriptionPath();

// Installs a store as the process's skin layer source for its life (start-up's steps
// 12 and 14: created before the control window, destroyed after it).
class InstalledSkinStore {
public:
    explicit InstalledSkinStore(std::optional<std::filesystem::path> descriptionFile = std::nullopt);
    ~InstalledSkinStore();
    InstalledSkinStore(const InstalledSkinStore&) = delete;
    InstalledSkinStore& operator=(const InstalledSkinStore&) = delete;
    CMASkinObject& Store() { return store_; }

private:
    CMASkinObject store_;
};

} // namespace orvane
