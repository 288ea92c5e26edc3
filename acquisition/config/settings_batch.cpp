#include "config/settings_batch.h"

#include "config/settings_store.h"
#include "platform/profile.h"

namespace orvane::settings {

SettingsBatch& SettingsBatch::Set(const IntKey& key, std::int32_t value) {
    // Consecutive keys of one section go into one entry, as a write of one section does.
    if (sections_.empty() || sections_.back().first != key.section)
        sections_.emplace_back(std::string(key.section), profile::KeyValues{});
    sections_.back().second.emplace_back(std::string(key.name), std::to_string(value));
    return *this;
}

SettingsBatch& SettingsBatch::Set(const FlagKey& key, bool value) {
    return Set(static_cast<const IntKey&>(key), value ? 1 : 0);
}

void SettingsBatch::Write() const {
    if (sections_.empty()) return;
    (void)profile::WriteSections(GetIniPath(), sections_);
}

} // namespace orvane::settings
