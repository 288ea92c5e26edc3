#include "imaging/stamping.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>

namespace orvane {

namespace {

constexpr int kMargin = 16;

// Text needs the font database of a running GUI application; without one the
// text is skipped and the failure recorded.
bool DrawWhiteText(Picture& target, const QRect& box, int pixelSize, Qt::Alignment alignment,
                   const std::string& text) {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return false;
    QPainter painter;
    if (!painter.begin(&target.Image())) return false;
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif, QFont::PreferAntialias);
    font.setBold(true);
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::white);
    painter.drawText(box, static_cast<int>(alignment) | Qt::TextDontClip, QString::fromStdString(text));
    return painter.end();
}

} // namespace

std::string ChooseMark(std::uint32_t serial) {
    const bool g = (serial >= 100000 && serial <= 199998) || (serial >= 300000 && serial <= 399998);
    return g ? kMarkSensor2G : kMarkSensor2;
}

PicturePtr StampMark(const Picture* picture, const Picture* mark, const std::string& text) {
    if (picture == nullptr || mark == nullptr) return nullptr;
    PicturePtr result = MakeWorkingCopy(*picture);
    if (!result) return nullptr;
    const int markWidth = mark->IsEmpty() ? 0 : mark->Width();
    const int markHeight = mark->IsEmpty() ? 0 : mark->Height();
    const QRect place(result->Width() - markWidth - kMargin, result->Height() - markHeight - kMargin,
                      markWidth, markHeight);
    bool drawn = false;
    if (!mark->IsEmpty()) {
        QPainter painter;
        if (painter.begin(&result->Image())) {
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            painter.drawImage(place.topLeft(), mark->Image());
            drawn = painter.end();
        }
    }
    if (!drawn) {
        const QRect box = place.adjusted(-15, -5, 15, 5);
        if (!DrawWhiteText(*result, box, 16, Qt::AlignHCenter | Qt::AlignVCenter, text)) {
            result->SetStatus(PictureStatus::DrawFailed);
        }
    }
    return result;
}

PicturePtr StampText(const Picture* picture) {
    if (picture == nullptr) return nullptr;
    PicturePtr result = MakeWorkingCopy(*picture);
    if (!result) return nullptr;
    const QRect box =
        QRect(0, 0, result->Width(), result->Height()).adjusted(kMargin, kMargin, -kMargin, -kMargin);
    if (!DrawWhiteText(*result, box, 20, Qt::AlignRight | Qt::AlignBottom, kStampText)) {
        result->SetStatus(PictureStatus::DrawFailed);
    }
    return result;
}

} // namespace orvane
