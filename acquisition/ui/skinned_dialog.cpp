/*
 * Runs the skinned control window: its placement, dragging, button commands, tips and orderly end.
 * The derived window supplies the panel layer and the control layout, and calls InitDialog once it
 * can answer those calls. The panel's size then drives the size limits, the aspect ratio and the
 * mapping of boxes. Close requests lead by default to EndDialog, which tears down once before the
 * dialog finishes. The preview's rectangle lives in the shared parameters, and a timer here
 * decides when it is removed.
 */
#include "ui/skinned_dialog.h"

#include "config/language.h"
#include "config/parameters.h"
#include "config/window_placement.h"
#include "imaging/screen_preview.h"
#include "platform/notify.h"
#include "ui/pointer_state.h"
#include "ui/skin_tooltip.h"
#include "ui/window_geometry.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace orvane {

namespace {

constexpr std::int32_t kShowNormal = 1; // the show command of a stored placement

QString FromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

// Whether some screen shows part of `rect`.
bool OnSomeScreen(const QRect& rect) {
    const auto screens = QGuiApplication::screens();
    return std::any_of(screens.begin(), screens.end(),
                       [&rect](const QScreen* screen) { return screen->geometry().intersects(rect); });
}

} // namespace

SkinButton::SkinButton(int id, QWidget* parent) : QAbstractButton(parent), id_(id) {
    // Clicking a button leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

bool SkinButton::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::Enter:
        emit Hovered(id_);
        break;
    case QEvent::Leave:
    // A press counts as leaving, so the tip goes away as soon as the button is used. The event
    // still reaches QAbstractButton below, which makes the click.
    case QEvent::MouseButtonPress:
        emit Left(id_);
        break;
    case QEvent::ToolTip:
        return true; // the window's own tooltip answers
    default:
        break;
    }
    return QAbstractButton::event(event);
}

// The panel layer and layout are pure virtual and cannot be used from here, so everything that
// depends on them waits for InitDialog.
CMADialog::CMADialog(QWidget* parent) : QDialog(parent), rightButtonHeld_(&RightButtonHeldNow) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setModal(false);
    for (int i = 0; i < control::kCount; ++i) {
        auto* button = new SkinButton(control::kFirst + i, this);
        buttons_[i] = button;
        connect(button, &QAbstractButton::clicked, this, [this, button] { Command(button->Id()); });
        connect(button, &SkinButton::Hovered, this, [this](int id) {
            tipId_ = id;
            tipDelay_.start(kTipInitialDelayMs);
        });
        connect(button, &SkinButton::Left, this, [this](int id) {
            // A late Left from one button must not cancel the tip of another that has been entered
            // since.
            if (tipId_ != id) return;
            tipId_ = 0;
            tipDelay_.stop();
            tip_->HideTip();
        });
    }
    tip_ = new SkinToolTip(this);
    tipDelay_.setSingleShot(true);
    connect(&tipDelay_, &QTimer::timeout, this, &CMADialog::TipTimeout);
    previewTimer_.setSingleShot(true);
    connect(&previewTimer_, &QTimer::timeout, this, &CMADialog::StopPreview);
}

CMADialog::~CMADialog() {
    // The preview never outlives the window.
    if (previewTimer_.isActive()) StopPreview();
}

QSize CMADialog::PanelSize() const {
    const SkinLayer* layer = SkinImage();
    // Without a usable panel layer, a size of 444 x 120 stands in, so sizing and mapping still
    // have non-zero dimensions.
    if (layer == nullptr || layer->IsEmpty()) return QSize(444, 120);
    return QSize(layer->Width(), layer->Height());
}

QRect CMADialog::MapPanelRect(const QRect& box) const {
    // The qualified name is needed because this method hides the free function. Only the window's
    // width is passed, as the height follows from the panel's aspect.
    return orvane::MapPanelRect(box, PanelSize(), width());
}

SkinButton* CMADialog::Button(int id) const {
    const int index = id - control::kFirst;
    return index >= 0 && index < control::kCount ? buttons_[index] : nullptr;
}

QSize CMADialog::MinimumTrackSize() const {
    QSize size = PanelSize();
    // A 444 x 120 panel gives a range from 222 x 60 to 444 x 120, while a 300 x 100 panel is not
    // halved and ranges from 300 x 100 to 600 x 200.
    if (size.height() > 100) size /= 2;
    return size;
}

QSize CMADialog::MaximumTrackSize() const {
    return MinimumTrackSize() * 2;
}

int CMADialog::KeepAspect(int width) const {
    const QSize panel = PanelSize();
    // The product is taken in 64 bits so that it cannot overflow, and the division rounds down.
    // With a 444 x 120 panel, a width of 300 gives 36000 / 444 = 81.
    return panel.width() > 0
               ? static_cast<int>(static_cast<long long>(width) * panel.height() / panel.width())
               : width;
}

void CMADialog::ApplySizeRules() {
    setMinimumSize(MinimumTrackSize());
    setMaximumSize(MaximumTrackSize());
}

void CMADialog::InitDialog() {
    setWindowTitle(FromUtf8(GetString(1000)));
    // Must come before the placement, because the default branch below reads the minimum and
    // maximum set here.
    ApplySizeRules();

    const QSize panel = PanelSize();
    const WindowPlacement stored = ReadWindowPlacement();
    const QRect normal(stored.rcNormalPositionLeft, stored.rcNormalPositionTop,
                       stored.rcNormalPositionRight - stored.rcNormalPositionLeft,
                       stored.rcNormalPositionBottom - stored.rcNormalPositionTop);
    // Holding the right button at the start brings the window back to its default place, whatever
    // was stored.
    const bool reset = rightButtonHeld_ && rightButtonHeld_();
    // A placement on no screen any more (a monitor that went away) is not restored either.
    if (stored.Present() && !reset && HasPanelAspect(normal, panel) && OnSomeScreen(normal)) {
        setGeometry(normal);
    } else {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
        QRect place = DefaultPlacement(panel, area);
        // The mode's size rules may make the window larger than the default: centre
        // what it becomes.
        const QSize size = place.size().expandedTo(minimumSize()).boundedTo(maximumSize());
        // Centred across the screen but set against its top edge.
        place = QRect(area.x() + (area.width() - size.width()) / 2, area.y(), size.width(), size.height());
        setGeometry(place);
    }
    // Called directly because a window that is still hidden gets its resize event only when it is
    // shown.
    LayoutControls();
}

void CMADialog::Command(int id) {
    switch (id) {
    case control::kInformation:
        GetNotifier().Show(windowTitle().toStdString(), InfoText(), NotifyIcon::Information);
        break;
    case control::kClose:
        CloseRequest();
        break;
    case control::kParams:
        ParamsRequest();
        break;
    default:
        break;
    }
}

void CMADialog::CloseRequest() {
    EndDialog(QDialog::Accepted);
}

void CMADialog::CloseWindow() {
    // The slot is a QPointer and turns null when the child dialog is deleted, so a closed child is
    // not touched here.
    if (modalChild_) modalChild_->reject();
    CloseRequest();
}

void CMADialog::ReloadCommandLine() {
    if (reloader_) reloader_();
    update();
}

void CMADialog::ShowTipFor(int id) {
    // The id is recorded as if the pointer had entered, so leaving or pressing that button also
    // hides this tip.
    tipId_ = id;
    TipTimeout();
}

void CMADialog::TipTimeout() {
    // Zero means that the pointer is on no button.
    if (tipId_ == 0) return;
    QString title;
    QString text;
    if (tipId_ == control::kInformation) {
        title = windowTitle();
        text = FromUtf8(InfoText());
    } else {
        // The control identifier is also the number of its language text, so the buttons need no
        // separate table of tips.
        text = FromUtf8(GetString(tipId_));
    }
    tip_->ShowTip(QCursor::pos(), title, text);
}

void CMADialog::PreviewShown(const PreviewRect& rect) {
    // A preview still up is removed before the next one counts.
    if (previewTimer_.isActive()) StopPreview();
    Parameters().PreviewRectangle = rect;
    previewTimer_.start(kPreviewShowMs);
}

void CMADialog::StopPreview() {
    previewTimer_.stop();
    // A reference, so the reset at the end clears the shared rectangle itself. The removal has to
    // come first because it needs the old values.
    PreviewRect& rect = Parameters().PreviewRectangle;
    if (screenPreview_) screenPreview_->Remove(rect);
    rect = PreviewRect{};
}

void CMADialog::StorePlacement() {
    const QRect g = geometry();
    WindowPlacement placement;
    placement.length = kWindowPlacementLength;
    placement.flags = 0;
    placement.showCmd = kShowNormal;
    placement.ptMinPositionX = placement.ptMinPositionY = -1;
    placement.ptMaxPositionX = placement.ptMaxPositionY = -1;
    placement.rcNormalPositionLeft = g.x();
    placement.rcNormalPositionTop = g.y();
    // Right and bottom are stored as exclusive edges: x = 100 and a width of 444 give 544, and
    // InitDialog gets 444 back by subtraction. QRect::right() would give 543.
    placement.rcNormalPositionRight = g.x() + g.width();
    placement.rcNormalPositionBottom = g.y() + g.height();
    WriteWindowPlacement(placement);
}

void CMADialog::TearDown() {
    StopPreview();
    StorePlacement();
}

void CMADialog::EndDialog(int code) {
    if (ended_) return;
    // Set before the tear-down, so a close request arriving during it returns at once instead of
    // running the steps twice.
    ended_ = true;
    tip_->HideTip();
    if (!tornDown_) {
        tornDown_ = true;
        TearDown();
    }
    // Calls done directly, because accept and reject are overridden here to do nothing.
    QDialog::done(code);
}

void CMADialog::closeEvent(QCloseEvent* event) {
    if (ended_) {
        event->accept();
        return;
    }
    // The event is refused and the request goes through CloseWindow, so a derived window can
    // handle it its own way. Once EndDialog has run, the branch above lets the close pass.
    event->ignore();
    CloseWindow();
}

void CMADialog::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        // Accepted without effect, because QDialog would otherwise press a default button on Enter
        // and reject on Escape.
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void CMADialog::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QDialog::mousePressEvent(event);
        return;
    }
    tip_->HideTip();
    const bool corner = InSizingCorner(event->position().toPoint(), size());
    // Sent before the system takes over the move, so that listeners can react before the window
    // starts to travel.
    emit MoveSizeStarted();
    QWindow* window = windowHandle();
    const bool system = window && (corner ? window->startSystemResize(Qt::RightEdge | Qt::BottomEdge)
                                          : window->startSystemMove());
    // Where the window system does not do it (no window manager), the window follows
    // the pointer itself.
    drag_ = system ? Drag::None : (corner ? Drag::Size : Drag::Move);
    dragStartGlobal_ = event->globalPosition().toPoint();
    dragStartGeometry_ = geometry();
    event->accept();
}

void CMADialog::mouseMoveEvent(QMouseEvent* event) {
    if (drag_ == Drag::None) {
        QDialog::mouseMoveEvent(event);
        return;
    }
    // Measured from the point of the press and applied to the geometry saved there, so rounding
    // does not build up over many small moves.
    const QPoint delta = event->globalPosition().toPoint() - dragStartGlobal_;
    if (drag_ == Drag::Move) {
        move(dragStartGeometry_.topLeft() + delta);
    } else {
        // Only the horizontal movement sizes the window, and the height is derived from the
        // clamped width.
        const int w = std::clamp(dragStartGeometry_.width() + delta.x(), minimumWidth(), maximumWidth());
        resize(w, KeepAspect(w));
    }
    event->accept();
}

void CMADialog::mouseReleaseEvent(QMouseEvent* event) {
    if (drag_ != Drag::None && event->button() == Qt::LeftButton) {
        drag_ = Drag::None;
        event->accept();
        return;
    }
    QDialog::mouseReleaseEvent(event);
}

void CMADialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // After the tear-down a late resize no longer lays out controls or repaints.
    if (tornDown_) return;
    // The panel's aspect is kept whoever sized the window.
    const int h = std::clamp(KeepAspect(width()), minimumHeight(), maximumHeight());
    // This resize brings a nested resize event. The width is unchanged there, so the same height
    // comes out and the recursion stops after one step.
    if (h != height()) resize(width(), h);
    LayoutControls();
    update();
}

} // namespace orvane
