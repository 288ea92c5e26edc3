#pragma once
// The tooltip of the skinned windows: a small non-activating popup with an optional
// title line (information icon and the window's title) over the text. It appears
// 50 ms after the pointer comes to rest on a control, stays up to 30 s, is at most
// 256 pixels wide, with dark grey text on a pale blue ground.
#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;
class QTimer;

namespace orvane {

inline constexpr int kTipInitialDelayMs = 50;
inline constexpr int kTipAutoPopMs = 30000;
inline constexpr int kTipMaxWidth = 256;
inline const QColor kTipBackground(235, 240, 249);
inline const QColor kTipText(64, 64, 64);

class SkinToolTip final : public QWidget {
    Q_OBJECT
public:
    explicit SkinToolTip(QWidget* owner);

    // Shows `text` (with a title line when `title` is not empty) below and right of
    // `globalPos`; an empty text shows nothing.
    void ShowTip(const QPoint& globalPos, const QString& title, const QString& text);
    void HideTip();

    QString Title() const;
    QString Text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* icon_;
    QLabel* title_;
    QLabel* text_;
    QTimer* autoPop_;
};

} // namespace orvane
