#pragma once
// The settings file as read at one moment: several keys from one reading of the file.
//
// For what reads a few keys together and must see them as they were at that moment (one
// paint of the control window), not for keeping values: another program may change the
// file at any time, and a value read later must come from a new snapshot (or from the
// key's own reader, settings_keys.h). The value rules are those of the key readers,
// which read through a snapshot of their own.
#include "config/settings_keys.h"
#include "platform/profile_text.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvane::settings {

class SettingsSnapshot {
public:
    // Reads the file once (finding or creating it as GetIniPath does).
    static SettingsSnapshot Take();

    // The key's value, or its default when the key is absent or the file could not be read.
    std::int32_t Read(const IntKey& key) const;
    bool Read(const FlagKey& key) const;
    std::string Read(const StringKey& key) const;

private:
    explicit SettingsSnapshot(std::optional<profile::ProfileText> text) : text_(std::move(text)) {}
    std::optional<std::string> Text(std::string_view section, std::string_view name) const;

    std::optional<profile::ProfileText> text_; // none: the file was absent or unreadable
};

} // namespace orvane::settings
