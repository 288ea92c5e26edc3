/*
 * Picks a Qt platform from three environment values and holds it in QT_QPA_PLATFORM for the
 * lifetime of a scope object. The choice itself reads no environment; the constructor passes the
 * values in. An empty platform means that neither constructor nor destructor touches the variable.
 */
#include "platform/window_platform.h"

#include <cstdlib>

namespace orvane {

WindowPlatformChoice ChooseWindowPlatform(std::string_view qtPlatform, std::string_view x11Display,
                                          std::string_view waylandDisplay) {
    if (!qtPlatform.empty()) return {};
    // Tested before Wayland, because a Wayland session with XWayland sets both variables.
    if (!x11Display.empty()) return {"xcb", ""};
    if (!waylandDisplay.empty())
        return {"wayland",
                "Orvane: this Wayland session has no X display (XWayland), so the windows run as native "
                "Wayland windows: the control window cannot stay on top of other windows there, and the "
                "compositor chooses where it and the previews appear. Start the session with XWayland "
                "to keep the control window on top and in its place."};
    return {};
}

namespace {

// An unset variable reads as empty, so the choice treats the two alike.
std::string_view Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string_view(value) : std::string_view();
}

} // namespace

WindowPlatformScope::WindowPlatformScope()
    : choice_(ChooseWindowPlatform(Variable("QT_QPA_PLATFORM"), Variable("DISPLAY"),
                                   Variable("WAYLAND_DISPLAY"))) {
    if (choice_.platform.empty()) return;
    // Copied before setenv, which may invalidate the pointer. A variable set to nothing is
    // restored as empty, not removed.
    if (const char* value = std::getenv("QT_QPA_PLATFORM")) before_ = value;
    ::setenv("QT_QPA_PLATFORM", choice_.platform.c_str(), 1);
}

WindowPlatformScope::~WindowPlatformScope() {
    if (choice_.platform.empty()) return;
    if (before_)
        ::setenv("QT_QPA_PLATFORM", before_->c_str(), 1);
    else
        ::unsetenv("QT_QPA_PLATFORM");
}

} // namespace orvane
