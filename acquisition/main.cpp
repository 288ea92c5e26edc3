// The acquisition program Orvane: start-up, then the run.
//
// Where the run plugs in: MakeRunHooks below. Without "/headless" the control window
// runs (ui/main_window.h) as the application's main window until its acquisition cycle
// has left; the skin store lives around it. With "/headless" (or "/headless:N") the same
// cycle runs without a window (cycle/headless_runner.h). Either way every image goes
// through ReadImage and FinishAcquisition, which hands it to OrvaneRbld or finishes it
// here. Each run creates its sensor link here, and "/simulator" puts the simulated
// sensor bus of [SIMULATOR] on it in place of the USB bus.
//
// Only the window needs a display: runs without one (headless, tool modes, a hand-over
// to the running instance, "/close") use a QCoreApplication. A window run on a machine
// without any display says so and ends instead of failing inside Qt.
#include "config/folders.h"
#include "config/parameters.h"
#include "cycle/headless_runner.h"
#include "cycle/oscilloscope_link.h"
#include "image/read_image.h"
#include "imaging/file_error.h"
#include "output/result_files.h"
#include "output/result_stage.h"
#include "platform/notify.h"
#include "platform/process.h"
#include "platform/window_platform.h"
#include "program/command_line.h"
#include "program/dicom_sender.h"
#include "program/program_usage.h"
#include "program/run_switches.h"
#include "program/sensor_bus.h"
#include "program/startup.h"
#include "sensor/sensor_link.h"
#include "simulator/setup/simulator_setup.h"
#include "ui/dialogs/dialogs.h"
#include "ui/main_window.h"
#include "ui/message_box_notifier.h"
#include "ui/skin_store.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>

#include <cstdlib>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

namespace {

// The exit code of a window run on a machine without a display.
constexpr int kNoDisplayExitCode = 2;

// Some display to open the window on: an X11 or Wayland display, or a Qt platform
// chosen by name (offscreen, vnc, ...).
bool DisplayAvailable() {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

// The Qt application object: a widget application only for the window, on the
// platform where it can stay on top and keep its place (platform/window_platform.h).
std::unique_ptr<QCoreApplication> MakeApplication(int& argc, char** argv, bool window) {
    if (!window) return std::make_unique<QCoreApplication>(argc, argv);
    const orvane::WindowPlatformScope platform;
    if (const std::string& notice = platform.Choice().notice; !notice.empty()) {
        std::cerr << notice << std::endl;
        orvane::WriteAppLog(notice);
    }
    return std::make_unique<QApplication>(argc, argv);
}

// The bus choice of a run: the simulated bus of [SIMULATOR] on `link` for "/simulator",
// else none (the run's InstalledSensorBus installs the USB bus).
std::unique_ptr<orvane::InstalledSimulator> SimulatorFor(orvane::SensorLink& link, bool simulator) {
    if (!simulator) return nullptr;
    return std::make_unique<orvane::InstalledSimulator>(link, orvane::ReadSimulatorSetup());
}

// The bus's timed work between the cycle's steps (a simulated sensor that left comes back).
std::function<void(std::uint32_t)> ServiceOf(orvane::InstalledSimulator* simulator) {
    return [simulator](std::uint32_t nowMs) {
        if (simulator) simulator->Service(nowMs);
    };
}

// The result stage of one image: FinishAcquisition with the size letter and the status
// bytes the cycle holds. A file that cannot be written ends this acquisition only; the
// message names the file and the cycle goes on with the next exposure. Returns whether
// the image was finished here or handed on to OrvaneRbld (whose own outcome this program
// does not wait for).
bool FinishOneImage(orvane::SensorLink& link, orvane::RawImage& image, int slot,
                    const orvane::DisplayState& display) {
    orvane::ResultStage stage = orvane::MakeResultStage(link);
    stage.descriptor.sizeLetter = display.SizeLetter;
    stage.descriptor.stateFlags = display.StateFlags;
    stage.descriptor.acqState = display.AcqState;
    try {
        orvane::FinishAcquisition(image, slot, stage);
        return true;
    } catch (const orvane::FileError& error) {
        orvane::GetNotifier().Show(orvane::ProgramBaseName(), error.what(), orvane::NotifyIcon::Error);
    } catch (const std::exception& error) {
        orvane::GetNotifier().Show(orvane::ProgramBaseName(),
                                   std::string("The acquisition was not finished: ") + error.what(),
                                   orvane::NotifyIcon::Error);
    }
    return false;
}

int RunHeadlessAcquisition(const orvane::RunSwitches& switches) {
    orvane::SensorLink link;
    const std::unique_ptr<orvane::InstalledSimulator> simulator = SimulatorFor(link, switches.simulator);
    int finishedImages = 0;
    orvane::HeadlessOptions options;
    options.acquisitions = switches.acquisitions;
    options.link = &link;
    options.serviceBus = ServiceOf(simulator.get());
    options.oscilloscope = orvane::Parameters().OscilloscopeWindow;
    // The run's reads: no quick look is drawn without a window.
    orvane::ImageReader reader;
    options.readImage = [&link, &reader](orvane::AcqFlags flags, std::optional<orvane::ScreenPoint> preview,
                                         std::int32_t* energy, int slot, orvane::RawImage& out) {
        return reader.ReadImage(link, flags, preview, energy, slot, out);
    };
    options.finish = [&link, &finishedImages](orvane::RawImage& image, int slot,
                                              const orvane::DisplayState& display) {
        if (FinishOneImage(link, image, slot, display)) ++finishedImages;
    };
    // The instance channel (a later start's "/close" or command line) is served
    // between the steps.
    options.afterStep = [](const orvane::AcqCycle&, const orvane::DisplayState&) {
        QCoreApplication::processEvents();
    };
    const int result = orvane::RunHeadlessOnBus(options, switches.simulator);
    // Nothing of an abandoned read outlives the run.
    reader.DropPendingImage();
    if (result != 0 || switches.acquisitions <= 0 || finishedImages >= switches.acquisitions) return result;
    // Ended early (a signal, "/close") or some images were not finished: not a success.
    const std::string text = "the run ended with " + std::to_string(finishedImages) + " of " +
                             std::to_string(switches.acquisitions) + " acquisitions finished.";
    std::cerr << "Orvane: " << text << std::endl;
    orvane::WriteAppLog(text);
    return orvane::kIncompleteRunExitCode;
}

// The control window while it runs, for the instance channel's requests: the run fills
// it in, the channel's handlers hold it with the run.
struct RunningWindow {
    QPointer<orvane::COrvaneDlg> window;
};

// Start-up's steps 12 to 14: the skin store, the control window as the application's
// main window until its cycle has left, then the skin store goes.
int RunControlWindow(bool simulator, RunningWindow& running) {
    {
        orvane::SensorLink link;
        const std::unique_ptr<orvane::InstalledSimulator> simulated = SimulatorFor(link, simulator);
        const orvane::InstalledSensorBus bus(link, simulator);
        std::unique_ptr<orvane::OscilloscopeLink> oscilloscope;
        if (const auto socket = orvane::OscilloscopeSocketOf(orvane::Parameters().OscilloscopeWindow))
            oscilloscope = std::make_unique<orvane::OscilloscopeLink>(*socket);
        orvane::InstalledSkinStore skins;

        orvane::ControlWindowParts parts;
        parts.link = &link;
        parts.oscilloscope = oscilloscope.get();
        parts.serviceBus = ServiceOf(simulated.get());
        parts.paramsDialog = &orvane::RunParametersDialog;
        parts.chooseSensor = [&link](QWidget* parent) { return orvane::ChooseSensorDialog(parent, link); };
        parts.reloadCommandLine = [] { orvane::ReloadCommandLine(); };
        {
            orvane::COrvaneDlg window(std::move(parts));
            running.window = &window;
            // The window's own loop, without making it application-modal: its balloons
            // and the dialogs it opens take their clicks.
            QEventLoop loop;
            QObject::connect(&window, &QDialog::finished, &loop, &QEventLoop::quit);
            window.show();
            if (!window.Ended()) loop.exec();
            running.window = nullptr;
        } // the window's reads (and what an abandoned one kept) go with it
    }
    // The run is over when its results are: every reconstruction it started has ended.
    if (const int running = orvane::process::WaitForStartedChildren(orvane::kReconstructionWaitMs);
        running > 0) {
        const std::string text = "Orvane: " + std::to_string(running) +
                                 " reconstruction program(s) started by this run did not finish in time.";
        std::cerr << text << std::endl;
        orvane::WriteAppLog(text);
    }
    return 0;
}

int SayNoDisplay() {
    const std::string text =
        "Orvane: no display to show the control window on (neither DISPLAY, WAYLAND_DISPLAY "
        "nor QT_QPA_PLATFORM is set); start it with /headless to acquire without a window.";
    std::cerr << text << std::endl;
    orvane::WriteAppLog(text);
    return kNoDisplayExitCode;
}

// A message box for a start's message where boxes can be shown (a display and a real
// screen); elsewhere stderr and the log, where start-up has already written it, suffice.
void ShowMessageBox(const std::string& title, const std::string& text) {
    if (!orvane::MessageBoxNotifier::CanShowBoxes()) return;
    orvane::MessageBoxNotifier box(orvane::StderrNotifier());
    box.Show(title, text, orvane::NotifyIcon::Error, false, orvane::NotifyAnswer::Ok);
}

orvane::StartupHooks MakeRunHooks(const orvane::RunSwitches& switches, bool window) {
    orvane::StartupHooks hooks;
    hooks.showMessage = &ShowMessageBox;
    if (switches.headless) {
        hooks.run = [switches] { return RunHeadlessAcquisition(switches); };
        hooks.closeRequested = [] { orvane::RequestHeadlessLeave(); };
        // A window start while this run holds the sensor is told so, never swallowed.
        hooks.refusesWindowStarts = true;
        return hooks;
    }
    if (!window) {
        hooks.run = &SayNoDisplay;
        return hooks;
    }
    const auto running = std::make_shared<RunningWindow>();
    hooks.run = [switches, running] { return RunControlWindow(switches.simulator, *running); };
    // A later start without a window while this window holds the sensor is told so.
    hooks.refusesHeadlessStarts = true;
    // A later start's command line and "/close" reach the window as its own messages.
    hooks.reloadRequested = [running] {
        if (running->window)
            running->window->ReloadCommandLine();
        else
            orvane::ReloadCommandLine();
    };
    hooks.closeRequested = [running] {
        if (running->window) running->window->CloseWindow();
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
        return orvane::kRefusedCommandLineExitCode;
    }
    const std::string commandLine = orvane::JoinArguments(argc, argv);
    // Answered before anything is read, asked or opened.
    switch (orvane::ReadInfoRequest(commandLine)) {
    case orvane::InfoRequest::Help:
        std::cout << orvane::ProgramUsageText() << std::flush;
        return std::cout ? 0 : 1;
    case orvane::InfoRequest::Version:
        std::cout << orvane::ProgramVersionText() << std::endl;
        return std::cout ? 0 : 1;
    case orvane::InfoRequest::None:
        break;
    }

    const orvane::RunSwitches switches = orvane::ReadRunSwitches(commandLine);
    if (switches.refusal) {
        std::cerr << "Orvane: " << *switches.refusal << "; nothing is done." << std::endl;
        return orvane::kRefusedCommandLineExitCode;
    }

    // Starts that end before any window (the image tool, "/close") need no display either.
    const bool window = switches.WindowStart() && DisplayAvailable();
    const std::unique_ptr<QCoreApplication> application = MakeApplication(argc, argv, window);
    return orvane::RunStartup(commandLine, orvane::WithDicomSender(MakeRunHooks(switches, window)));
}
