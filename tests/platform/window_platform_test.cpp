// The windows' platform: a named platform is kept, an X display wins over Wayland, and
// only a Wayland session without X runs natively, with a notice.
#include "platform/window_platform.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace orvane {
namespace {

TEST(WindowPlatform, ChoiceByEnvironment) {
    struct Case {
        const char* qt;
        const char* x11;
        const char* wayland;
        const char* want;
        bool notice;
    };
    const Case cases[] = {
        {"", "", "", "", false},                   // no display: Qt's own (the caller says so)
        {"", ":0", "", "xcb", false},              // X session
        {"", ":1", "wayland-0", "xcb", false},     // Wayland with XWayland
        {"", "", "wayland-0", "wayland", true},    // Wayland without XWayland
        {"wayland", ":1", "wayland-0", "", false}, // the user's choice is kept
        {"offscreen", "", "", "", false},
        {"xcb", "", "wayland-0", "", false},
    };
    for (const Case& c : cases) {
        const WindowPlatformChoice choice = ChooseWindowPlatform(c.qt, c.x11, c.wayland);
        SCOPED_TRACE(std::string(c.qt) + "|" + c.x11 + "|" + c.wayland);
        EXPECT_EQ(choice.platform, c.want);
        EXPECT_EQ(!choice.notice.empty(), c.notice);
        if (c.notice) {
            EXPECT_NE(choice.notice.find("cannot stay on top"), std::string::npos);
        }
    }
}

TEST(WindowPlatform, ScopeSetsTheVariableOnlyWhileItLives) {
    ::unsetenv("QT_QPA_PLATFORM");
    ::setenv("DISPLAY", ":7", 1);
    ::setenv("WAYLAND_DISPLAY", "wayland-7", 1);
    {
        const WindowPlatformScope scope;
        ASSERT_NE(std::getenv("QT_QPA_PLATFORM"), nullptr);
        EXPECT_STREQ(std::getenv("QT_QPA_PLATFORM"), "xcb");
    }
    EXPECT_EQ(std::getenv("QT_QPA_PLATFORM"), nullptr);

    ::setenv("QT_QPA_PLATFORM", "vnc", 1);
    {
        const WindowPlatformScope scope;
        EXPECT_TRUE(scope.Choice().platform.empty());
        EXPECT_STREQ(std::getenv("QT_QPA_PLATFORM"), "vnc");
    }
    EXPECT_STREQ(std::getenv("QT_QPA_PLATFORM"), "vnc");

    ::setenv("QT_QPA_PLATFORM", "", 1);
    ::unsetenv("DISPLAY");
    {
        const WindowPlatformScope scope;
        EXPECT_STREQ(std::getenv("QT_QPA_PLATFORM"), "wayland");
    }
    EXPECT_STREQ(std::getenv("QT_QPA_PLATFORM"), "");
    ::unsetenv("QT_QPA_PLATFORM");
    ::unsetenv("WAYLAND_DISPLAY");
}

} // namespace
} // namespace orvane
