#pragma once
// The stored placement of a window: section "WPlacement-<name>" ("WPlacement-CONTROL"
// for the control window), eleven integer keys named after the Windows WINDOWPLACEMENT
// fields.
#include <cstdint>
#include <string_view>

namespace orvane {

inline constexpr std::int32_t kWindowPlacementLength = 44; // the size of the Windows record

struct WindowPlacement {
    std::int32_t length = 0;
    std::int32_t flags = 0;
    std::int32_t showCmd = 0;
    std::int32_t ptMinPositionX = 0;
    std::int32_t ptMinPositionY = 0;
    std::int32_t ptMaxPositionX = 0;
    std::int32_t ptMaxPositionY = 0;
    std::int32_t rcNormalPositionTop = 0;
    std::int32_t rcNormalPositionLeft = 0;
    std::int32_t rcNormalPositionBottom = 0;
    std::int32_t rcNormalPositionRight = 0;

    // A stored record counts only when its length is 44.
    bool Present() const { return length == kWindowPlacementLength; }
    bool operator==(const WindowPlacement&) const = default;
};

// Reads all eleven keys; when `length` is not 44 the record counts as absent and an
// all-zero record (length 0) is returned.
WindowPlacement ReadWindowPlacement(std::string_view windowName = "CONTROL");

// Writes the eleven keys in the order length, flags, showCmd, ptMinPosition.x,
// ptMinPosition.y, ptMaxPosition.x, ptMaxPosition.y, rcNormalPosition.top,
// rcNormalPosition.left, rcNormalPosition.bottom, rcNormalPosition.right, in one
// replacement of the settings file.
void WriteWindowPlacement(const WindowPlacement& placement, std::string_view windowName = "CONTROL");

} // namespace orvane
