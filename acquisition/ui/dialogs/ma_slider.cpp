#include "ui/dialogs/ma_slider.h"

#include <QMouseEvent>

namespace orvane {

CMAWSlider::CMAWSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

void CMAWSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        // Taken, so that the release comes back to this slider.
        event->accept();
        return;
    }
    QSlider::mousePressEvent(event);
}

void CMAWSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        setValue(DefaultPos);
        event->accept();
        return;
    }
    QSlider::mouseReleaseEvent(event);
}

} // namespace orvane
