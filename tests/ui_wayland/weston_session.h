#pragma once
// A weston compositor of the test's own on the headless backend (pixman renderer, so
// that screenshots hold pixels), with or without XWayland: its own socket name and
// runtime folder, a plain background of a known colour and no panel. Screenshots come
// through weston-screenshooter (the compositor runs with its debug protocols), the X
// windows under XWayland through xdotool.
#include <QImage>
#include <QRect>

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvane::wltest {

// The desktop's colour (0xAARRGGBB, as weston.ini takes it).
constexpr unsigned kBackground = 0xff204060;

class WestonSession {
public:
    // `runtimeDir`: the XDG_RUNTIME_DIR of the compositor and its clients.
    WestonSession(std::filesystem::path folder, std::filesystem::path runtimeDir, bool xwayland);
    ~WestonSession();
    WestonSession(const WestonSession&) = delete;
    WestonSession& operator=(const WestonSession&) = delete;

    // Starts it and waits until it shows its desktop (and, with XWayland, until the X
    // display is named). False with `error` when it cannot.
    bool Start(std::string& error);
    const std::string& Socket() const { return socket_; }
    // ":N" of XWayland; empty without.
    const std::string& XDisplay() const { return xDisplay_; }

    // The whole output as the compositor has composed it; null when it cannot be taken.
    QImage Screenshot() const;
    // The visible X windows named exactly `title`, with their geometry (XWayland only).
    std::vector<QRect> XWindows(const std::string& title) const;
    std::string Log() const;

private:
    std::filesystem::path folder_, runtimeDir_;
    bool xwayland_;
    std::string socket_, xDisplay_;
    pid_t pid_ = -1;
};

// Bounding boxes of the connected areas of pixels that `part` accepts, larger than
// `minPixels`.
std::vector<QRect> Areas(const QImage& shot, bool (*part)(QRgb), int minPixels);
// A pixel of a window: anything but the desktop and the shadows weston casts on it.
bool WindowPixel(QRgb pixel);
// A pixel of a radiograph: a light, neutral grey.
bool RadiographPixel(QRgb pixel);

} // namespace orvane::wltest
