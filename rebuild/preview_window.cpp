#include "preview_window.h"

#include <QGuiApplication>
#include <QPainter>

namespace orvane {

class CRbldPreviewWindow::Surface : public QWidget {
public:
    Surface()
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool |
                               Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_OpaquePaintEvent);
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
    surface_->repaint();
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
