/*
 * Builds the control panel's picture by laying skin layers over one another on a canvas measured
 * in the base layer's pixels. ComposePanel drives the work: it sizes the canvas, then asks the
 * small functions above it which arm to draw, which scale the gauge has and where its parts go.
 * Later layers cover earlier ones, so the order of the drawing calls matters. A null result means
 * there was no base layer or no canvas. The exposure level is also written back to the caller's
 * display state.
 */
#include "ui/panel_painter.h"

#include "imaging/mul_div.h"
#include "imaging/skin_region.h"
#include "ui/skin_store.h"

#include <QFont>
#include <QPainter>

#include <algorithm>

namespace orvane {

namespace {

// Draws a whole layer over the rectangle it covers (layers are as large as their panel).
void DrawLayer(QPainter& painter, const char* name, const QRect& target) {
    // A null name, a missing layer and an empty one all draw nothing, so callers can pass the
    // result of OrientationLayerName unchecked.
    if (name == nullptr) return;
    const SkinLayer* layer = LoadSkinLayer(name);
    if (layer == nullptr || layer->IsEmpty()) return;
    painter.drawImage(target, layer->Image());
}

QFont PanelFont(int pixelSize) {
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setBold(true);
    // QFont rejects pixel sizes below 1, which half of a one-pixel panel would give.
    font.setPixelSize(std::max(1, pixelSize));
    return font;
}

} // namespace

const SkinLayer* BasePanelLayer(bool vet) {
    return LoadSkinLayer(vet ? skin::kControlVet : skin::kControl);
}

const SkinLayer* ExtensionLayer(bool vet) {
    return LoadSkinLayer(vet ? skin::kTwainControlVet : skin::kTwainControl);
}

Orientation ArmShown(std::int32_t acqWay) {
    const Orientation way = DecodeAcqWay(acqWay);
    if (way == Orientation::NotChosen) return way;
    // The orientation is encoded again and compared with the stored value, so a value that merely
    // decodes to a direction, with other bits set, falls back to the up arm.
    return IsDirection(way) && AcqWayOf(way) == acqWay ? way : Orientation::Up;
}

const char* OrientationLayerName(Orientation arm) {
    switch (arm) {
    case Orientation::Left:
        return skin::kSensorLeft;
    case Orientation::Down:
        return skin::kSensorDown;
    case Orientation::Right:
        return skin::kSensorRight;
    // The null name makes DrawLayer skip the arm, while Up and None leave the switch for the
    // shared return.
    case Orientation::NotChosen:
        return nullptr;
    case Orientation::Up:
    case Orientation::None:
        break;
    }
    return skin::kSensorUp;
}

int GaugeMaximum(const DisplayState& display, int insideThreshold, bool* insideScale) {
    const int choice = display.SensorChoice;
    // InsideFlags is indexed only after the choice proved to be T1 or T2.
    const bool inside =
        (choice == sensor_choice::T1 || choice == sensor_choice::T2) && display.InsideFlags[choice];
    // Reported before the threshold is checked, so it can be true while the maximum is still 8200.
    if (insideScale) *insideScale = inside;
    if (!inside || insideThreshold < 1 || insideThreshold > 8199) return kGaugeScale;
    // A threshold of 3500 gives a maximum of 7000; 5000 would give 10000 and is held at 8200.
    const int twice = 2 * insideThreshold;
    return twice > kGaugeScale ? kGaugeScale : twice;
}

GaugeLayout LayoutGauge(const QRect& gauge, QSize cursor, int exposureLevel, int maximum, bool insideScale,
                        const KeptDose& kept) {
    GaugeLayout layout;
    const int cw = cursor.width();
    const int ch = cursor.height();
    // Halving drops the odd pixel: a gauge 30 high with a cursor 19 high gives 5, and a track 20
    // high.
    const int dy = (gauge.height() - ch) / 2;
    layout.track = QRect(gauge.x() + 2, gauge.y() + dy, gauge.width() - 4, gauge.height() - 2 * dy);
    const QRect& t = layout.track;
    // A level below 0 (an energy read beyond 2^31) stands at the left end.
    const int level = std::max(0, exposureLevel);
    // The cursor's width is taken off first, so at the maximum its right edge meets the track's
    // end. With a track 219 wide, a cursor 19 wide and level 3500 of 7000, it stands 100 pixels
    // in.
    layout.cursorX = t.x() + MulDiv(t.width() - cw, level, maximum);
    // The test of timeDone also keeps the next division from having a zero divisor.
    if (insideScale && kept.cutMethod == 1 && kept.timeSet != 0 && kept.timeDone != 0) {
        // Scales the level by timeSet / timeDone, limited to the gauge's end. Level 3500 with
        // times 200 and 100 gives 7000; on the 219-pixel track the bar's width is then 219 - 100 =
        // 119.
        const int e = std::min(MulDiv(level, kept.timeSet, kept.timeDone), maximum);
        const int w = t.x() + MulDiv(t.width(), e, maximum) - layout.cursorX;
        // No bar when the scaled level does not lie beyond the cursor; otherwise it starts at the
        // cursor's middle and is at least one cursor wide.
        if (w > 0) layout.doseBar = QRect(layout.cursorX + cw / 2, t.y(), std::max(w, cw), t.height());
    }
    return layout;
}

QImage ComposePanel(DisplayState& display, const PanelPaintSettings& settings) {
    const SkinLayer* base = BasePanelLayer(settings.vet);
    if (base == nullptr || base->IsEmpty()) return {};
    const int w = base->Width();
    const int h = base->Height();
    const QRect panel(0, 0, w, h);

    QImage canvas;
    const SkinLayer* extension = settings.multiImage ? ExtensionLayer(settings.vet) : nullptr;
    // Without a usable extension layer the height added is 0 and the canvas keeps the panel's
    // size.
    const int x = extension && !extension->IsEmpty() ? extension->Height() : 0;
    const QRect lower(0, h, w, x);
    if (settings.multiImage) {
        canvas = QImage(w, h + x, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it must be cleared before layers with alpha are
        // drawn on it.
        canvas.fill(Qt::transparent);
    } else {
        // The canvas starts as the base picture itself; QImage detaches on painting, so the stored
        // layer keeps its pixels.
        canvas = base->Image().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    if (canvas.isNull()) return {};

    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    if (settings.multiImage) {
        painter.drawImage(panel, base->Image());
        if (extension) painter.drawImage(lower, extension->Image());
        DrawLayer(painter, skin::kTwainGripper, lower);
    } else {
        DrawLayer(painter, skin::kButtonClose, panel);
        DrawLayer(painter, skin::kControlGripper, panel);
    }
    DrawLayer(painter, skin::kButtonParams, panel);
    DrawLayer(painter, OrientationLayerName(ArmShown(settings.acqWay)), panel);

    if (display.LedGreen) DrawLayer(painter, settings.vet ? skin::kLedGreenVet : skin::kLedGreen, panel);
    if (display.LedYellow) DrawLayer(painter, skin::kLedYellow, panel);
    if (display.LedBlue) DrawLayer(painter, skin::kLedBlue, panel);
    if (display.LedRed) DrawLayer(painter, skin::kLedRed, panel);

    // Only a level of exactly 0 hides the gauge; a negative one draws it with the cursor at the
    // left end.
    if (display.ExposureLevel != 0) {
        const QRect gauge = RegionFromAlpha(LoadSkinLayer(skin::kGauge));
        if (!gauge.isEmpty()) {
            bool insideScale = false;
            const int maximum = GaugeMaximum(display, settings.insideThreshold, &insideScale);
            // Must come before the layout, which does not limit the level from above. With a
            // maximum of 7000, a level of 9000 becomes 7000 and stays so in the display state.
            display.ExposureLevel = std::min(display.ExposureLevel, maximum);
            DrawLayer(painter, skin::kGauge, panel);
            const SkinLayer* cursor = LoadSkinLayer(skin::kCursor);
            const QSize cursorSize = cursor ? QSize(cursor->Width(), cursor->Height()) : QSize(19, 19);
            const GaugeLayout layout =
                LayoutGauge(gauge, cursorSize, display.ExposureLevel, maximum, insideScale, settings.kept);
            // Filled before the cursor is drawn, so the cursor lies over the bar's start.
            if (!layout.doseBar.isEmpty()) painter.fillRect(layout.doseBar, QColor::fromRgba(kDoseBarColour));
            if (cursor && !cursor->IsEmpty())
                painter.drawImage(QRect(QPoint(layout.cursorX, layout.track.y()), cursorSize),
                                  cursor->Image());
        }
    }

    if (settings.multiImage) {
        DrawLayer(painter, skin::kTwainPreview, lower);
        DrawLayer(painter, skin::kTwainOk, lower);
        // Comes after the frame and the OK image, so its drawing lies on top of them.
        PaintMultiImageExtension(painter, h, settings.extension);
    }

    if (display.DemoOn) {
        painter.setFont(PanelFont(h / 2));
        painter.setPen(QColor::fromRgba(kDemoTextColour));
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.drawText(panel, Qt::AlignCenter, QStringLiteral("Demo Mode"));
    }
    // Painting must end before the canvas is handed to the caller.
    painter.end();
    return canvas;
}

} // namespace orvane
