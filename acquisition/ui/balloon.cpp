/*
 * Draws a small balloon-shaped window at a screen point and makes it go away again. The
 * constructor builds the layout first, because Place measures it to decide whether the balloon
 * hangs below or stands above the point. Place leaves its result in stemUp_ and stemX_, which
 * Outline turns into the shape used for both the window mask and the painted border. A timer
 * limit, the close button and a mouse press seen by an application-wide event filter all end in
 * CloseQuietly.
 */
#include "ui/balloon.h"

#include <QApplication>
#include <QCursor>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>

namespace orvane {

namespace {

constexpr int kStemHeight = 14;
constexpr int kStemWidth = 16;
constexpr int kStemInset = 22; // from the balloon's near edge to the stem's tip
constexpr int kRadius = 8;

} // namespace

CBalloonMsgWnd::CBalloonMsgWnd(QWidget* owner, const QString& title, const QString& body,
                               std::optional<QPoint> anchor)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                         Qt::WindowDoesNotAcceptFocus),
      owner_(owner), icon_(new QLabel(this)), title_(new QLabel(title, this)), body_(new QLabel(body, this)),
      close_(new QToolButton(this)) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Orvane balloon"));
    setPalette(QToolTip::palette());
    setCursor(Qt::ArrowCursor);

    const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    icon_->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(iconSize, iconSize));
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    for (QLabel* label : {title_, body_}) {
        label->setTextFormat(Qt::PlainText);
        label->setPalette(palette());
    }
    body_->setWordWrap(true);
    body_->setMaximumWidth(kBalloonMaxTextWidth);
    close_->setAutoRaise(true);
    close_->setFocusPolicy(Qt::NoFocus);
    close_->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    close_->setIconSize(QSize(10, 10));
    close_->setToolTip(QString());
    connect(close_, &QToolButton::clicked, this, &CBalloonMsgWnd::CloseByUser);

    auto* layout = new QGridLayout(this);
    layout->setHorizontalSpacing(6);
    layout->setVerticalSpacing(6);
    layout->addWidget(icon_, 0, 0);
    layout->addWidget(title_, 0, 1);
    layout->addWidget(close_, 0, 2, Qt::AlignRight | Qt::AlignTop);
    layout->addWidget(body_, 1, 0, 1, 3);
    layout->setColumnStretch(1, 1);
    // The layout dictates the window size, so the balloon cannot be stretched away from the shape
    // its mask was cut for.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    const QPoint at = anchor ? *anchor : QCursor::pos();
    Place(at);

    qApp->installEventFilter(this);
    connect(&timer_, &QTimer::timeout, this, &CBalloonMsgWnd::Tick);
    timer_.start(kBalloonTickMs);
}

QString CBalloonMsgWnd::Title() const {
    return title_->text();
}

QString CBalloonMsgWnd::Body() const {
    return body_->text();
}

// Measures the balloon with the stem's room on top and keeps that if it fits above the screen's
// bottom edge; otherwise the room moves to the bottom. On a screen 1080 high, a balloon 100 high
// anchored at y 1000 would reach 1100, so it goes above with its top at 900.
void CBalloonMsgWnd::Place(QPoint anchor) {
    tip_ = anchor;
    // The stem takes room above or below the text.
    QGridLayout* grid = static_cast<QGridLayout*>(layout());
    const QScreen* screen = QGuiApplication::screenAt(anchor);
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1 << 14, 1 << 14);

    grid->setContentsMargins(10, 8 + kStemHeight, 8, 8);
    const QSize below = grid->totalSizeHint();
    stemUp_ = anchor.y() + below.height() <= area.y() + area.height();
    if (!stemUp_) grid->setContentsMargins(10, 8, 8, 8 + kStemHeight);
    const QSize size = grid->totalSizeHint();
    resize(size);

    int left = anchor.x() - kStemInset;
    // The inner max keeps the upper bound from falling below the lower one when the balloon is
    // wider than the screen, which std::clamp does not allow.
    left = std::clamp(left, area.x(), std::max(area.x(), area.x() + area.width() - size.width()));
    // Normally 22. An anchor at x 5 on a screen starting at 0 gives left 0 and an offset of 5,
    // raised to 16 so that the stem stays clear of the rounded corner.
    stemX_ = std::clamp(anchor.x() - left, kRadius + kStemWidth / 2,
                        std::max(kRadius + kStemWidth / 2, size.width() - kRadius - kStemWidth));
    const int top = stemUp_ ? anchor.y() : anchor.y() - size.height();
    move(left, top);
    // Cuts the window to the outline. paintEvent fills the whole rectangle and relies on this mask
    // to hide the rest.
    setMask(QRegion(Outline().toFillPolygon().toPolygon()));
}

// Depends on the current window size as well as on stemUp_ and stemX_, so Place calls it only
// after resize.
QPainterPath CBalloonMsgWnd::Outline() const {
    const QRectF body = stemUp_ ? QRectF(0, kStemHeight, width() - 1, height() - kStemHeight - 1)
                                : QRectF(0, 0, width() - 1, height() - kStemHeight - 1);
    QPainterPath path;
    path.addRoundedRect(body, kRadius, kRadius);
    QPainterPath stem;
    const double tipY = stemUp_ ? 0.0 : height() - 1.0;
    // The stem's base lies slightly inside the body, so that uniting the two paths leaves no line
    // between them.
    const double baseY = stemUp_ ? kStemHeight + 1.0 : height() - kStemHeight - 2.0;
    stem.moveTo(stemX_, tipY);
    stem.lineTo(stemX_ + kStemWidth, baseY);
    stem.lineTo(stemX_ + 2, baseY);
    stem.closeSubpath();
    return path.united(stem);
}

void CBalloonMsgWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), palette().color(QPalette::ToolTipBase));
    painter.setPen(QPen(palette().color(QPalette::ToolTipText), 1));
    painter.drawPath(Outline());
}

void CBalloonMsgWnd::Tick() {
    // Only visible ticks count: with the default limit the 150th of them closes the balloon.
    if (isVisible()) ++ticks_;
    if (ticks_ * kBalloonTickMs >= visibleLimitMs_) CloseQuietly();
}

void CBalloonMsgWnd::CloseByUser() {
    if (closing_) return;
    emit Popped();
    CloseQuietly();
}

void CBalloonMsgWnd::CloseQuietly() {
    // Several causes can ask for closing, such as two presses queued before the first is handled;
    // only the first has an effect.
    if (closing_) return;
    closing_ = true;
    timer_.stop();
    qApp->removeEventFilter(this);
    close();
}

bool CBalloonMsgWnd::eventFilter(QObject* watched, QEvent* event) {
    // A press on the owner's window (a drag, a size, a click on a control) takes the
    // mouse there: the balloon goes.
    if (event->type() == QEvent::MouseButtonPress && owner_ && watched->isWidgetType()) {
        const QWidget* widget = static_cast<QWidget*>(watched);
        // A press on the balloon itself does not match, as the balloon is a window of its own. The
        // close is queued so that the press is delivered before the balloon goes.
        if (widget->window() == owner_->window())
            QMetaObject::invokeMethod(this, &CBalloonMsgWnd::CloseQuietly, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

CBalloonMsgWnd* ShowBalloon(QWidget* owner, const QString& title, const QString& body,
                            std::optional<QPoint> anchor) {
    auto* balloon = new CBalloonMsgWnd(owner, title, body, anchor);
    balloon->show();
    return balloon;
}

} // namespace orvane
