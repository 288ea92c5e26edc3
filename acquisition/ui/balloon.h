#pragma once
// The balloon message: a balloon-shaped popup with a title, an information icon, a
// close button and a stem pointing at a screen position. It never takes the focus and
// never blocks the window that raised it (it lives on the user-interface thread and
// waits for nothing). It goes away
//   - by its close button: it then tells its owner (Popped, delivered queued),
//   - after 15 s of being visible,
//   - as soon as the user presses a mouse button on the owner's window (starting to
//     drag or size it included),
// the last two without telling anyone. Several may be up at once.
#include <QPoint>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <optional>

class QLabel;
class QToolButton;

namespace orvane {

inline constexpr int kBalloonTickMs = 100;
inline constexpr int kBalloonVisibleMs = 15000;
inline constexpr int kBalloonMaxTextWidth = 320;

class CBalloonMsgWnd final : public QWidget {
    Q_OBJECT
public:
    // `owner`: the window that raised the balloon (the balloon is its child window and
    // goes with it). `anchor`: where the stem points (screen); none: at the pointer.
    CBalloonMsgWnd(QWidget* owner, const QString& title, const QString& body, std::optional<QPoint> anchor);

    QString Title() const;
    QString Body() const;
    // The screen point the stem's tip touches.
    QPoint StemTip() const { return tip_; }
    int Ticks() const { return ticks_; }
    // How long it stays visible (15 s; tests shorten it).
    void SetVisibleLimitMs(int ms) { visibleLimitMs_ = ms; }

    // Goes away as if the user had clicked the close button.
    void CloseByUser();
    // Goes away without telling the owner.
    void CloseQuietly();

signals:
    // The user closed the balloon.
    void Popped();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Tick();
    void Place(QPoint anchor);
    QPainterPath Outline() const;

    QWidget* owner_;
    QLabel* icon_;
    QLabel* title_;
    QLabel* body_;
    QToolButton* close_;
    QTimer timer_;
    int ticks_ = 0;
    int visibleLimitMs_ = kBalloonVisibleMs;
    QPoint tip_;
    bool stemUp_ = true;
    int stemX_ = 0;
    bool closing_ = false;
};

// Raises a balloon and returns at once (the balloon deletes itself when it goes).
CBalloonMsgWnd* ShowBalloon(QWidget* owner, const QString& title, const QString& body,
                            std::optional<QPoint> anchor);

} // namespace orvane
