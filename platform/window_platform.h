#pragma once
// Which Qt platform the programs' windows run on.
//
// The control window exists to stay on top of the imaging software and to keep the
// place the user gave it; the previews are put at a given point of the screen. Wayland
// compositors let a native client do neither, X servers (XWayland included) do both.
// So wherever an X display is reachable the windows run on it (Qt's xcb platform), in
// a Wayland session too; a Wayland session without XWayland runs them natively, and
// the user is told once what that costs. A platform the user names in QT_QPA_PLATFORM
// is always kept.
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

struct WindowPlatformChoice {
    std::string platform; // the Qt platform to ask for; empty: the one already named, or Qt's own
    std::string notice;   // what the user should know about the windows there; empty: nothing
};

// The choice for the environment's QT_QPA_PLATFORM, DISPLAY and WAYLAND_DISPLAY.
WindowPlatformChoice ChooseWindowPlatform(std::string_view qtPlatform, std::string_view x11Display,
                                          std::string_view waylandDisplay);

// Held around the construction of the Qt application: asks Qt for the chosen platform
// (through QT_QPA_PLATFORM, which Qt reads then) and puts the variable back as it was
// when it goes, so that programs started later make their own choice.
class WindowPlatformScope {
public:
    WindowPlatformScope();
    ~WindowPlatformScope();
    WindowPlatformScope(const WindowPlatformScope&) = delete;
    WindowPlatformScope& operator=(const WindowPlatformScope&) = delete;
    const WindowPlatformChoice& Choice() const { return choice_; }

private:
    WindowPlatformChoice choice_;
    std::optional<std::string> before_;
};

} // namespace orvane
