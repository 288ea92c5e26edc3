/*
 * Runs the main window: it supplies an acquisition cycle with timer, image source, user and
 * output, and turns the cycle's display state into a painted panel. A one-shot timer drives Step,
 * the cycle works on the shared display state and calls back through Host, and Host decides what
 * to repaint, report or close. Work that must not run inside a step goes through WhenIdle and is
 * done once the step has returned. Collaborators missing from the parts given to the constructor
 * are created and owned by the window.
 */
#include "ui/main_window.h"

#include "config/folders.h"
#include "config/format_text.h"
#include "config/language.h"
#include "config/parameters.h"
#include "config/sensor_orientation.h"
#include "config/settings_keys.h"
#include "config/settings_store.h"
#include "cycle/acq_cycle_protocol.h"
#include "cycle/program_cycle_roles.h"
#include "cycle/sensor_choice.h"
#include "image/demo_mode.h"
#include "image/read_image.h"
#include "imaging/mul_div.h"
#include "imaging/skin_region.h"
#include "output/dose_report.h"
#include "output/result_files.h"
#include "platform/clock.h"
#include "platform/error_text.h"
#include "platform/known_folders.h"
#include "platform/notify.h"
#include "sensor/call_trace.h"
#include "sensor/sensor_link.h"
#include "ui/balloon.h"
#include "ui/message_box_notifier.h"
#include "ui/multi_image_list.h"
#include "ui/pointer_state.h"
#include "ui/screen_previews.h"
#include "ui/skin_store.h"
#include "ui/skin_tooltip.h"
#include "ui/window_geometry.h"

#include <QPainter>
#include <QPointer>
#include <QRegion>

#include <utility>

namespace orvane {

namespace {

constexpr std::uint32_t kFirstCyclePeriodMs = 500;

} // namespace

// The cycle's one-shot timer (id 1000 of the window).
class COrvaneDlg::Timer final : public CycleTimer {
public:
    explicit Timer(COrvaneDlg& window) {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, &window, &COrvaneDlg::Step);
    }
    void Set(std::uint32_t periodMs) override { timer_.start(static_cast<int>(periodMs)); }
    void Kill() override { timer_.stop(); }
    bool Active() const { return timer_.isActive(); }

private:
    QTimer timer_;
};

// The image read of the image code and demo mode's read from the program's folder, both
// drawing their quick look with the window's previews. The reader holds the window's
// pending image and stored darks; they go with the window.
class COrvaneDlg::Images final : public CycleImageSource {
public:
    Images(SensorLink& link, std::filesystem::path folder, QuickLookPreview& quickLook)
        : link_(link), reader_(ImageReadFolders{}, &quickLook) {
        demo_.folder = folder.empty() ? known_folders::ProgramFolder() : std::move(folder);
        demo_.preview = &quickLook;
    }
    int ReadImage(AcqFlags flags, std::optional<ScreenPoint> preview, std::int32_t* energy, int slot,
                  RawImage& out) override {
        return reader_.ReadImage(link_, flags, preview, energy, slot, out);
    }
    int ReadDemoImage(AcqFlags flags, std::optional<ScreenPoint> preview, std::int32_t* energy, RawImage& out,
                      std::int32_t energyValue) override {
        // The qualified name is needed: unqualified, the call would find this member instead of
        // the free function.
        return orvane::ReadDemoImage(flags, preview, energy, out, energyValue, demo_);
    }

private:
    SensorLink& link_;
    ImageReader reader_;
    DemoEnvironment demo_;
};

// What the cycle asks of the window: its view, its user and its output. The settings and
// the clock are the program's (program_cycle_roles.h).
class COrvaneDlg::Host final : public CycleView, public CycleUser, public CycleOutput {
public:
    explicit Host(COrvaneDlg& window) : window_(window) {}

    void AppLog(const std::string& line) override { WriteAppLog(line); }
    void Beep() override { GetNotifier().Beep(); }
    std::optional<ScreenPoint> PreviewPoint() override {
        const QRect g = window_.geometry();
        return ScreenPoint{g.x() + g.width() / 2, g.y() + g.height()};
    }
    bool CtrlAltHeld() override {
        return window_.parts_.ctrlAltHeld ? window_.parts_.ctrlAltHeld() : CtrlAltHeldNow();
    }
    // Asks for a paint only when the painted part of the state differs from that of the last call,
    // unless an immediate paint is demanded. It also starts the dose balloon: balloonQueued_ lets
    // repeated calls during one pending report queue a single balloon, and WhenIdle holds it back
    // until the step is over, so that no balloon is raised in the middle of the cycle's work.
    void Repaint(bool now) override {
        // Most steps of the cycle (the 10 ms status polls) change nothing that shows.
        const PaintedState shown = PaintedState::Of(window_.display_);
        if (now)
            window_.repaint();
        else if (shown != window_.lastRepaint_)
            window_.update();
        window_.lastRepaint_ = shown;
        if (!window_.display_.InfoPending) {
            window_.ForgetDoseText();
        } else if (!window_.balloonQueued_) {
            window_.balloonQueued_ = true;
            window_.WhenIdle([w = QPointer<COrvaneDlg>(&window_)] {
                if (!w) return;
                w->balloonQueued_ = false;
                w->RaiseDoseBalloon();
            });
        }
    }
    void CloseWindow() override {
        // The program ends: nothing stays open over the window.
        for (QDialog* child : window_.findChildren<QDialog*>())
            if (child->isVisible()) child->reject();
        window_.EndDialog(QDialog::Accepted);
    }
    void FinishAcquisition(RawImage& image, int slot) override { window_.FinishImage(image, slot); }
    void ReportError(const std::string& text) override {
        WriteAppLog(text);
        GetNotifier().Show(ProgramBaseName(), text, NotifyIcon::Error);
    }
    int ChooseSensor() override {
        if (window_.parts_.chooseSensor) return window_.parts_.chooseSensor(&window_);
        CycleSensor& sensor = *window_.parts_.sensor;
        return DecideSensorChoice([&sensor](int slot) { return sensor.EnsureOpen(slot); },
                                  [] { return choice_result::T1; });
    }

private:
    COrvaneDlg& window_;
};

// The order of construction matters. The link is settled before the sensor and the image source,
// which are built on it, and the settings, clock, host and timer before the cycle, which is handed
// all of them. CycleState stays Busy until the controls and settings are ready, and turns to
// Identify just before the first timer period is set.
COrvaneDlg::COrvaneDlg(ControlWindowParts parts, QWidget* parent)
    : CMADialog(parent), parts_(std::move(parts)),
      notifier_(std::make_unique<InstalledMessageBoxNotifier>(this)),
      previews_(std::make_unique<DesktopPreviews>()) {
    DrawPreviewsOn(previews_.get());
    if (!parts_.link) {
        ownLink_ = std::make_unique<SensorLink>();
        parts_.link = ownLink_.get();
    }
    if (!parts_.sensor) {
        ownSensor_ = std::make_unique<ProtocolCycleSensor>(*parts_.link);
        parts_.sensor = ownSensor_.get();
    }
    if (!parts_.images) {
        ownImages_ = std::make_unique<Images>(*parts_.link, parts_.programFolder, *previews_);
        parts_.images = ownImages_.get();
    }
    if (!parts_.finish)
        parts_.finish = [](RawImage& image, int slot, const ResultStage& stage) {
            orvane::FinishAcquisition(image, slot, stage);
        };
    if (parts_.rightButtonHeld) SetRightButtonQuery(parts_.rightButtonHeld);
    SetCommandLineReloader(parts_.reloadCommandLine);

    // Construction: the display state starts unknown, demo mode from the settings.
    display_.CycleState = CycleState::Busy;
    settings::SetLastSensorType('X');
    display_.DemoOn = settings::DemoMode();
    display_.DemoInsideOn = display_.DemoOn && settings::DemoModeK2Inside();
    GetCallTrace().SetLogInfo(settings::LogInfo());

    cycleSettings_ = std::make_unique<ProgramCycleSettings>();
    cycleClock_ = std::make_unique<ProgramCycleClock>();
    host_ = std::make_unique<Host>(*this);
    timer_ = std::make_unique<Timer>(*this);
    cycle_ = std::make_unique<AcqCycle>(display_, *parts_.sensor, *parts_.images,
                                        CycleRoles{*cycleSettings_, *cycleClock_, *host_, *host_, *host_},
                                        *timer_, parts_.oscilloscope);

    multiImages_ = new CMultiImageList(this, [this] { return Geometry(); });
    connect(multiImages_, &CMultiImageList::SelectionChanged, this, qOverload<>(&QWidget::update));
    connect(multiImages_, &CMultiImageList::PreviewChanged, this, qOverload<>(&QWidget::update));
    connect(multiImages_, &CMultiImageList::ShowTip, this, [this] { ShowTipFor(kMultiImageListId); });
    connect(multiImages_, &CMultiImageList::HideTip, this, [this] { ToolTip()->HideTip(); });

    // Initialisation.
    InitDialog();
    // LayoutControls returns at once until this flag is set, so a layout request arriving during
    // InitDialog does nothing.
    initialised_ = true;
    LayoutControls();
    // With automatic arming some direction must be stored, so a missing one becomes Up and a
    // stored choice is kept; without it the choice of the previous run is cleared at each start.
    if (settings::AutoArm()) {
        if (DecodeAcqWay(settings::AcqWay()) == Orientation::NotChosen) settings::SetAcqWay(Orientation::Up);
    } else {
        settings::SetAcqWay(Orientation::NotChosen);
    }
    if (parts_.watchDeviceChanges)
        if (UsbBus* bus = parts_.link->Bus())
            bus->SetDeviceChangeCallback([w = QPointer<COrvaneDlg>(this)] {
                // From the bus's own thread: handed to the window's thread.
                QMetaObject::invokeMethod(w.data(), &COrvaneDlg::DeviceNodesChanged, Qt::QueuedConnection);
            });
    display_.CycleState = CycleState::Identify;
    if (parts_.startCycle) cycle_->Start(kFirstCyclePeriodMs);
    FitHeight();
}

// Cuts ways back into the window before its members go: a pending preview is stopped while
// previews_ still exists, the bus callback is removed under the same condition that installed it,
// and the timer is stopped so that it triggers no further step.
COrvaneDlg::~COrvaneDlg() {
    if (PreviewPending()) StopPreview();
    if (parts_.watchDeviceChanges)
        if (UsbBus* bus = parts_.link->Bus()) bus->SetDeviceChangeCallback({});
    timer_->Kill();
}

bool COrvaneDlg::Vet() const {
    return Parameters().VetMode;
}

PanelGeometry COrvaneDlg::Geometry() const {
    return Geometry(nullptr);
}

// A null snapshot reads the multi-image key straight from the settings; painting passes its own
// snapshot so that geometry and paint settings come from one reading. Without a usable extension
// layer the height falls back to 360.
PanelGeometry COrvaneDlg::Geometry(const settings::SettingsSnapshot* snapshot) const {
    PanelGeometry g;
    g.panel = PanelSize();
    const SkinLayer* extension = ExtensionLayer(Vet());
    g.extensionHeight = extension && !extension->IsEmpty() ? extension->Height() : 360;
    g.twain = Parameters().TwainMode;
    // The key is read only in TWAIN mode.
    g.multiImage =
        g.twain && (snapshot ? snapshot->Read(settings::key::AcqMultiImages) : settings::AcqMultiImages());
    return g;
}

const SkinLayer* COrvaneDlg::SkinImage() const {
    return BasePanelLayer(Vet());
}

QSize COrvaneDlg::MinimumTrackSize() const {
    return MinimumWindowSize(Geometry());
}

QSize COrvaneDlg::MaximumTrackSize() const {
    return MaximumWindowSize(Geometry());
}

int COrvaneDlg::KeepAspect(int width) const {
    return AspectHeight(Geometry(), width);
}

void COrvaneDlg::FitHeight() {
    ApplySizeRules();
    const QRect g = geometry();
    setGeometry(g.x(), g.y(), g.width(), KeepAspect(g.width()));
}

void COrvaneDlg::LayoutControls() {
    if (!initialised_ || Button(control::kWayUp) == nullptr) return;
    const PanelGeometry g = Geometry();
    auto place = [this](int id, const char* layer) {
        Button(id)->setGeometry(MapPanelRect(RegionFromAlpha(LoadSkinLayer(layer))));
    };
    if (RegionFromAlpha(LoadSkinLayer(skin::kSensorUp)).isEmpty()) {
        // std::exchange returns the old flag, so only the first pass with an empty sensor layer
        // stores Up; later layouts leave the setting alone. The empty rectangles take the
        // direction buttons out of the user's reach.
        if (!std::exchange(wayResetDone_, true)) settings::SetAcqWay(Orientation::Up);
        for (int id = control::kWayUp; id <= control::kWayRight; ++id) Button(id)->setGeometry(QRect());
    } else {
        place(control::kWayUp, skin::kSensorUp);
        place(control::kWayLeft, skin::kSensorLeft);
        place(control::kWayDown, skin::kSensorDown);
        place(control::kWayRight, skin::kSensorRight);
    }
    place(control::kInformation, skin::kLedRed);
    place(control::kParams, skin::kButtonParams);
    if (g.multiImage) {
        // The list of the image folder belongs to the multi-image list; the OK button
        // is twice as wide as its image, extending to the right.
        const QRect ok = MapTwainRect(RegionFromAlpha(LoadSkinLayer(skin::kTwainOk)), g, width());
        Button(control::kClose)->setGeometry(QRect(ok.topLeft(), QSize(2 * ok.width(), ok.height())));
    } else {
        place(control::kClose, skin::kButtonClose);
    }
    multiImages_->Layout(g, width());
}

QImage COrvaneDlg::ComposeCanvas() {
    // Every key of one paint from one reading of the file.
    const settings::SettingsSnapshot now = settings::SettingsSnapshot::Take();
    PanelPaintSettings settings;
    settings.vet = Vet();
    settings.multiImage = Geometry(&now).multiImage;
    settings.acqWay = now.Read(settings::key::AcqWay);
    settings.insideThreshold = now.Read(settings::key::AXO_K2INSIDE_THRESHOLD);
    settings.kept = kept_;
    if (settings.multiImage) settings.extension = multiImages_->PaintState();
    return ComposePanel(display_, settings);
}

// An empty doseInfoText_ is what lets RaiseDoseBalloon read a new report, so the old text has to
// go once its report is no longer pending.
void COrvaneDlg::ForgetDoseText() {
    if (!display_.InfoPending) doseInfoText_.clear();
}

void COrvaneDlg::paintEvent(QPaintEvent*) {
    multiImages_->StartFolderWatch();
    ForgetDoseText();
    const QImage canvas = ComposeCanvas();
    QPainter painter(this);
    // The list box draws itself; the canvas never goes under it.
    if (const QWidget* list = multiImages_->ListBox(); list->isVisible())
        painter.setClipRegion(QRegion(rect()).subtracted(QRegion(list->geometry())));
    if (canvas.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    // Composed at layer resolution, stretched once; a smaller window gets a properly
    // filtered copy rather than a sampled one.
    if (canvas.size() == size()) {
        painter.drawImage(0, 0, canvas);
    } else {
        painter.drawImage(0, 0, canvas.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
}

std::string COrvaneDlg::InfoText() {
    const auto code = [](std::uint32_t value) {
        // The detour through int32_t keeps the sign: 0xFFFFFFFE is shown as -2 and not as
        // 4294967294.
        return static_cast<std::int64_t>(static_cast<std::int32_t>(value));
    };
    std::string text = FormatString(900, {std::int64_t{display_.StateFlags}, std::int64_t{display_.AcqState},
                                          std::int64_t{display_.AuxByte}, code(display_.CommandResult),
                                          error_text::SystemMessage(static_cast<int>(display_.CommandResult)),
                                          code(display_.ReadResult),
                                          error_text::SystemMessage(static_cast<int>(display_.ReadResult))});
    if (settings::ShowExpo() && display_.ExposureLevel != 0)
        text += FormatString(901, {std::int64_t{display_.ExposureLevel}});
    return text;
}

std::string COrvaneDlg::SensorQueryAnswer(int item, int sizeSlot) const {
    return AnswerSensorQuery(display_, item, sizeSlot);
}

// During a timer-driven step the one-shot timer has already fired and reads as inactive; stepping_
// then keeps a request made inside the step from arming the timer, which is left to the cycle.
void COrvaneDlg::CloseRequest() {
    cycle_->RequestLeave();
    // The leave runs at the next step; a cycle without a timer (stopped, or not
    // started) gets one now.
    if (!timer_->Active() && !stepping_) timer_->Set(0);
}

// Refused with a beep while the parameters name an oscilloscope window. Otherwise both slots are
// cleared before the dialog opens, so it cannot start with the texts of an earlier sensor, and
// again after it closes. A cleared slot still answers the status query with seven zeros rather
// than an empty text. ParamsOpened and ParamsClosed have to stay paired around the dialog call.
void COrvaneDlg::ParamsRequest() {
    if (!Parameters().OscilloscopeWindow.empty()) {
        GetNotifier().Beep();
        return;
    }
    auto clearSlots = [this] {
        for (int slot = 0; slot < kDisplaySlots; ++slot) {
            display_.SerialText[slot].clear();
            display_.HwRevText[slot].clear();
            display_.SwRevText[slot].clear();
            display_.ExposureCountText[slot].clear();
            display_.SlotStatus[slot] = {};
            display_.MonitorValues[slot] = {};
        }
    };
    clearSlots();
    cycle_->ParamsOpened();
    if (parts_.paramsDialog) {
        parts_.paramsDialog(
            this, [this](int item, int sizeSlot) { return SensorQueryAnswer(item, sizeSlot); },
            &ModalChildSlot());
    }
    cycle_->ParamsClosed();
    FitHeight();
    clearSlots();
    update();
}

void COrvaneDlg::Command(int id) {
    if (id >= control::kWayUp && id <= control::kWayRight) {
        // Taking the offset from kWayUp as the Orientation value requires the four identifiers to
        // run consecutively in the order of that enumeration.
        settings::SetAcqWay(static_cast<Orientation>(id - control::kWayUp));
        update();
        return;
    }
    CMADialog::Command(id);
}

void COrvaneDlg::ReloadCommandLine() {
    CMADialog::ReloadCommandLine();
    // The handed-over switches may change the mode ("/twain", "/vet").
    FitHeight();
    LayoutControls();
}

void COrvaneDlg::Step() {
    if (parts_.serviceBus) parts_.serviceBus(clock::TickCount());
    stepping_ = true;
    cycle_->Step();
    stepping_ = false;
    // Deferred work runs with stepping_ already false. The list is swapped into a local one first:
    // an item that opens a modal window can let the timer start another step, which then adds to
    // an empty afterStep_ and not to the vector being walked.
    std::vector<std::function<void()>> work;
    work.swap(afterStep_);
    for (auto& item : work) item();
}

// Outside a step the work runs at once, before this returns, so callers have to set their pending
// flags before the call.
void COrvaneDlg::WhenIdle(std::function<void()> work) {
    if (stepping_)
        afterStep_.push_back(std::move(work));
    else
        work();
}

// Folds a burst of notices during one step into a single call on the cycle. The flag is cleared
// before that call, so a notice arriving in the course of it is not dropped.
void COrvaneDlg::DeviceNodesChanged() {
    if (deviceChangePending_) return;
    deviceChangePending_ = true;
    WhenIdle([this] {
        deviceChangePending_ = false;
        cycle_->DeviceNodesChanged();
    });
}

// Right and bottom are one past the last pixel, unlike QRect::right() and bottom(): a window at
// (100, 50) of 400 x 300 gives 100, 50, 500, 350.
PreviewRect COrvaneDlg::ScreenRect() const {
    const QRect g = geometry();
    return PreviewRect{g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
}

// Fills a fresh stage for each image with the display state of this moment and the window's place
// on the screen. The preview callback holds a QPointer, so a call after the window is destroyed
// does nothing.
void COrvaneDlg::FinishImage(RawImage& image, int slot) {
    ResultStage stage = MakeResultStage(*parts_.link);
    stage.descriptor.sizeLetter = display_.SizeLetter;
    stage.descriptor.stateFlags = display_.StateFlags;
    stage.descriptor.acqState = display_.AcqState;
    stage.window = ScreenRect();
    stage.preview = previews_.get();
    stage.previewShown = [w = QPointer<COrvaneDlg>(this)](int left, int top, int right, int bottom) {
        if (w) w->PreviewShown(PreviewRect{left, top, right, bottom});
    };
    parts_.finish(image, slot, stage);
}

// Turns a pending dose report into at most one balloon. In demo mode a report with fixed dose
// values is written before the read. The kept times start at 0, so a failed read leaves none from
// the previous exposure for the painter. InfoPending is cleared even when no balloon appears;
// otherwise later repaints would queue further attempts. Returns null when there was nothing to
// show.
CBalloonMsgWnd* COrvaneDlg::RaiseDoseBalloon() {
    if (!display_.InfoPending) {
        ForgetDoseText();
        return nullptr;
    }
    const int threshold = settings::AXO_K2INSIDE_THRESHOLD();
    if (display_.DemoInsideOn)
        WriteDoseReport(kDemoDose.kv, kDemoDose.ma, kDemoDose.timeSet, kDemoDose.timeDone, kDemoDose.dap,
                        kDemoDose.cone, kDemoDose.airDose, kDemoDose.cutMethod, threshold,
                        display_.ExposureLevel);
    kept_.timeSet = 0;
    kept_.timeDone = 0;
    DoseReport report;
    if (doseInfoText_.empty() && ReadDoseReport(report)) {
        kept_.timeSet = report.timeSet;
        kept_.timeDone = report.timeDone;
        kept_.cutMethod = report.cutMethod;
        const int cone = report.cone >= 0 && report.cone <= 3 ? report.cone : 0;
        doseInfoText_ = FormatString(902, {std::int64_t{report.kv}, std::int64_t{report.ma},
                                           std::int64_t{report.timeSet}, std::int64_t{report.timeDone},
                                           std::int64_t{report.dap}, GetString(950 + cone)});
        if (report.cutMethod == 1) {
            doseInfoText_ += "\n\n" + GetString(903);
            // The share of the set time that was not used: 200 set and 150 done give 50 * 100 /
            // 200 = 25, shown as " (25%)". Zero or less is left out.
            const int p = MulDiv(report.timeSet - report.timeDone, 100, report.timeSet);
            if (p > 0) doseInfoText_ += orvane::FormatText(std::string_view(" (%d%%)"), {std::int64_t{p}});
        }
    }
    CBalloonMsgWnd* balloon = nullptr;
    if (!doseInfoText_.empty()) {
        const QRect r = geometry();
        balloon =
            ShowBalloon(this, QString::fromStdString(GetString(1000)), QString::fromStdString(doseInfoText_),
                        QPoint(r.x() + r.width() / 4, r.y() + r.height() - 5));
        // Queued, so the follow-up question comes from the event loop after the code that emitted
        // the signal has returned.
        connect(balloon, &CBalloonMsgWnd::Popped, this, &COrvaneDlg::DoseBalloonClosed, Qt::QueuedConnection);
    }
    display_.InfoPending = false;
    update();
    return balloon;
}

// Only a Yes changes anything: it turns the tooltip setting off. The question waits for the end of
// a running step, and the QPointer covers a window destroyed in between.
void COrvaneDlg::DoseBalloonClosed() {
    WhenIdle([w = QPointer<COrvaneDlg>(this)] {
        if (!w) return;
        const NotifyAnswer answer =
            GetNotifier().Show(GetString(905), GetString(906), NotifyIcon::Question, true, NotifyAnswer::No);
        if (answer == NotifyAnswer::Yes) settings::SetAXO_K2INSIDE_SHOW_TOOLTIP(false);
    });
}

// The minimum size is lifted first, as it could otherwise hold the height up when the extension's
// share is removed. For a panel of 800 x 600 a window 400 wide becomes 300 high; the product is
// formed in 64 bits. The resize has to precede the base class's TearDown for the stored placement
// to have this shape.
void COrvaneDlg::TearDown() {
    multiImages_->Release();
    timer_->Kill();
    // The stored placement keeps the panel's aspect (without the extension).
    setMinimumSize(0, 0);
    const QRect g = geometry();
    const QSize panel = PanelSize();
    if (panel.width() > 0)
        setGeometry(g.x(), g.y(), g.width(),
                    static_cast<int>(static_cast<long long>(g.width()) * panel.height() / panel.width()));
    CMADialog::TearDown();
}

} // namespace orvane
