// Draws the two sensor mark layers stamped into finished pictures:
// MARK_SENSOR_2 (82 x 24) and MARK_SENSOR_2G (72 x 24), PNG with alpha.
// Usage: orvane_make_marks <output folder>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

// Paints a rounded plate, an accent bar and a centred label into a transparent 24 pixel high image
// and saves it as PNG. Both marks come from this one function and differ in width, label and
// accent. main needs the output folder to exist already, and returns 1 if a mark can't be saved.
bool DrawMark(const QString& file, int width, const QString& label, const QColor& accent) {
    QImage image(width, 24, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // A dark, half-transparent plate with a coloured bar on the left.
    QPainterPath plate;
    // The half-pixel inset puts the 1 pixel outline on whole pixels: for width 82 it runs from 0.5
    // to 81.5.
    plate.addRoundedRect(QRectF(0.5, 0.5, width - 1.0, 23.0), 5.0, 5.0);
    painter.fillPath(plate, QColor(20, 24, 32, 170));
    painter.setPen(QPen(QColor(255, 255, 255, 200), 1.0));
    painter.drawPath(plate);
    painter.fillRect(QRectF(4, 5, 3, 14), accent);
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setBold(true);
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(QColor(255, 255, 255, 235));
    painter.drawText(QRect(10, 0, width - 13, 24), Qt::AlignCenter, label);
    painter.end();
    return image.save(file, "PNG");
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    // Drawing text with QFont needs a QGuiApplication, so it is created before the first mark.
    QGuiApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]) + QLatin1Char('/');
    const bool ok = DrawMark(folder + QStringLiteral("MARK_SENSOR_2.png"), 82, QStringLiteral("KAVRO 2"),
                             QColor(80, 170, 255)) &&
                    DrawMark(folder + QStringLiteral("MARK_SENSOR_2G.png"), 72, QStringLiteral("KAVRO G"),
                             QColor(120, 220, 120));
    return ok ? 0 : 1;
}
