#pragma once
// CMADialog: the base of the skinned control window. It has no frame, caption or
// system colours of its own; a subclass paints it from skin layers. The base gives:
// the title (language text 1000), a frameless always-on-top tool window without a
// taskbar entry, placement and sizing with the panel's aspect ratio (restored from
// and stored in the 44-byte placement record), dragging by any point of the
// background and sizing from the bottom-right twentieth, seven invisible buttons
// 1001-1007 over their panel boxes, their tooltips, Enter and Escape inert, the close
// and parameters commands, the removal of the on-screen preview (timer 1010), and the
// reaction to a command line handed over by a later start.
#include "imaging/preview_rect.h"
#include "imaging/skin_layer.h"

#include <QAbstractButton>
#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <array>
#include <functional>
#include <optional>
#include <string>

namespace orvane {

class ScreenPreview;
class SkinToolTip;

// Control identifiers.
namespace control {
inline constexpr int kWayUp = 1001;
inline constexpr int kWayLeft = 1002;
inline constexpr int kWayDown = 1003;
inline constexpr int kWayRight = 1004;
inline constexpr int kInformation = 1005;
inline constexpr int kClose = 1006;
inline constexpr int kParams = 1007;
inline constexpr int kFirst = kWayUp;
inline constexpr int kCount = 7;
} // namespace control

inline constexpr int kPreviewTimerId = 1010;
inline constexpr int kPreviewShowMs = 2500;

// An owner-drawn button that draws nothing: the window's painting shows through it.
class SkinButton final : public QAbstractButton {
    Q_OBJECT
public:
    SkinButton(int id, QWidget* parent);
    int Id() const { return id_; }

signals:
    void Hovered(int id);
    void Left(int id);

protected:
    void paintEvent(QPaintEvent*) override {}
    bool event(QEvent* event) override;

private:
    int id_;
};

class CMADialog : public QDialog {
    Q_OBJECT
public:
    explicit CMADialog(QWidget* parent = nullptr);
    ~CMADialog() override;

    // Maps a rectangle in base-panel pixels to window coordinates.
    QRect MapPanelRect(const QRect& box) const;

    SkinButton* Button(int id) const;

    // The modal dialog open over this window (the parameters dialog), or null.
    QDialog* ModalChild() const { return modalChild_; }

    // Whether the right mouse button is held at the start; the placement is then
    // ignored. Default: the pointer's state on the window system.
    void SetRightButtonQuery(std::function<bool()> query) { rightButtonHeld_ = std::move(query); }

    // The preview under the window was drawn at `rect` on the window's screen preview: it
    // is removed after 2500 ms (timer 1010), or at tear-down.
    void PreviewShown(const PreviewRect& rect);
    bool PreviewPending() const { return previewTimer_.isActive(); }

    // What each command does (the buttons send them; tests may too). The base handles the
    // information, close and parameters buttons; the others are the derived window's.
    virtual void Command(int id);

    // What a close message does (window manager close, a later start's "/close"):
    // cancels an open modal child, then CloseRequest.
    virtual void CloseWindow();

    // A later start handed its command line over: it is read, deleted and parsed by
    // `reloader` (set by the program), then the window repaints.
    void SetCommandLineReloader(std::function<void()> reloader) { reloader_ = std::move(reloader); }
    virtual void ReloadCommandLine();

    // The tooltip of the buttons (for tests: what it shows now).
    SkinToolTip* ToolTip() const { return tip_; }
    // Shows the tooltip of control `id` at once, as the pointer resting on it does.
    void ShowTipFor(int id);

    // Ends the window (through the tear-down) with `code`.
    void EndDialog(int code);
    bool Ended() const { return ended_; }

    // Enter and Escape do nothing; the window ends only through EndDialog.
    void accept() override {}
    void reject() override {}

signals:
    // The user starts to drag or to size the window.
    void MoveSizeStarted();

protected:
    // The base panel layer; every size and mapping is relative to it.
    virtual const SkinLayer* SkinImage() const = 0;
    QSize PanelSize() const;
    // Moves the controls over their layers.
    virtual void LayoutControls() = 0;
    // The information text of button 1005.
    virtual std::string InfoText() = 0;
    // What the "x" button does: base form ends the window.
    virtual void CloseRequest();
    // What the "p" button does: nothing in the base.
    virtual void ParamsRequest() {}
    // Minimum and maximum size: the panel's size (halved when taller than 100) to twice that.
    virtual QSize MinimumTrackSize() const;
    virtual QSize MaximumTrackSize() const;
    // The height for a window `width` wide while the user sizes it.
    virtual int KeepAspect(int width) const;
    // Where the modal child is noted while it runs.
    QPointer<QDialog>& ModalChildSlot() { return modalChild_; }

    // Initialisation (the subclass calls it when it is constructed): title, tool
    // window, restored or default placement, control layout, tooltips.
    void InitDialog();
    // Applies MinimumTrackSize / MaximumTrackSize.
    void ApplySizeRules();
    // Stops the preview timer and removes the preview.
    void StopPreview();
    // Where the previews this window removes are drawn (the derived window's own; none:
    // nothing to remove). It must outlive any preview still pending.
    void DrawPreviewsOn(ScreenPreview* preview) { screenPreview_ = preview; }
    // The tear-down: preview removed, placement stored. Subclasses add their steps first.
    virtual void TearDown();

    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    enum class Drag { None, Move, Size };
    void StorePlacement();
    void TipTimeout();

    std::array<SkinButton*, control::kCount> buttons_{};
    SkinToolTip* tip_ = nullptr;
    QTimer tipDelay_;
    int tipId_ = 0;
    QTimer previewTimer_;
    ScreenPreview* screenPreview_ = nullptr;
    std::optional<PreviewRect> previewRect_;
    QPointer<QDialog> modalChild_;
    std::function<bool()> rightButtonHeld_;
    std::function<void()> reloader_;
    Drag drag_ = Drag::None;
    QPoint dragStartGlobal_;
    QRect dragStartGeometry_;
    bool ended_ = false;
    bool tornDown_ = false;
};

} // namespace orvane
