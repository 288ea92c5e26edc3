/*
 * Finds skin layers by name and keeps each in a numbered slot that is filled at the first request.
 * CMASkinObject::Layer turns the name into a slot, then tries the image named in the description
 * file and after that the built-in layer. One mutex guards the slots and the flags that mark them
 * as tried. InstalledSkinStore makes its store the process's layer source while it lives.
 */
#include "ui/skin_store.h"

#include "platform/file_io.h"
#include "platform/known_folders.h"
#include "platform/notify.h"
#include "platform/profile_text.h"

#include <QImage>
#include <QPainter>

#include <algorithm>

namespace orvane {

namespace {

// The position in this table is the slot number. Index 12 is null, and SkinSlotOf has to skip it
// because a string_view cannot be compared with a null pointer.
constexpr std::array<const char*, kSkinSlots> kSlotNames = {
    skin::kControlVet,
    skin::kLedGreenVet,
    skin::kControl,
    skin::kControlGripper,
    skin::kSensorUp,
    skin::kSensorLeft,
    skin::kSensorRight,
    skin::kSensorDown,
    skin::kLedYellow,
    skin::kLedRed,
    skin::kLedGreen,
    skin::kLedBlue,
    nullptr,
    skin::kGauge,
    skin::kCursor,
    skin::kButtonClose,
    skin::kButtonParams,
    skin::kTwainControl,
    skin::kTwainControlVet,
    skin::kTwainList,
    skin::kTwainPreview,
    skin::kTwainCount,
    skin::kTwainOk,
    skin::kTwainGripper,
    skin::kMarkSensor2,
    skin::kMarkSensor2G,
};

// The first `maxChars` characters of a UTF-8 text.
std::string CutCharacters(const std::string& text, std::size_t maxChars) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // UTF-8 continuation bytes (10xxxxxx) are not counted, so a cut falls between characters.
        // With a limit of 2, "aéb" (4 bytes) is cut at byte 3 and gives "aé".
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (chars == maxChars) return text.substr(0, i);
        ++chars;
    }
    return text;
}

// A copy of the decoded image in a bitmap of its own, same size, with alpha.
PicturePtr OwnCopy(const QImage& loaded) {
    QImage copy(loaded.size(), QImage::Format_ARGB32);
    if (copy.isNull()) return nullptr;
    copy.fill(Qt::transparent);
    QPainter painter(&copy);
    // Source mode writes the pixels with their alpha as they are instead of blending them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QRect(QPoint(0, 0), loaded.size()), loaded);
    painter.end();
    return std::make_unique<Picture>(std::move(copy));
}

} // namespace

std::optional<std::size_t> SkinSlotOf(std::string_view name) {
    for (std::size_t i = 0; i < kSlotNames.size(); ++i)
        if (kSlotNames[i] != nullptr && name == kSlotNames[i]) return i;
    return std::nullopt;
}

std::filesystem::path SkinDescriptionPath() {
    std::filesystem::path path = known_folders::ProgramPath();
    path.replace_extension(".PRS");
    return path;
}

CMASkinObject::CMASkinObject(std::optional<std::filesystem::path> descriptionFile)
    : description_(descriptionFile ? *descriptionFile : SkinDescriptionPath()) {}

CMASkinObject::~CMASkinObject() = default;

PicturePtr CMASkinObject::FromDescription(const std::string& name) const {
    const RegularFileBytes text = ReadRegularFile(description_, kMaxSkinDescriptionBytes);
    if (!text.bytes) return nullptr;
    const std::optional<std::string> value = profile::ProfileText::Parse(*text.bytes).Get("SKIN", name);
    if (!value || value->empty()) return nullptr;
    const std::filesystem::path image =
        description_.parent_path() / CutCharacters(*value, kMaxSkinValueChars);
    const RegularFileBytes bytes = ReadRegularFile(image, kMaxSkinImageBytes);
    if (!bytes.bytes) return nullptr;
    QImage loaded;
    if (!loaded.loadFromData(reinterpret_cast<const uchar*>(bytes.bytes->data()),
                             static_cast<int>(bytes.bytes->size())))
        return nullptr;
    return OwnCopy(loaded);
}

const SkinLayer* CMASkinObject::Layer(const std::string& name) {
    const auto slot = SkinSlotOf(name);
    if (!slot) return nullptr;
    std::lock_guard lock(mutex_);
    if (!tried_[*slot]) {
        // Set before loading and kept after a failure, so later calls return null without reading
        // the disk or beeping again. The lock is held through the load, so a second thread waits
        // instead of loading twice.
        tried_[*slot] = true;
        slots_[*slot] = FromDescription(name);
        if (!slots_[*slot]) slots_[*slot] = LoadBuiltInSkinLayer(name);
        if (!slots_[*slot]) GetNotifier().Beep();
    }
    return slots_[*slot].get();
}

InstalledSkinStore::InstalledSkinStore(std::optional<std::filesystem::path> descriptionFile)
    : store_(std::move(descriptionFile)) {
    SetSkinLayerSource(&store_);
}

InstalledSkinStore::~InstalledSkinStore() {
    // Runs before the member store_ is destroyed, so the process's source does not point to a dead
    // store.
    SetSkinLayerSource(nullptr);
}

} // namespace orvane
