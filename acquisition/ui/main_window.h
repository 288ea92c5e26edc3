#pragma once
// COrvaneDlg: the acquisition program's control window. A small skinned, frameless,
// always-on-top tool window that shows the state of the sensor link and of the
// acquisition (four lamps, the exposure gauge with its cursor and dose bar, the chosen
// orientation, the "Demo Mode" overlay), lets the user choose the orientation by one of
// the four arms of the cross, opens the parameters dialog and closes the program.
//
// The window owns the acquisition cycle: a one-shot QTimer steps it exactly as the
// headless runner does, on the window's thread; device changes of the bus reach it on
// that thread too. The cycle writes the display state and asks for repaints; the
// painter (panel_painter.h) draws it. When the cycle has left (state 5) the window ends.
#include "config/settings_snapshot.h"
#include "cycle/acq_cycle.h"
#include "cycle/display_state.h"
#include "output/result_stage.h"
#include "ui/dialogs/sensor_query.h"
#include "ui/panel_painter.h"
#include "ui/skinned_dialog.h"
#include "ui/window_geometry.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <array>
#include <filesystem>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvane {

class CBalloonMsgWnd;
class CMultiImageList;
class DesktopPreviews;
class ProgramCycleClock;
class ProgramCycleSettings;
class InstalledMessageBoxNotifier;
class SensorLink;

// Runs the parameters dialog modally over `parent`; the dialog asks the window about the
// sensors through `query` (answered at once, on the window's thread). While it runs,
// `*modalChild` points at it, so that a close request can cancel it.
using ParamsDialogRunner =
    std::function<int(QWidget* parent, SensorQuery query, QPointer<QDialog>* modalChild)>;
// The choice between two connected sensors (oscilloscope variant): 25202 = T1,
// 25203 = T2, 2 = cancel.
using SensorChoiceDialog = std::function<int(QWidget* parent)>;
// Hands one finished image to the result stage; may throw the result writers' file error.
using WindowFinishFn = std::function<void(RawImage& image, int slot, const ResultStage& stage)>;

// What the window is built from. Every part left empty takes the program's own.
struct ControlWindowParts {
    SensorLink* link = nullptr;                          // the sensor link; none: one without a bus
    CycleSensor* sensor = nullptr;                       // the cycle's sensor operations; none: on `link`
    CycleImageSource* images = nullptr;                  // ReadImage and the demo image read
    OscilloscopeSink* oscilloscope = nullptr;            // the "/oscillo" client; null: none
    WindowFinishFn finish;                               // FinishAcquisition of the result files
    std::function<void(std::uint32_t nowMs)> serviceBus; // the bus's timed work, before each step
    ParamsDialogRunner paramsDialog;                     // none: ParamsRequest runs its other steps
    SensorChoiceDialog chooseSensor;                     // none: T1 when both answer
    std::function<void()> reloadCommandLine;             // reads, deletes and parses [MAW] CommandLine
    std::function<bool()> ctrlAltHeld;                   // demo mode's exposure keys; none: the keyboard
    std::function<bool()> rightButtonHeld;               // placement reset; none: the pointer
    std::filesystem::path programFolder;                 // the demo images; empty: the program's folder
    bool watchDeviceChanges = true;                      // follow the device changes of the link's bus
    bool startCycle = true; // false: the display state only changes by hand (tests)
};

class COrvaneDlg final : public CMADialog {
    Q_OBJECT
public:
    explicit COrvaneDlg(ControlWindowParts parts = {}, QWidget* parent = nullptr);
    ~COrvaneDlg() override;

    DisplayState& Display() { return display_; }
    const DisplayState& Display() const { return display_; }
    AcqCycle& Cycle() { return *cycle_; }
    KeptDose& Kept() { return kept_; }
    // The TWAIN multi-image list (list box 1008 and the records of the image folder).
    CMultiImageList& MultiImageList() { return *multiImages_; }
    // The window's pictures on the screen: the preview of its results and the quick look
    // of its reads are drawn there.
    DesktopPreviews& Previews() { return *previews_; }

    // The sensor identity query of the parameters dialog, answered directly.
    std::string SensorQueryAnswer(int item, int sizeSlot) const;

    // The dose balloon step: when InfoPending, the dose report (a simulated one in demo
    // mode of an inside sensor) becomes the balloon text, the balloon is raised under
    // the window, InfoPending is cleared. Returns the balloon raised, or null.
    CBalloonMsgWnd* RaiseDoseBalloon();
    const std::string& DoseInfoText() const { return doseInfoText_; }

    // The canvas the painter composes now, at layer resolution, from one reading of the
    // settings file.
    QImage ComposeCanvas();

    // The window's mode, as the parameter record and the settings have it now (or, for a
    // snapshot, as the settings were when it was taken).
    PanelGeometry Geometry() const;
    PanelGeometry Geometry(const settings::SettingsSnapshot* snapshot) const;
    // Sets the height for the width (panel and, in multi-image mode, the extension).
    void FitHeight();

    // Overrides of the skinned base, public for the program and the tests. Command: the
    // orientation arms (1001..1004) store their orientation and repaint; the other
    // commands are the base's.
    void Command(int id) override;
    std::string InfoText() override;
    void CloseRequest() override;
    void ParamsRequest() override;
    void ReloadCommandLine() override;

public slots:
    // A balloon was closed by the user: asks whether dose balloons shall be shown again
    // and, on yes, writes [SENSOR] AXO_K2INSIDE_SHOW_TOOLTIP = 0. Posted by the balloon.
    void DoseBalloonClosed();
    // The bus's sensors changed (delivered on the window's thread).
    void DeviceNodesChanged();

protected:
    const SkinLayer* SkinImage() const override;
    void LayoutControls() override;
    QSize MinimumTrackSize() const override;
    QSize MaximumTrackSize() const override;
    int KeepAspect(int width) const override;
    void TearDown() override;
    void paintEvent(QPaintEvent* event) override;

private:
    class Host;
    class Timer;
    class Images;
    friend class Host;

    void Step();
    // Runs `work` now, or right after the cycle's current step when one runs (a message
    // box or a preview may run the event loop inside a step).
    void WhenIdle(std::function<void()> work);
    PreviewRect ScreenRect() const;
    void FinishImage(RawImage& image, int slot);
    bool Vet() const;
    // The balloon text belongs to one exposure: while no balloon is pending it is
    // emptied (at every repaint the cycle asks for and every paint), so the next inside
    // exposure reads its own dose report.
    void ForgetDoseText();

    // What the painter draws from the display state; a repaint is due when it changes.
    struct PaintedState {
        bool green = false, yellow = false, blue = false, red = false, demo = false;
        std::int32_t level = 0, choice = 0;
        std::array<bool, kDisplaySlots> inside{};
        bool operator==(const PaintedState&) const = default;
        static PaintedState Of(const DisplayState& d) {
            return {d.LedGreen, d.LedYellow,     d.LedBlue,      d.LedRed,
                    d.DemoOn,   d.ExposureLevel, d.SensorChoice, d.InsideFlags};
        }
    };

    ControlWindowParts parts_;
    PaintedState lastRepaint_;
    DisplayState display_;
    KeptDose kept_;
    std::string doseInfoText_;
    std::unique_ptr<InstalledMessageBoxNotifier> notifier_;
    std::unique_ptr<DesktopPreviews> previews_;
    std::unique_ptr<SensorLink> ownLink_;
    std::unique_ptr<CycleSensor> ownSensor_;
    std::unique_ptr<CycleImageSource> ownImages_;
    std::unique_ptr<ProgramCycleSettings> cycleSettings_;
    std::unique_ptr<ProgramCycleClock> cycleClock_;
    std::unique_ptr<Host> host_;
    std::unique_ptr<Timer> timer_;
    std::unique_ptr<AcqCycle> cycle_;
    CMultiImageList* multiImages_ = nullptr; // a child of the window
    bool initialised_ = false;
    // The orientation buttons vanish when the skin has no up arm; the orientation is then
    // reset to "up" once.
    bool wayResetDone_ = false;
    bool stepping_ = false;
    bool deviceChangePending_ = false;
    bool balloonQueued_ = false;
    std::vector<std::function<void()>> afterStep_;
};

} // namespace orvane
