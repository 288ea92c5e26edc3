/*
 * Computes the control window's sizes, box positions and hit areas in integer arithmetic, keeping
 * no state between calls. The two box mappers take only the window's width and derive its height
 * from the panel's proportions, so their results fit only a window of that height.
 */
#include "ui/window_geometry.h"

#include "imaging/mul_div.h"

#include <cstdlib>

namespace orvane {

namespace {

QRect FromEdges(int left, int top, int right, int bottom) {
    return QRect(left, top, right - left, bottom - top);
}

} // namespace

QSize UnitSize(const PanelGeometry& g) {
    int w = g.panel.width();
    int h = g.panel.height();
    int x = g.extensionHeight;
    // The panel's height alone decides the halving, for the extension too: 444 x 120 with 360
    // gives 222, 60 and 180, then 333, 90 and 270 in TWAIN mode.
    if (h > 100) {
        w /= 2;
        h /= 2;
        x /= 2;
    }
    if (g.twain) {
        w = w * 3 / 2;
        h = h * 3 / 2;
        x = x * 3 / 2;
    }
    return QSize(w, g.multiImage ? h + x : h);
}

int AspectHeight(const PanelGeometry& g, int width) {
    const int w = g.panel.width();
    if (w <= 0) return 0;
    const int hc = g.panel.height() + (g.multiImage ? g.extensionHeight : 0);
    return static_cast<int>(static_cast<long long>(width) * hc / w);
}

QRect MapPanelRect(const QRect& box, QSize panel, int windowWidth) {
    const int w = panel.width();
    const int h = panel.height();
    if (w <= 0 || h <= 0) return {};
    const int wh = static_cast<int>(static_cast<long long>(windowWidth) * h / w);
    // QRect::right() would be one pixel short of the exclusive edge. Scaling edges, not sizes,
    // keeps boxes that share an edge touching.
    const int right = box.x() + box.width();
    const int bottom = box.y() + box.height();
    return FromEdges(MulDiv(box.x(), windowWidth, w), MulDiv(box.y(), wh, h), MulDiv(right, windowWidth, w),
                     MulDiv(bottom, wh, h));
}

QRect MapTwainRect(const QRect& box, const PanelGeometry& g, int windowWidth) {
    const int w = g.panel.width();
    const int total = g.panel.height() + g.extensionHeight;
    if (w <= 0 || total <= 0) return {};
    const int wh = static_cast<int>(static_cast<long long>(windowWidth) * total / w);
    // With the default sizes and width 333, a box at y 0 starts at 120 x 360 / 480 = 90, where the
    // panel ends.
    const int top = box.y() + g.panel.height();
    const int right = box.x() + box.width();
    const int bottom = top + box.height();
    return FromEdges(MulDiv(box.x(), windowWidth, w), MulDiv(top, wh, total), MulDiv(right, windowWidth, w),
                     MulDiv(bottom, wh, total));
}

bool HasPanelAspect(const QRect& normal, QSize panel) {
    if (panel.width() <= 0 || panel.height() <= 0) return false;
    const long long byWidth = static_cast<long long>(normal.width()) * 100 / panel.width();
    const long long byHeight = static_cast<long long>(normal.height()) * 100 / panel.height();
    // Whole percentages must be equal: for 444 x 120, 333 x 90 passes (75, 75) and 333 x 89 fails
    // (75, 74).
    return std::llabs(byWidth - byHeight) < 1;
}

QRect DefaultPlacement(QSize panel, const QRect& screen) {
    int w = panel.width();
    int h = panel.height();
    if (h > 100) {
        w /= 2;
        h /= 2;
    }
    const int sw = screen.width();
    const int left = (sw - w) / 2;
    const int width = (sw + w) / 2 - left;
    return QRect(screen.x() + left, screen.y(), width, h);
}

bool InSizingCorner(QPoint point, QSize window) {
    // The width sets both sides of the corner.
    const int s = window.width() / 20;
    return point.x() > window.width() - s && point.y() > window.height() - s;
}

} // namespace orvane
