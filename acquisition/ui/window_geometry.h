#pragma once
// The geometry rules of the skinned control window, as pure functions of the layer
// sizes and the window's size. Boxes are QRects whose right and bottom edges are
// exclusive (x() + width(), y() + height()), like the boxes of RegionFromAlpha.
#include <QPoint>
#include <QRect>
#include <QSize>

namespace orvane {

// What the window's size depends on: the base panel's size W x H, the extension's
// height X, and the modes.
struct PanelGeometry {
    QSize panel{444, 120};
    int extensionHeight = 360;
    bool twain = false;      // "/twain": 3/2 as large
    bool multiImage = false; // TWAIN mode with [TWAIN] AcqMultiImages: the extension shows below
};

// The unit size: (W, H), halved when H > 100, then 3/2 in TWAIN mode; in multi-image
// mode the unit height is H + X (each halved and scaled the same way).
QSize UnitSize(const PanelGeometry& g);
// The window spans the unit size to twice the unit size.
inline QSize MinimumWindowSize(const PanelGeometry& g) {
    return UnitSize(g);
}
inline QSize MaximumWindowSize(const PanelGeometry& g) {
    return UnitSize(g) * 2;
}

// The height that keeps the panel's aspect for a window `width` wide: width x Hc / W,
// Hc = H, or H + X in multi-image mode.
int AspectHeight(const PanelGeometry& g, int width);

// A panel box (layer pixels) in window coordinates for a window `windowWidth` wide:
// wh = ww x H / W, then each edge scaled with MulDiv (x by ww / W, y by wh / H).
QRect MapPanelRect(const QRect& box, QSize panel, int windowWidth);
// An extension box: moved down by H, then x scaled by ww / W and y by
// (ww x (H + X) / W) / (H + X), each edge with MulDiv.
QRect MapTwainRect(const QRect& box, const PanelGeometry& g, int windowWidth);

// A stored normal rectangle (left, top, right, bottom) is restored only when it has the
// panel's aspect: |(width x 100 / W) - (height x 100 / H)| < 1, integer divisions.
bool HasPanelAspect(const QRect& normal, QSize panel);

// Where the window opens without a usable stored placement: W x H, halved when H > 100,
// horizontally centred at the top edge of `screen`:
// left = (sw - w) / 2, width = (sw + w) / 2 - left, top 0, height h.
QRect DefaultPlacement(QSize panel, const QRect& screen);

// A point of the window (window coordinates) in the bottom-right twentieth: right of
// width - s and below height - s, s = width / 20. Everything else is the background
// the window is dragged by.
bool InSizingCorner(QPoint point, QSize window);

} // namespace orvane
