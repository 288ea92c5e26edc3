/*
 * Saves and restores a window's placement as eleven integer keys in a section named after the
 * window. One table pairs each key name with a member of WindowPlacement, and both directions loop
 * over it, so what is written under a name is read back into the same member.
 */
#include "config/window_placement.h"

#include "config/settings_store.h"
#include "platform/profile.h"
#include "platform/profile_text.h"

#include <array>
#include <string>
#include <utility>

namespace orvane {
namespace {

using Field = std::int32_t WindowPlacement::*;

// The names are what the file holds: renaming one leaves values already saved under the old name
// unread. The order here is the order of writing.
const std::array<std::pair<const char*, Field>, 11> kFields{{
    {"length", &WindowPlacement::length},
    {"flags", &WindowPlacement::flags},
    {"showCmd", &WindowPlacement::showCmd},
    {"ptMinPosition.x", &WindowPlacement::ptMinPositionX},
    {"ptMinPosition.y", &WindowPlacement::ptMinPositionY},
    {"ptMaxPosition.x", &WindowPlacement::ptMaxPositionX},
    {"ptMaxPosition.y", &WindowPlacement::ptMaxPositionY},
    {"rcNormalPosition.top", &WindowPlacement::rcNormalPositionTop},
    {"rcNormalPosition.left", &WindowPlacement::rcNormalPositionLeft},
    {"rcNormalPosition.bottom", &WindowPlacement::rcNormalPositionBottom},
    {"rcNormalPosition.right", &WindowPlacement::rcNormalPositionRight},
}};

std::string SectionName(std::string_view windowName) {
    return "WPlacement-" + std::string(windowName);
}

} // namespace

WindowPlacement ReadWindowPlacement(std::string_view windowName) {
    // One read of the section gives all eleven keys from the same state of the file.
    const profile::KeyValues keys = profile::ReadSection(GetIniPath(), SectionName(windowName));
    WindowPlacement placement;
    for (const auto& [name, field] : kFields) {
        // The first matching key wins if the section holds duplicates, and a field with no match
        // keeps its initial value.
        for (const auto& [key, value] : keys) {
            if (profile::NamesEqual(key, name)) {
                placement.*field = ParseIniInt(value);
                break;
            }
        }
    }
    // Drops whatever fields were filled in, so the caller gets either a placement that passes
    // Present() or a wholly default one.
    if (!placement.Present()) return WindowPlacement{};
    return placement;
}

void WriteWindowPlacement(const WindowPlacement& placement, std::string_view windowName) {
    std::vector<std::pair<std::string, std::int32_t>> keys;
    keys.reserve(kFields.size());
    for (const auto& [name, field] : kFields) keys.emplace_back(name, placement.*field);
    WriteIniInts(SectionName(windowName), keys);
}

} // namespace orvane
