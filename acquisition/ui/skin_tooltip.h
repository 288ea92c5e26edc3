#pragma once
// The tooltip of the skinned windows: a small non-activating popup with an optional
// title line (information icon and the window's title) over the text. It appears
// 50 ms after the pointer comes to rest on a control, stays up to 30 s, is as wide as
// its text needs up to 256 pixels (longer lines wrap), with dark grey text on a pale
// blue ground.
#include <QColor>
#include <QFontMetrics>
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
inline constexpr int kTipSideMargin = 6; // left and right of the text

// The width of a tip's text: as wide as its longest line needs, so that a short text
// stays on one line, and at most `maxWidth`, beyond which its lines wrap at words.
int TipTextWidth(const QFontMetrics& metrics, const QString& text, int maxWidth);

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
