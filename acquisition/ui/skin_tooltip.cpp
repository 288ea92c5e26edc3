/*
 * Builds and places the popup tip of the skinned windows. ShowTip fills the labels, fixes the text
 * width with TipTextWidth, sizes the popup, keeps it on the pointer's screen and starts the timer
 * that ends in HideTip. The order matters, since the placement needs the final size.
 */
#include "ui/skin_tooltip.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QTimer>

#include <algorithm>

namespace orvane {

int TipTextWidth(const QFontMetrics& metrics, const QString& text, int maxWidth) {
    // The same measure the label takes for its wrapped lines, within the widest allowed.
    const QRect needed =
        metrics.boundingRect(QRect(0, 0, maxWidth, 1 << 20), Qt::AlignLeft | Qt::TextWordWrap, text);
    // A single word longer than the line can make the measured width exceed maxWidth, hence the
    // clamp. maxWidth must not be negative.
    return std::clamp(needed.width(), 0, maxWidth);
}

SkinToolTip::SkinToolTip(QWidget* owner)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus),
      icon_(new QLabel(this)), title_(new QLabel(this)), text_(new QLabel(this)), autoPop_(new QTimer(this)) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setWindowTitle(QStringLiteral("Orvane tooltip"));
    setMaximumWidth(kTipMaxWidth);
    QPalette palette;
    palette.setColor(QPalette::Window, kTipBackground);
    palette.setColor(QPalette::WindowText, kTipText);
    setPalette(palette);
    for (QLabel* label : {title_, text_}) {
        label->setPalette(palette);
        // Plain text keeps characters such as "<" visible instead of having them read as markup.
        label->setTextFormat(Qt::PlainText);
    }
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    text_->setWordWrap(true);
    const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    icon_->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(iconSize, iconSize));

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(kTipSideMargin, 4, kTipSideMargin, 4);
    layout->setHorizontalSpacing(4);
    layout->addWidget(icon_, 0, 0);
    layout->addWidget(title_, 0, 1);
    layout->addWidget(text_, 1, 0, 1, 2);
    // The popup follows the layout's size hint, so it shrinks again after a longer text.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    autoPop_->setSingleShot(true);
    connect(autoPop_, &QTimer::timeout, this, &SkinToolTip::HideTip);
}

void SkinToolTip::ShowTip(const QPoint& globalPos, const QString& title, const QString& text) {
    if (text.isEmpty()) {
        HideTip();
        return;
    }
    icon_->setVisible(!title.isEmpty());
    title_->setVisible(!title.isEmpty());
    title_->setText(title);
    text_->setText(text);
    // A word-wrapping label chooses a narrow width of its own for a short text; the tip
    // gives it the width the text needs instead.
    text_->setFixedWidth(TipTextWidth(text_->fontMetrics(), text, kTipMaxWidth - 2 * kTipSideMargin));
    adjustSize();
    QPoint at = globalPos + QPoint(2, 20);
    if (const QScreen* screen = QGuiApplication::screenAt(globalPos)) {
        const QRect area = screen->availableGeometry();
        // The inner max keeps the clamp's bounds in order when the tip is wider than the screen.
        // On an area from 0 to 1919, a 200 pixel tip wanted at 1902 moves to 1719.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width())));
        // A tip that would pass the bottom edge goes 4 pixels above the pointer instead, so it
        // does not cover it.
        if (at.y() + height() > area.bottom()) at.setY(globalPos.y() - height() - 4);
    }
    move(at);
    show();
    raise();
    // Starting a running timer restarts it, so each new tip gets its full time.
    autoPop_->start(kTipAutoPopMs);
}

void SkinToolTip::HideTip() {
    autoPop_->stop();
    hide();
}

QString SkinToolTip::Title() const {
    // isVisibleTo ignores whether the popup itself is up, so the title of the last tip can still
    // be read after it was hidden.
    return title_->isVisibleTo(this) ? title_->text() : QString();
}

QString SkinToolTip::Text() const {
    return text_->text();
}

void SkinToolTip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kTipBackground);
    painter.setPen(kTipText);
    // A one-pixel outline covers one pixel more than the rectangle's width and height, so both are
    // reduced by 1 to keep the right and bottom edges inside.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace orvane
