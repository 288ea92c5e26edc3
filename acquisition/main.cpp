// The acquisition program Orvane: start-up, then the run.
//
// Where the run plugs in: MakeRunHooks below. With "/headless" (or "/headless:N") the
// acquisition cycle runs without a window (cycle/headless_runner.h): every image goes
// through ReadImage and FinishAcquisition, which hands it to OrvaneRbld or finishes it
// here. "/simulator" puts the simulated sensor bus of [SIMULATOR] in place of the USB
// bus. The control window is not part of this program yet: without "/headless" it says
// so on stderr and ends. Every run uses a QCoreApplication, so that none of them ever
// needs a display.
#include "config/folders.h"
#include "config/parameters.h"
#include "cycle/headless_runner.h"
#include "image/read_image.h"
#include "imaging/file_error.h"
#include "output/result_files.h"
#include "output/result_stage.h"
#include "platform/notify.h"
#include "program/command_line.h"
#include "program/sensor_bus.h"
#include "program/startup.h"
#include "program/tool_mode.h"

#include <QCoreApplication>

#include <exception>
#include <iostream>
#include <memory>
#include <string>

namespace {

// The Qt application object. Runs without a window never create a widget
// application, so they start under QT_QPA_PLATFORM=offscreen and without a display.
std::unique_ptr<QCoreApplication> MakeApplication(int& argc, char** argv) {
    return std::make_unique<QCoreApplication>(argc, argv);
}

// The result stage of one image: FinishAcquisition with the size letter and the status
// bytes the cycle holds. A file that cannot be written ends this acquisition only; the
// message names the file and the cycle goes on with the next exposure.
void FinishOneImage(orvane::RawImage& image, int slot, const orvane::DisplayState& display) {
    orvane::ResultStage stage = orvane::MakeResultStage();
    stage.descriptor.sizeLetter = display.SizeLetter;
    stage.descriptor.stateFlags = display.StateFlags;
    stage.descriptor.acqState = display.AcqState;
    try {
        orvane::FinishAcquisition(image, slot, stage);
    } catch (const orvane::FileError& error) {
        orvane::GetNotifier().Show(orvane::ProgramBaseName(), error.what(), orvane::NotifyIcon::Error);
    } catch (const std::exception& error) {
        orvane::GetNotifier().Show(orvane::ProgramBaseName(),
                                   std::string("The acquisition was not finished: ") + error.what(),
                                   orvane::NotifyIcon::Error);
    }
}

int RunHeadlessAcquisition(const orvane::HeadlessSwitches& switches) {
    orvane::HeadlessOptions options;
    options.acquisitions = switches.acquisitions;
    options.oscilloscope = orvane::Parameters().OscilloscopeWindow;
    options.readImage = &orvane::ReadImage;
    options.finish = &FinishOneImage;
    // The instance channel (a later start's "/close" or command line) is served
    // between the steps.
    options.afterStep = [](const orvane::AcqCycle&, const orvane::DisplayState&) {
        QCoreApplication::processEvents();
    };
    const int result = orvane::RunHeadlessOnBus(options, switches.simulator);
    // Nothing of an abandoned read outlives the run.
    orvane::DropPendingImage();
    return result;
}

orvane::StartupHooks MakeRunHooks(const std::string& commandLine) {
    orvane::StartupHooks hooks;
    const orvane::HeadlessSwitches switches = orvane::ParseHeadlessSwitches(commandLine);
    if (switches.headless) {
        hooks.run = [switches] { return RunHeadlessAcquisition(switches); };
        hooks.closeRequested = [] { orvane::RequestHeadlessLeave(); };
        return hooks;
    }
    // The resident test switch keeps start-up's own run (it serves the instance channel).
    if (orvane::FindSwitch(orvane::LowerCaseCopy(commandLine), orvane::kStayResidentSwitch)) return hooks;
    hooks.run = [] {
        std::cerr << "Orvane: running without a window; the control window is not part of this program. "
                     "Start it with /headless (or /headless:N for N acquisitions; /simulator for the "
                     "simulated sensor) to acquire."
                  << std::endl;
        return 0;
    };
    return hooks;
}

} // namespace

int main(int argc, char** argv) {
    // The one command-line text the parser reads and a second start hands over.
    if (const auto argument = orvane::UncarriedArgument(argc, argv)) {
        std::cerr
            << "Orvane: the argument '" << *argument
            << "' holds a space and an unpaired double quote; it cannot be read as one value, so nothing "
               "is done."
            << std::endl;
        return 2;
    }
    const std::string commandLine = orvane::JoinArguments(argc, argv);
    if (argc > 0 && argv[0] != nullptr) orvane::SetInvokedProgramName(argv[0]);

    const std::unique_ptr<QCoreApplication> application = MakeApplication(argc, argv);
    return orvane::RunStartup(commandLine, MakeRunHooks(commandLine));
}
