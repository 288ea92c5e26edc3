#pragma once
// The windows module of OrvaneRbld (rbld_modules.h): the Qt widgets application and
// what the program shows with it, the message boxes, the orientation dialog and the
// preview. The run module opens it only for a run on a platform that can show windows
// (a display and a dialog or preview asked for, or a platform named in QT_QPA_PLATFORM
// other than "offscreen" and "minimal"); any other run makes a Qt GUI application on
// the offscreen platform, which is all the picture and its stamp need.
#include "imaging/picture.h"
#include "imaging/screen_preview.h"
#include "platform/notify.h"

#include <cstdint>
#include <vector>

namespace orvane {

inline constexpr const char* kRbldWindowsModule = "orvane-rbld-windows.so";
inline constexpr const char* kRbldWindowsFunction = "OrvaneRbldOpenWindows";

// The application and its windows; destroying it ends the application.
class RbldWindows {
public:
    virtual ~RbldWindows() = default;
    // True when the platform can show windows to a user (not the offscreen or minimal one).
    virtual bool CanShow() const = 0;
    // Message boxes where someone can answer them, else the stderr notifier.
    virtual Notifier& Messages() = 0;
    // The preview window; null where nothing can be shown.
    virtual ScreenPreview* Preview() = 0;
    // Runs the orientation dialog shown (orvane_rbld_dlg.h); true when it ended with OK.
    virtual bool RunDialog(PicturePtr& picture, std::vector<std::uint16_t>& samples, int& width, int& height,
                           int anchorX, int anchorY) = 0;
};

// Makes the application on the command line (argc must outlive it) and its windows.
using RbldWindowsFunction = RbldWindows* (*)(int& argc, char** argv);

} // namespace orvane
