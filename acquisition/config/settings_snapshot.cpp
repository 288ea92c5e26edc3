/*
 * Reads the settings file once and answers key lookups from that text. Each typed Read goes
 * through Text(), which gives nothing both for an unread file and for an absent key, so one
 * fallback covers both.
 */
#include "config/settings_snapshot.h"

#include "config/settings_store.h"
#include "platform/profile.h"

namespace orvane::settings {

SettingsSnapshot SettingsSnapshot::Take() {
    return SettingsSnapshot(profile::ReadDocument(GetIniPath()));
}

std::optional<std::string> SettingsSnapshot::Text(std::string_view section, std::string_view name) const {
    if (!text_) return std::nullopt;
    return text_->Get(section, name);
}

std::int32_t SettingsSnapshot::Read(const IntKey& key) const {
    const auto text = Text(key.section, key.name);
    // The default stands in for an absent key only: a present but non-numeric text reads as 0.
    return text ? ParseIniInt(*text) : key.defaultValue;
}

bool SettingsSnapshot::Read(const FlagKey& key) const {
    // Without the cast this overload would call itself endlessly.
    return Read(static_cast<const IntKey&>(key)) != 0;
}

std::string SettingsSnapshot::Read(const StringKey& key) const {
    auto text = Text(key.section, key.name);
    return text ? std::move(*text) : std::string(key.defaultValue);
}

} // namespace orvane::settings
