#pragma once
// CMAWSlider: a horizontal slider that returns to its default position when the user
// right-clicks it. The reset reaches the owner as any move does, through valueChanged.
#include <QSlider>

namespace orvane {

class CMAWSlider : public QSlider {
    Q_OBJECT
public:
    explicit CMAWSlider(QWidget* parent = nullptr);

    // The position a right click restores; 0 until the owner sets it.
    int DefaultPos = 0;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

} // namespace orvane
