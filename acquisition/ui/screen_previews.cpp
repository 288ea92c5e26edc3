/*
 * Shows pictures on the desktop in frameless windows that let input through, one for each screen
 * the picture touches. Both Show overloads end in ShowPicture, which cuts the rectangle by screen
 * and keeps the panes in panes_. Raw grey bytes are shown at once, before the call returns; a
 * Picture appears when events are next handled. Removal finds panes by the whole rectangle, so a
 * caller must pass the same one it showed.
 */
#include "ui/screen_previews.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QWindow>

#include <algorithm>

namespace orvane {

namespace {

constexpr int kExposeWaitMs = 200;

QRect ToQRect(const PreviewRect& r) {
    // The right and bottom edges are exclusive: left 100 and right 300 make a width of 200.
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

QRect ToQRect(const ScreenRect& r) {
    return QRect(r.x, r.y, r.width, r.height);
}

// Puts a window on the screen before returning: while the program reads an image it
// does not get back to its event loop. Only window-system events are handled meanwhile
// (no input, no sockets, no timers).
void ShowNow(QWidget* widget) {
    widget->show();
    QElapsedTimer waited;
    waited.start();
    const auto flags = QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers |
                       QEventLoop::X11ExcludeTimers;
    // Waits in steps of about 2 ms until the window is exposed, and gives up after the limit so a
    // window that never appears cannot hold up the caller.
    while (!(widget->windowHandle() && widget->windowHandle()->isExposed()) &&
           waited.elapsed() < kExposeWaitMs) {
        QCoreApplication::processEvents(flags);
        QThread::msleep(2);
    }
    // Paints synchronously, where update() would wait for the event loop.
    widget->repaint();
}

} // namespace

PreviewPane::PreviewPane(const QImage& picture, const QRect& whole, const QRect& part)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus),
      picture_(picture), whole_(whole) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Qt no longer clears the background, so paintEvent has to fill every pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setWindowTitle(QStringLiteral("Orvane preview"));
    setGeometry(part);
}

void PreviewPane::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The whole picture is drawn shifted, and the window's edges cut it. For a picture 400 wide at
    // x 1800 across two screens 1920 wide, the left pane draws at 0 and the right one at -120.
    painter.drawImage(QRect(whole_.topLeft() - geometry().topLeft(), whole_.size()), picture_);
}

DesktopPreviews::DesktopPreviews() = default;
DesktopPreviews::~DesktopPreviews() = default;

void DesktopPreviews::ShowPicture(const QImage& picture, const QRect& whole, bool now) {
    if (picture.isNull() || whole.isEmpty()) return;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect part = whole.intersected(screen->geometry());
        if (part.isEmpty()) continue;
        auto pane = std::make_unique<PreviewPane>(picture, whole, part);
        if (now)
            ShowNow(pane.get());
        else
            pane->show();
        panes_.push_back(std::move(pane));
    }
}

// Takes away every pane of that rectangle, so two pictures shown at the same place go together.
void DesktopPreviews::RemoveAt(const QRect& whole) {
    for (auto& pane : panes_) {
        if (pane->Whole() != whole) continue;
        pane->hide();
        // Deletion is left to the event loop, and release() leaves a null entry that the erase
        // below sweeps out.
        pane.release()->deleteLater();
    }
    panes_.erase(std::remove(panes_.begin(), panes_.end(), nullptr), panes_.end());
}

void DesktopPreviews::Show(const Picture& picture, const PreviewRect& rect) {
    if (picture.IsEmpty()) return;
    ShowPicture(picture.Image(), ToQRect(rect), false);
}

void DesktopPreviews::Remove(const PreviewRect& rect) {
    RemoveAt(ToQRect(rect));
}

void DesktopPreviews::Show(const ScreenRect& rect, std::span<const std::uint8_t> bytes, int width,
                           int height) {
    // Widened before multiplying, so large sizes do not overflow int.
    if (width <= 0 || height <= 0 || bytes.size() < static_cast<std::size_t>(width) * height) return;
    // QImage pads its rows to 4 bytes, so a width of 5 takes 8 per row and the rows must be copied
    // singly.
    QImage picture(width, height, QImage::Format_Grayscale8);
    if (picture.isNull()) return;
    // Row 0 of the bytes is the bottom row of the picture.
    for (int y = 0; y < height; ++y)
        std::copy_n(bytes.data() + static_cast<std::size_t>(height - 1 - y) * width, width,
                    picture.scanLine(y));
    ShowPicture(picture, ToQRect(rect), true);
}

void DesktopPreviews::Remove(const ScreenRect& rect) {
    RemoveAt(ToQRect(rect));
}

// The pointers are borrowed: they must not be used once their panes are removed.
std::vector<const PreviewPane*> DesktopPreviews::Panes() const {
    std::vector<const PreviewPane*> out;
    for (const auto& pane : panes_) out.push_back(pane.get());
    return out;
}

} // namespace orvane
