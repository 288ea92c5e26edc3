// The acquisition program Orvane: start-up, then the run.
//
// Where the run plugs in: MakeRunHooks below. The control window (or the headless
// acquisition runner) sets hooks.run to a function that shows the window and runs the
// Qt event loop until it closes, returning the exit code; hooks.commandLineReloaded
// repaints it after a later start handed its command line over, and
// hooks.closeRequested closes it for "/close". A window run also needs the widget
// application: MakeApplication then creates a QApplication instead of the
// QCoreApplication used for every run without a window (tool modes, hand-offs, the
// headless runner), so that those never need a display.
#include "app/command_line.h"
#include "app/startup.h"
#include "app/tool_mode.h"

#include <QCoreApplication>

#include <memory>
#include <string>

namespace {

// The Qt application object. Runs without a window never create a widget
// application, so they start under QT_QPA_PLATFORM=offscreen and without a display.
std::unique_ptr<QCoreApplication> MakeApplication(int& argc, char** argv) {
    return std::make_unique<QCoreApplication>(argc, argv);
}

orvane::StartupHooks MakeRunHooks() {
    orvane::StartupHooks hooks;
    // No window and no headless runner yet: start-up reports it and ends.
    return hooks;
}

} // namespace

int main(int argc, char** argv) {
    // The one command-line text the parser reads and a second start hands over.
    const std::string commandLine = orvane::JoinArguments(argc, argv);
    if (argc > 0 && argv[0] != nullptr) orvane::SetInvokedProgramName(argv[0]);

    const std::unique_ptr<QCoreApplication> application = MakeApplication(argc, argv);
    return orvane::RunStartup(commandLine, MakeRunHooks());
}
