/*
 * Draws a mark or a text into the bottom-right corner of a picture. StampMark and StampText work
 * on a copy and turn a failed drawing into a status on it, while DrawSensorMark and
 * DrawProductText change the picture they are given. Both texts go through DrawWhiteText, which
 * needs a running QGuiApplication.
 */
#include "imaging/stamping.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>

namespace orvane {

namespace {

bool HaveGuiApplication() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// "Arial" bold at the pixel size (the generic sans-serif family when Arial is missing).
QFont StampFont(int pixelSize) {
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif, QFont::PreferAntialias);
    font.setBold(true);
    font.setPixelSize(pixelSize);
    return font;
}

// Text needs the font database of a running GUI application; without one the
// text is skipped and the failure recorded.
bool DrawWhiteText(Picture& target, const QRect& box, int pixelSize, Qt::Alignment alignment,
                   const std::string& text) {
    if (!HaveGuiApplication()) return false;
    QPainter painter;
    if (!painter.begin(&target.Image())) return false;
    painter.setFont(StampFont(pixelSize));
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::white);
    // Without clipping, text larger than its box is still drawn whole; the fallback box of an
    // empty mark is only 10 pixels high for a 16 pixel font.
    painter.drawText(box, static_cast<int>(alignment) | Qt::TextDontClip, QString::fromStdString(text));
    return painter.end();
}

} // namespace

std::string ChooseMark(std::uint32_t serial) {
    // Both ranges end one short of the round number: 199998 gets the 2G mark, 199999 and 200000
    // the plain one.
    const bool g = (serial >= 100000 && serial <= 199998) || (serial >= 300000 && serial <= 399998);
    return g ? kMarkSensor2G : kMarkSensor2;
}

bool DrawSensorMark(Picture& target, const Picture& mark, const std::string& text) {
    const int markWidth = mark.IsEmpty() ? 0 : mark.Width();
    const int markHeight = mark.IsEmpty() ? 0 : mark.Height();
    // An empty mark counts as 0 x 0, so in a 1000 x 800 picture its place is the point (984, 784),
    // and the text box grown from it starts at (969, 779) and measures 30 x 10.
    const QRect place = MarkPlace(target.Width(), target.Height(), markWidth, markHeight);
    bool drawn = false;
    if (!mark.IsEmpty()) {
        QPainter painter;
        if (painter.begin(&target.Image())) {
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            painter.drawImage(place.topLeft(), mark.Image());
            drawn = painter.end();
        }
    }
    // The text also steps in when a mark with pixels could not be painted, so a true result can
    // mean either was drawn.
    if (drawn) return true;
    const QRect box = place.adjusted(-15, -5, 15, 5);
    return DrawWhiteText(target, box, 16, Qt::AlignHCenter | Qt::AlignVCenter, text);
}

bool DrawProductText(Picture& target) {
    const QRect box = QRect(0, 0, target.Width(), target.Height())
                          .adjusted(kStampMargin, kStampMargin, -kStampMargin, -kStampMargin);
    return DrawWhiteText(target, box, 20, Qt::AlignRight | Qt::AlignBottom, kStampText);
}

QRect MarkPlace(int width, int height, int markWidth, int markHeight) {
    // The corner is not limited to the picture: a mark 120 wide in a picture 100 wide starts at x
    // = -36.
    return QRect(width - markWidth - kStampMargin, height - markHeight - kStampMargin, markWidth, markHeight);
}

PicturePtr StampMark(const Picture* picture, const Picture* mark, const std::string& text) {
    if (picture == nullptr || mark == nullptr) return nullptr;
    PicturePtr result = MakeWorkingCopy(*picture);
    if (!result) return nullptr;
    // The copy is returned even when drawing failed, so callers must look at its status; null
    // means a missing input or no working copy.
    if (!DrawSensorMark(*result, *mark, text)) result->SetStatus(PictureStatus::DrawFailed);
    return result;
}

PicturePtr StampText(const Picture* picture) {
    if (picture == nullptr) return nullptr;
    PicturePtr result = MakeWorkingCopy(*picture);
    if (!result) return nullptr;
    if (!DrawProductText(*result)) result->SetStatus(PictureStatus::DrawFailed);
    return result;
}

} // namespace orvane
