#include "preview_window.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QThread>
#include <QWindow>

namespace orvane {
namespace {

// How long a show waits for the display to map the window. The program runs no event
// loop while the preview stands (it waits for its 5 seconds), so the picture must be on
// the screen when Show returns; a display that never maps it (a locked screen) costs
// this much once per show.
constexpr int kMapWaitMs = 3000;

} // namespace

// On X the window bypasses the window manager, as a picture drawn onto the desktop
// does: it appears at once, exactly at its rectangle and above the other windows, even
// under a window manager that places windows itself (weston's XWayland). On Wayland the
// compositor decides where it goes and whether it stays above.
class CRbldPreviewWindow::Surface : public QWidget {
public:
    Surface()
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool |
                               Qt::X11BypassWindowManagerHint | Qt::WindowTransparentForInput |
                               Qt::WindowDoesNotAcceptFocus) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setWindowTitle(QStringLiteral("OrvaneRbld preview"));
    }
    QImage image;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        painter.drawImage(rect(), image);
    }
};

CRbldPreviewWindow::CRbldPreviewWindow() : surface_(std::make_unique<Surface>()) {}
CRbldPreviewWindow::~CRbldPreviewWindow() = default;

void CRbldPreviewWindow::Show(const Picture& picture, const PreviewRect& rect) {
    surface_->image = picture.Image().copy();
    surface_->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    surface_->show();
    surface_->raise();
    // A painting before the display has mapped the window is lost (a Wayland
    // compositor first configures a new window, an X window manager first takes it
    // in), and nothing would paint it again before it is removed: wait for the map.
    const QDeadlineTimer deadline(kMapWaitMs);
    while (!surface_->windowHandle()->isExposed() && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    surface_->repaint();
    // Hands the painted picture to the display.
    QCoreApplication::processEvents();
}

void CRbldPreviewWindow::Remove(const PreviewRect&) {
    surface_->hide();
    surface_->image = QImage();
    QCoreApplication::processEvents();
}

bool PlatformCanShow() {
    const QString name = QGuiApplication::platformName();
    return !name.isEmpty() && name != QLatin1String("offscreen") && name != QLatin1String("minimal");
}

} // namespace orvane
