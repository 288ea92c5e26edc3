// Draws the application icons of Orvane and OrvaneScope at the sizes of the hicolor icon
// theme, in the colours of the control window's skin: the dark brushed panel, the
// accent blue of the chosen orientation and the green "ready" lamp.
//   org.orvane.Orvane       the intraoral sensor with its cable and the ready lamp
//   org.orvane.OrvaneScope  the photodiode trace of an exposure on the scope's grid
//
// Usage: orvane_make_icons <output folder>
//   writes <output folder>/hicolor/<N>x<N>/apps/<name>.png for every size N.
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>

namespace {

const int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

const QColor kPanelTop(58, 64, 71);
const QColor kPanelBottom(34, 38, 43);
const QColor kEdge(14, 16, 19);
const QColor kAccent(52, 172, 238);
const QColor kAccentDeep(18, 104, 178);
const QColor kAccentLight(156, 222, 255);
const QColor kSensorBody(206, 212, 218);
const QColor kSensorShade(132, 140, 150);
const QColor kLampGreen(44, 214, 104);
const QColor kLampGreenDeep(8, 112, 50);

// Coordinates of every drawing are in a 256 x 256 box, scaled to the icon's size.
constexpr double kBox = 256.0;

void Panel(QPainter& p) {
    const QRectF tile(8, 8, 240, 240);
    QLinearGradient fill(tile.topLeft(), tile.bottomLeft());
    fill.setColorAt(0, kPanelTop);
    fill.setColorAt(1, kPanelBottom);
    p.setPen(QPen(kEdge, 6));
    p.setBrush(fill);
    p.drawRoundedRect(tile, 44, 44);
}

void Lamp(QPainter& p, QPointF centre, double radius) {
    QRadialGradient glow(centre - QPointF(radius * 0.3, radius * 0.3), radius * 1.2);
    glow.setColorAt(0, QColor(222, 255, 230));
    glow.setColorAt(0.45, kLampGreen);
    glow.setColorAt(1, kLampGreenDeep);
    p.setPen(QPen(kEdge, radius * 0.25));
    p.setBrush(glow);
    p.drawEllipse(centre, radius, radius);
}

void DrawOrvane(QPainter& p) {
    Panel(p);
    // The cable, leaving the sensor at its foot.
    QPainterPath cable;
    cable.moveTo(120, 196);
    cable.cubicTo(120, 226, 176, 214, 196, 236);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kEdge, 20, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(cable);
    p.setPen(QPen(kSensorShade, 12, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(cable);
    // The sensor body and its active area.
    const QRectF body(64, 40, 112, 160);
    QLinearGradient metal(body.topLeft(), body.topRight());
    metal.setColorAt(0, kSensorBody);
    metal.setColorAt(1, kSensorShade);
    p.setPen(QPen(kEdge, 7));
    p.setBrush(metal);
    p.drawRoundedRect(body, 30, 30);
    const QRectF area = body.adjusted(18, 18, -18, -30);
    QLinearGradient active(area.topLeft(), area.bottomRight());
    active.setColorAt(0, kAccentLight);
    active.setColorAt(0.5, kAccent);
    active.setColorAt(1, kAccentDeep);
    p.setPen(Qt::NoPen);
    p.setBrush(active);
    p.drawRoundedRect(area, 14, 14);
    Lamp(p, QPointF(200, 60), 22);
}

void DrawScope(QPainter& p) {
    Panel(p);
    const QRectF screen(36, 52, 184, 152);
    p.setPen(QPen(kEdge, 6));
    p.setBrush(QColor(12, 22, 30));
    p.drawRoundedRect(screen, 16, 16);
    p.setPen(QPen(QColor(52, 172, 238, 90), 3));
    for (int i = 1; i < 4; ++i) {
        const double x = screen.left() + screen.width() * i / 4;
        const double y = screen.top() + screen.height() * i / 4;
        p.drawLine(QPointF(x, screen.top() + 8), QPointF(x, screen.bottom() - 8));
        p.drawLine(QPointF(screen.left() + 8, y), QPointF(screen.right() - 8, y));
    }
    // An exposure: the photodiode rises, holds and falls back.
    QPainterPath trace;
    const double base = screen.bottom() - 26;
    trace.moveTo(screen.left() + 12, base);
    trace.lineTo(86, base);
    trace.cubicTo(96, base, 98, 84, 112, 84);
    trace.lineTo(150, 90);
    trace.cubicTo(164, 92, 166, base, 180, base);
    trace.lineTo(screen.right() - 12, base);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kLampGreen, 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(trace);
    Lamp(p, QPointF(206, 50), 18);
}

bool Write(const std::filesystem::path& out, const char* name, const std::function<void(QPainter&)>& draw) {
    for (int size : kSizes) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(size / kBox, size / kBox);
            draw(p);
        }
        const std::string sizeName = std::to_string(size) + "x" + std::to_string(size);
        const std::filesystem::path folder = out / "hicolor" / sizeName / "apps";
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        const std::filesystem::path file = folder / (std::string(name) + ".png");
        if (ec || !image.save(QString::fromStdString(file.string()), "PNG")) {
            std::fprintf(stderr, "orvane_make_icons: cannot write %s\n", file.c_str());
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: orvane_make_icons <output folder>\n");
        return 2;
    }
    const std::filesystem::path out(argv[1]);
    const bool ok =
        Write(out, "org.orvane.Orvane", DrawOrvane) && Write(out, "org.orvane.OrvaneScope", DrawScope);
    return ok ? 0 : 1;
}
