#pragma once
// Several keys written in one replacement of the settings file: another program that reads
// the file sees all of them changed or none.
#include "config/settings_keys.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orvane::settings {

class SettingsBatch {
public:
    // The keys are written in the order they are set (a new key is appended at the end of
    // its section); a key set twice keeps its last value.
    SettingsBatch& Set(const IntKey& key, std::int32_t value);
    SettingsBatch& Set(const FlagKey& key, bool value);
    // Writes the keys set so far; nothing when none was set.
    void Write() const;

private:
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> sections_;
};

} // namespace orvane::settings
