// Draws the built-in layers of the control window, PNG with alpha:
//   the panels KAVROII_CONTROL and KAVROII_CONTROL_VET (444 x 120, opaque),
//   the layers drawn over them (444 x 120, transparent except at their element),
//   the gauge cursor KAVROII_CURSEUR (19 x 19) and the bare gauge KAVROII_JAUGE_SEULE (210 x 19),
//   the extension of the multi-image mode (444 x 360) and the layers drawn over it.
// Every element's opaque pixels (alpha >= 128) fill exactly the box the window places
// its controls by; the program checks each layer before it saves it. Soft glows and
// shadows stay below that alpha.
//
// Usage: orvane_make_skin <output folder> [<contact sheet.png>]
//   With a second argument it also composes the window in several states from the
//   layers it drew, as the window paints them, into one picture for review.
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

namespace {

// Paints the window's artwork from code, layer by layer, and tests the result against the layout
// it was drawn for. The rectangles below are shared: the drawing functions place their elements by
// them, and Layers() lists them again as the boxes to be found in the finished pixels. main walks
// that table, draws an entry, measures it with OpaqueBox, saves it and keeps it in a map under its
// name. ContactSheet and Compose then look the images up by those names, so they run only after
// the whole table has passed. A change to a shape or a rectangle therefore has to be made on both
// sides.
constexpr int kPanelW = 444;
constexpr int kPanelH = 120;
constexpr int kExtH = 360;
constexpr int kCursor = 19;

// Places of the elements, in layer pixels (x, y, width, height).
const QRect kArmUp(41, 0, 35, 53);
// Follows from the arm's geometry: the centre 58.5 plus the inner end 5.5 gives 64, and the rim at
// 58.5 + 58.5 = 117 gives the width 53. Across, 58.5 - 17.5 = 41 and twice 17.5 is the height 35.
const QRect kArmRightOfCentre(64, 41, 53, 35); // orientation 1, KAVROII_SENSOR_LEFT
const QRect kArmDown(41, 64, 35, 53);
const QRect kArmLeftOfCentre(0, 41, 53, 35); // orientation 3, KAVROII_SENSOR_RIGHT
const QRect kLedGreen(178, 17, 101, 36);
const QRect kLedGreenVet(173, 12, 111, 47);
const QRect kLedYellow(295, 15, 98, 40);
const QRect kLedInner(297, 20, 94, 30); // red and blue
// The cursor's path in Compose and the ticks in GaugeScale are both derived from this box, so its
// width of 210 also sets the travel: 210 - 2 - 2 - 19 = 187 pixels.
const QRect kGauge(181, 73, 210, 19);
const QRect kBtnClose(401, 22, 27, 26);
const QRect kBtnParam(401, 64, 27, 26);
const QRect kGripper(431, 106, 10, 10);
const QRect kTwList(9, 5, 131, 309);
const QRect kTwPreview(144, 5, 293, 309);
const QRect kTwCount(9, 319, 131, 32);
const QRect kTwOk(334, 325, 43, 21);
const QRect kTwGripper(431, 346, 10, 10);

// The centre of the orientation cross.
constexpr double kCrossX = 58.5;
// Lies on a half pixel, so that the dial of radius 58.5 covers whole pixels, 0 to 117 both ways.
constexpr double kCrossY = 58.5;

// ---------------------------------------------------------------------------
// Colours

QColor Mix(const QColor& a, const QColor& b, double t) {
    // Blends linearly per channel, alpha included: t = 0 gives a, t = 1 gives b. t is not clamped
    // here, so callers keep it within 0 to 1.
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t),
                            static_cast<float>(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

// Takes the colour by value, so the shared constants passed in stay unchanged.
QColor WithAlpha(QColor colour, int alpha) {
    colour.setAlpha(alpha);
    return colour;
}

// What differs in colour and grain between the clinical and the veterinary metal. The seed starts
// the noise of the brushed surface, so a new seed changes the streaks but not the colours.
struct Theme {
    QColor panelTop;
    QColor panelBottom;
    QColor label;
    std::uint32_t seed;
};

const Theme kClinical{QColor(58, 64, 71), QColor(34, 38, 43), QColor(176, 186, 196), 0x5eed0001u};
// The veterinary panel: the same graphite with a green cast, and its own caption.
const Theme kVeterinary{QColor(52, 65, 62), QColor(30, 39, 37), QColor(150, 214, 184), 0x5eed0002u};

// Three tones of one lamp: deep fills the glass and darkens its edge, main is the saturated colour
// and the wide glow, core is the bright middle and the close glow.
struct Lamp {
    QColor deep;
    QColor main;
    QColor core;
};

const Lamp kRed{QColor(140, 16, 12), QColor(246, 58, 44), QColor(255, 222, 212)};
const Lamp kGreen{QColor(8, 112, 50), QColor(44, 214, 104), QColor(222, 255, 230)};
const Lamp kYellow{QColor(166, 104, 0), QColor(255, 192, 28), QColor(255, 248, 214)};
const Lamp kBlue{QColor(8, 62, 168), QColor(46, 138, 255), QColor(216, 236, 255)};

const QColor kAccent(52, 172, 238); // the chosen orientation
const QColor kAccentDeep(18, 104, 178);
const QColor kAccentLight(156, 222, 255);

// ---------------------------------------------------------------------------
// Pixel helpers (all images are ARGB32 premultiplied while drawn)

QImage NewLayer(int width, int height) {
    // A new QImage holds undefined pixels, so it is cleared before anything is blended onto it.
    // Stray alpha would also upset the box check.
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// A small deterministic generator, so that the artwork is the same on every run.
class Noise {
public:
    // Zero is replaced because the shifts and exclusive-ors below would keep a zero state at zero
    // for ever.
    explicit Noise(std::uint32_t seed) : state_(seed ? seed : 1u) {}
    // Uniform in [-1, 1].
    double Next() {
        // A 32 bit xorshift step. From a nonzero state it doesn't reach zero, so the result lies
        // just above -1 at the lowest and is 1 for the largest state, 4294967295 / 2147483647.5 -
        // 1.
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<double>(state_) / 2147483647.5 - 1.0;
    }

private:
    std::uint32_t state_;
};

// Box blur of a single channel, three passes each way (close to a Gaussian).
void Blur(std::vector<float>& values, int width, int height, int radius) {
    // A radius of zero or less leaves the values as they are.
    if (radius <= 0) return;
    std::vector<float> line;
    // Blurs `count` lines of `length` values in place. `at` returns a reference, so the same
    // accessor reads and writes; its first argument picks the line and its second the position on
    // it, which lets one routine serve rows and columns.
    auto pass = [&](int count, int length, auto at) {
        for (int c = 0; c < count; ++c) {
            line.assign(static_cast<std::size_t>(length), 0.0f);
            // The line is copied first, because the window still needs the old values of positions
            // that have already been overwritten.
            for (int i = 0; i < length; ++i) line[static_cast<std::size_t>(i)] = at(c, i);
            // The sum of the window around position 0. Positions outside the line repeat its end
            // value, so the borders don't fade towards zero.
            double sum = 0.0;
            for (int i = -radius; i <= radius; ++i)
                sum += line[static_cast<std::size_t>(std::clamp(i, 0, length - 1))];
            for (int i = 0; i < length; ++i) {
                at(c, i) = static_cast<float>(sum / (2 * radius + 1));
                sum += line[static_cast<std::size_t>(std::min(i + radius + 1, length - 1))];
                sum -= line[static_cast<std::size_t>(std::max(i - radius, 0))];
            }
        }
    };
    // Rows, then columns, three times over. Repeating the flat window is what rounds its profile;
    // each round also spreads the shape by up to one more radius, so radius 2 reaches 6 pixels
    // out.
    for (int round = 0; round < 3; ++round) {
        pass(height, width,
             [&](int y, int x) -> float& { return values[static_cast<std::size_t>(y * width + x)]; });
        pass(width, height,
             [&](int x, int y) -> float& { return values[static_cast<std::size_t>(y * width + x)]; });
    }
}

// A soft light (or shadow) of `colour` around `shape`: the blurred shape, its alpha
// at most `strength` (below one half, so a glow never counts as opaque).
QImage Glow(QSize size, const QPainterPath& shape, const QColor& colour, int radius, double strength,
            double spread = 1.6) {
    // Returns an image of the full layer size, so that callers can draw it at 0, 0 without working
    // out an offset. The shape is painted in white because just its alpha is read back.
    QImage mask = NewLayer(size.width(), size.height());
    {
        // The inner scope ends the painter before the mask's pixels are read.
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.fillPath(shape, Qt::white);
    }
    std::vector<float> alpha(static_cast<std::size_t>(size.width() * size.height()));
    for (int y = 0; y < size.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
        for (int x = 0; x < size.width(); ++x)
            alpha[static_cast<std::size_t>(y * size.width() + x)] =
                static_cast<float>(qAlpha(row[x]) / 255.0);
    }
    // From here the values are coverage from 0 to 1, softened across the outline.
    Blur(alpha, size.width(), size.height(), radius);
    QImage glow = NewLayer(size.width(), size.height());
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(glow.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // `spread` widens the full part of the glow and the cap comes before `strength`, so
            // strength stays the upper limit. With spread 1.6 and strength 0.36, a coverage of 0.5
            // gives 0.8 x 0.36 = 0.288, alpha 73; from 0.625 on it stays at 0.36, alpha 91.
            const double a =
                std::min(1.0, alpha[static_cast<std::size_t>(y * size.width() + x)] * spread) * strength;
            const int a8 = static_cast<int>(a * 255.0);
            // The image is premultiplied, so the colour has to be scaled by the alpha before it is
            // stored. The alpha of `colour` itself is not used.
            row[x] = qPremultiply(qRgba(colour.red(), colour.green(), colour.blue(), a8));
        }
    }
    return glow;
}

// Fills `area` with a vertical gradient of brushed metal: faint horizontal streaks.
void Brushed(QImage& image, const QRect& area, const QColor& top, const QColor& bottom, std::uint32_t seed) {
    // One generator serves the whole area and is read in a fixed order: a row of raw values, the
    // row's shift, then one value per pixel. Adding or moving a call to it changes the grain of
    // everything after it.
    Noise noise(seed);
    std::vector<double> streak(static_cast<std::size_t>(area.width()));
    std::vector<double> raw(static_cast<std::size_t>(area.width()));
    for (int y = area.top(); y <= area.bottom(); ++y) {
        // Runs from 0 on the first row to 1 on the last. An area one row high takes the top
        // colour, which avoids a division by zero.
        const double t = area.height() > 1 ? double(y - area.top()) / (area.height() - 1) : 0.0;
        const QColor base = Mix(top, bottom, t);
        for (double& v : raw) v = noise.Next();
        // Long streaks along x, as left by a brush.
        const int r = 14;
        // The same sliding window as in Blur, here 29 pixels wide. Averaging neighbours along x
        // but not along y is what turns noise into horizontal streaks.
        double sum = 0.0;
        for (int i = -r; i <= r; ++i)
            sum += raw[static_cast<std::size_t>(std::clamp(i, 0, area.width() - 1))];
        for (int x = 0; x < area.width(); ++x) {
            streak[static_cast<std::size_t>(x)] = sum / (2 * r + 1);
            sum += raw[static_cast<std::size_t>(std::min(x + r + 1, area.width() - 1))];
            sum -= raw[static_cast<std::size_t>(std::max(x - r, 0))];
        }
        // One shift for the whole row, at most 1.2 levels up or down, so that neighbouring rows
        // differ slightly.
        const double rowShift = noise.Next() * 1.2;
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < area.width(); ++x) {
            // One offset is added to red, green and blue alike, so the grain changes the
            // brightness and hardly the hue. It stays within 1.2 + 9 + 0.9 = 11.1 levels.
            const double d = rowShift + streak[static_cast<std::size_t>(x)] * 9.0 + noise.Next() * 0.9;
            auto channel = [&](int c) { return std::clamp(static_cast<int>(std::lround(c + d)), 0, 255); };
            // qRgb sets alpha 255 and the pixel is replaced, not blended. This makes the metal
            // fully opaque and gives the panel images their first defined content. `area` has to
            // lie inside the image, as the row is indexed directly.
            row[area.left() + x] = qRgb(channel(base.red()), channel(base.green()), channel(base.blue()));
        }
    }
}

QPainterPath RoundedRect(const QRectF& r, double radius) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

// A polygon with its corners rounded by `cut` pixels along each edge.
QPainterPath RoundedPolygon(const std::vector<QPointF>& points, double cut) {
    QPainterPath path;
    const std::size_t n = points.size();
    // Gives the point `distance` along an edge, but no further than its middle, so that the cuts
    // at both ends of a short edge can't overlap. Neighbouring points must differ, since the
    // edge's length is a divisor.
    auto along = [](QPointF from, QPointF to, double distance) {
        const QPointF d = to - from;
        const double length = std::hypot(d.x(), d.y());
        return from + d * (std::min(distance, length / 2) / length);
    };
    for (std::size_t i = 0; i < n; ++i) {
        // Adding n before taking 1 off keeps the unsigned index from wrapping below zero at i = 0.
        const QPointF prev = points[(i + n - 1) % n];
        const QPointF here = points[i];
        const QPointF next = points[(i + 1) % n];
        const QPointF in = along(here, prev, cut);
        const QPointF out = along(here, next, cut);
        if (i == 0)
            path.moveTo(in);
        else
            path.lineTo(in);
        // The corner itself is the control point: the curve leaves one edge and joins the next in
        // their own directions, and cuts the corner without touching it.
        path.quadTo(here, out);
    }
    path.closeSubpath();
    return path;
}

// Sizes are cut to whole pixels. If the named family is missing, the style hint leads Qt to
// another sans serif, so text can look different between machines while the shapes do not.
QFont LabelFont(double pixels, bool bold = true) {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(static_cast<int>(pixels));
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// Render hints belong to a painter and not to the image, so this is called again for each painter
// opened on a layer.
void Prepare(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

// ---------------------------------------------------------------------------
// Shapes

// One arm of the orientation cross, pointing away from the centre (`out`: (0, -1) up,
// (1, 0) right of the centre, ...): a wedge from a narrow inner end near the hub,
// widening to its full width and ending on the rim of the dial.
QPainterPath ArmPath(QPointF out) {
    // `out` turned by a quarter. With out = (1, 0) it is (0, 1), so `at` can describe the arm
    // once, as a distance from the centre and a distance to the side, for the four directions.
    const QPointF across(-out.y(), out.x());
    const QPointF centre(kCrossX, kCrossY);
    const double inner = 5.5, rim = 58.5, half = 17.5;
    auto at = [&](double along, double side) { return centre + out * along + across * side; };
    std::vector<QPointF> points = {at(inner, 4.0), at(40.0, half)};
    // The outer end follows the rim, from one side over the middle to the other.
    const double edge = std::asin(half / rim);
    // The arc starts where the rim is exactly as far to the side as the arm is wide: asin(17.5 /
    // 58.5) is about 0.304, and there the distance along the arm is about 55.8.
    const int steps = 16;
    for (int i = 0; i <= steps; ++i) {
        // Runs from +edge to -edge. At i = 8 the angle is 0 and the point is at(58.5, 0), the
        // outermost point that the arm's box is measured to.
        const double angle = edge - 2 * edge * i / steps;
        points.push_back(at(rim * std::cos(angle), rim * std::sin(angle)));
    }
    // The second side is added from the outside in, the reverse of the first, so the outline goes
    // round once and doesn't cross itself.
    points.push_back(at(40.0, -half));
    points.push_back(at(inner, -4.0));
    // The rim's points are about 2.2 pixels apart, so there the cut of 1.4 is limited to half of
    // that, about 1.1, and the arc turns into one smooth line.
    return RoundedPolygon(points, 1.4);
}

// The chevron inside the head of an arm.
QPainterPath ArmChevron(QPointF out) {
    // An open line with its tip at 46.5 pointing outwards. It is meant to be stroked, and the dim
    // arm and the lit arm both use it, so the two chevrons lie on top of each other.
    const QPointF across(-out.y(), out.x());
    const QPointF centre(kCrossX, kCrossY);
    QPainterPath path;
    path.moveTo(centre + out * 38.0 + across * 7.5);
    path.lineTo(centre + out * 46.5);
    path.lineTo(centre + out * 38.0 - across * 7.5);
    return path;
}

// y grows downwards in an image, so up is -1.
const QPointF kOutUp(0, -1);
const QPointF kOutDown(0, 1);
const QPointF kOutRight(1, 0);
const QPointF kOutLeft(-1, 0);

// ---------------------------------------------------------------------------
// Elements

// The recessed well of a lamp, gauge or display: a dark floor inside a thin bevel
// (shadow above, light below, as a hollow lit from above looks).
void Recess(QPainter& p, const QRectF& r, double radius, const QColor& floorTop, const QColor& floorBottom) {
    // The bevel lies 2 pixels outside `r`, and the floor painted afterwards covers its middle. The
    // rim's alpha reaches 230, so a well drawn this way takes up more than `r`; the layers that
    // must fill their box exactly use WellLayer instead.
    const QRectF outer = r.adjusted(-2, -2, 2, 2);
    QLinearGradient rim(outer.topLeft(), outer.bottomLeft());
    rim.setColorAt(0.0, QColor(10, 12, 14, 230));
    rim.setColorAt(0.55, QColor(14, 16, 19, 200));
    rim.setColorAt(1.0, QColor(255, 255, 255, 46));
    p.fillPath(RoundedRect(outer, radius + 2), rim);
    QLinearGradient floor(r.topLeft(), r.bottomLeft());
    floor.setColorAt(0.0, floorTop);
    floor.setColorAt(1.0, floorBottom);
    p.fillPath(RoundedRect(r, radius), floor);
    // Inner shadow along the top edge.
    p.save();
    // The shade is a plain rectangle, and the clip keeps it out of the rounded corners. save and
    // restore limit the clip to this step.
    p.setClipPath(RoundedRect(r, radius));
    QLinearGradient shade(r.topLeft(), r.topLeft() + QPointF(0, std::min(8.0, r.height() / 2)));
    shade.setColorAt(0.0, QColor(0, 0, 0, 120));
    shade.setColorAt(1.0, QColor(0, 0, 0, 0));
    p.fillRect(r, shade);
    p.restore();
}

// A metal bezel ring around a lamp glass.
void Bezel(QPainter& p, const QRectF& glass, double radius) {
    const QRectF outer = glass.adjusted(-3.5, -3.5, 3.5, 3.5);
    // The glass is cut out of the ring, so the bezel leaves that area free for the unlit glass
    // that Panel paints next.
    QPainterPath ring = RoundedRect(outer, radius + 3.5).subtracted(RoundedRect(glass, radius));
    QLinearGradient metal(outer.topLeft(), outer.bottomLeft());
    metal.setColorAt(0.0, QColor(120, 129, 138));
    metal.setColorAt(0.45, QColor(66, 73, 80));
    metal.setColorAt(1.0, QColor(24, 27, 31));
    p.fillPath(ring, metal);
    p.setPen(QPen(QColor(8, 10, 12, 200), 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawPath(RoundedRect(outer.adjusted(0.5, 0.5, -0.5, -0.5), radius + 3));
    p.setPen(QPen(QColor(0, 0, 0, 150), 1.0));
    // Half a pixel outside the glass, so that this 1 pixel line doesn't reach into it.
    p.drawPath(RoundedRect(glass.adjusted(-0.5, -0.5, 0.5, 0.5), radius + 0.5));
}

// Unlit lamp glass: dark tinted glass with a faint reflection.
void UnlitGlass(QPainter& p, const QRectF& r, double radius, const QColor& tint) {
    // The body is mixed 82 to 90 % towards near black, so just a trace of the tint remains and the
    // lamp reads as switched off.
    const QPainterPath glass = RoundedRect(r, radius);
    QLinearGradient body(r.topLeft(), r.bottomLeft());
    body.setColorAt(0.0, Mix(tint, QColor(8, 9, 11), 0.90));
    body.setColorAt(0.6, Mix(tint, QColor(8, 9, 11), 0.82));
    body.setColorAt(1.0, Mix(tint, QColor(8, 9, 11), 0.86));
    p.fillPath(glass, body);
    p.save();
    p.setClipPath(glass);
    // The lamp element behind the glass, barely visible.
    QRadialGradient element(r.center(), r.height() * 0.7);
    element.setColorAt(0.0, WithAlpha(tint, 34));
    element.setColorAt(1.0, WithAlpha(tint, 0));
    // A second save inside the clipped one: its restore drops the scaling but keeps the clip for
    // the reflection.
    p.save();
    p.translate(r.center());
    // Stretches the round gradient to the shape of the glass, about its own centre. For the 98 x
    // 40 lamp the factor is 2.45, so the radius of 28 reaches 68.6 pixels sideways and the tint
    // has not quite faded out at the ends.
    p.scale(r.width() / r.height(), 1.0);
    p.translate(-r.center());
    p.fillRect(r.adjusted(-r.width(), 0, r.width(), 0), element);
    p.restore();
    // Reflection of the room on the upper half.
    const QRectF shine(r.left() + radius * 0.6, r.top() + 1.5, r.width() - radius * 1.2, r.height() * 0.42);
    // The reflection is held in by part of the corner radius on both sides, so its ends stay clear
    // of the round corners.
    QLinearGradient reflection(shine.topLeft(), shine.bottomLeft());
    reflection.setColorAt(0.0, QColor(255, 255, 255, 52));
    reflection.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.fillPath(RoundedRect(shine, shine.height() / 2), reflection);
    QLinearGradient shade(r.topLeft(), r.topLeft() + QPointF(0, 6));
    shade.setColorAt(0.0, QColor(0, 0, 0, 110));
    shade.setColorAt(1.0, QColor(0, 0, 0, 0));
    p.fillRect(r, shade);
    p.restore();
}

// Lit lamp glass filling `r` exactly, with a glow around it.
void LitGlass(QPainter& p, QSize layerSize, const QRectF& r, double radius, const Lamp& lamp) {
    const QPainterPath glass = RoundedRect(r, radius);
    // Two glows, wide and close; together they stay below one half (0.36 + 0.18 x 0.64).
    p.drawImage(0, 0, Glow(layerSize, glass, lamp.main, 7, 0.36));
    // At full strength the two glows have alpha 91 and 45, which together come to about 120. That
    // is close to the limit of 128, so raising either strength can make the glow count as part of
    // the lamp's box.
    p.drawImage(0, 0, Glow(layerSize, glass, lamp.core, 2, 0.18, 1.2));
    // An opaque base. Whatever is blended on it inside the clip stays opaque, so the lamp's box is
    // that of the glass alone.
    p.fillPath(glass, lamp.deep);
    p.save();
    p.setClipPath(glass);
    // Bright core fading to the saturated colour and a deeper edge.
    p.save();
    p.translate(r.center());
    // After this the glass runs from -1 to 1 both ways, so a round gradient of radius 1 becomes an
    // ellipse that touches its four sides.
    p.scale(r.width() / 2.0, r.height() / 2.0);
    QRadialGradient light(QPointF(0, 0.05), 1.0);
    light.setColorAt(0.0, Mix(lamp.core, lamp.main, 0.15));
    light.setColorAt(0.22, Mix(lamp.core, lamp.main, 0.55));
    light.setColorAt(0.58, lamp.main);
    light.setColorAt(1.0, Mix(lamp.main, lamp.deep, 0.7));
    // Larger than the glass on purpose, as the clip trims it. Corners beyond radius 1 take the
    // last colour of the gradient.
    p.fillRect(QRectF(-1.5, -1.5, 3.0, 3.0), light);
    p.restore();
    // Deeper rim inside the edge, so that the glass has a body.
    p.setPen(QPen(WithAlpha(lamp.deep, 150), 2.5));
    p.setBrush(Qt::NoBrush);
    // The pen is centred on the outline and the clip cuts off its outer half, which leaves 1.25
    // pixels inside the edge.
    p.drawPath(glass);
    // Gloss on the upper half.
    const QRectF shine(r.left() + radius * 0.55, r.top() + 1.5, r.width() - radius * 1.1, r.height() * 0.40);
    QLinearGradient gloss(shine.topLeft(), shine.bottomLeft());
    gloss.setColorAt(0.0, QColor(255, 255, 255, 84));
    gloss.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.fillPath(RoundedRect(shine, shine.height() / 2), gloss);
    p.restore();
}

// A raised key with a bevel, filling `r` exactly, with a soft shadow under it.
void Key(QPainter& p, QSize layerSize, const QRectF& r, double radius, const QColor& top,
         const QColor& bottom) {
    // The shadow is the key's own shape, moved down by 1.5 pixels. Its alpha is at most 102, so it
    // spreads past `r` without enlarging the opaque box.
    const QPainterPath key = RoundedRect(r, radius);
    p.drawImage(0, 0, Glow(layerSize, key.translated(0, 1.5), Qt::black, 2, 0.40));
    QLinearGradient body(r.topLeft(), r.bottomLeft());
    body.setColorAt(0.0, top);
    body.setColorAt(1.0, bottom);
    p.fillPath(key, body);
    p.save();
    p.setClipPath(key);
    QLinearGradient sheen(r.topLeft(), r.bottomLeft());
    sheen.setColorAt(0.0, QColor(255, 255, 255, 34));
    sheen.setColorAt(0.5, QColor(255, 255, 255, 0));
    p.fillRect(r, sheen);
    // Light on the upper edge, shade on the lower edge.
    QLinearGradient edge(r.topLeft(), r.bottomLeft());
    edge.setColorAt(0.0, QColor(255, 255, 255, 110));
    edge.setColorAt(0.35, QColor(255, 255, 255, 12));
    edge.setColorAt(0.8, QColor(0, 0, 0, 30));
    edge.setColorAt(1.0, QColor(0, 0, 0, 110));
    // The pen itself carries the gradient, so one stroke is light at the top and dark at the
    // bottom. On an outline 1 pixel in, its width of 2 covers the outermost 2 pixels of the key.
    p.setPen(QPen(QBrush(edge), 2.0));
    p.setBrush(Qt::NoBrush);
    p.drawPath(RoundedRect(r.adjusted(1, 1, -1, -1), radius - 1));
    p.restore();
    // restore has brought back the brush the caller had set. The layers that call this come with a
    // fresh painter, which has none; with a brush set, the path below would be filled over the
    // key.
    p.setPen(QPen(QColor(8, 10, 12, 220), 1.0));
    p.drawPath(RoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5));
}

void GlyphStroke(QPainter& p, const QPainterPath& glyph, double width, const QColor& colour) {
    // Draws the glyph twice, first dark and 1 pixel lower, so that it stays readable on light and
    // dark keys. It leaves its own pen and its empty brush set on the painter.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 0, 0, 130), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(glyph.translated(0, 1));
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(glyph);
}

// The sizing grip: six embossed dots in a triangle, filling the 10 x 10 `box`.
void Gripper(QPainter& p, const QRect& box) {
    // Column and row of the dots, 4 pixels apart and 2 wide: they start at 0, 4 and 8, so the last
    // one ends at 10. The top right and bottom left dots alone stretch the box to the full 10 x
    // 10.
    const int cells[][2] = {{2, 0}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}};
    for (const auto& c : cells) {
        const QRectF dot(box.left() + 4 * c[0], box.top() + 4 * c[1], 2, 2);
        // The shadow reaches 1 pixel past the box, but with alpha 110 it isn't counted as opaque.
        p.fillRect(dot.translated(1, 1), QColor(0, 0, 0, 110));
        p.fillRect(dot, QColor(150, 160, 170));
    }
}

// The scale of the gauge into `g` (its box): a dark glass track with ticks at the
// cursor's stops and a coloured band from low to high exposure.
void GaugeScale(QPainter& p, const QRectF& g) {
    // The opaque track fills `g` exactly and everything after it is clipped to it, so the gauge's
    // box depends on this fill alone.
    const QPainterPath track = RoundedRect(g, 5);
    QLinearGradient glass(g.topLeft(), g.bottomLeft());
    glass.setColorAt(0.0, QColor(6, 8, 10));
    glass.setColorAt(0.5, QColor(20, 25, 31));
    glass.setColorAt(1.0, QColor(10, 12, 15));
    p.fillPath(track, glass);
    p.save();
    p.setClipPath(track);
    // The cursor's centre runs from left + 2 + 9.5 to right - 2 - 9.5.
    const double first = g.left() + 2 + kCursor / 2.0;
    // A QRectF's right edge is left + width. For kGauge the centre of the cursor runs from 192.5
    // to 391 - 11.5 = 379.5, a travel of 187 pixels. Compose gets the same 187 from whole pixels,
    // and the two have to agree for the cursor to stop on the ticks.
    const double last = g.right() - 2 - kCursor / 2.0;
    QLinearGradient band(QPointF(first, 0), QPointF(last, 0));
    band.setColorAt(0.0, QColor(40, 150, 240));
    band.setColorAt(0.3, QColor(44, 206, 120));
    band.setColorAt(0.5, QColor(44, 206, 120));
    band.setColorAt(0.72, QColor(246, 196, 48));
    band.setColorAt(1.0, QColor(240, 84, 60));
    p.fillRect(QRectF(g.left(), g.bottom() - 5, g.width(), 3), band);
    QLinearGradient haze(QPointF(0, g.bottom() - 12), QPointF(0, g.bottom() - 5));
    haze.setColorAt(0.0, QColor(255, 255, 255, 0));
    haze.setColorAt(1.0, QColor(255, 255, 255, 22));
    p.fillRect(QRectF(g.left(), g.bottom() - 12, g.width(), 7), haze);
    for (int i = 0; i <= 20; ++i) {
        // Moves the tick to the middle of a pixel, so that a 1 pixel line fills one column and
        // isn't smeared over two. For i = 1 the exact place is 201.85, which becomes 201.5.
        const double x = std::round(first + (last - first) * i / 20.0 - 0.5) + 0.5;
        const bool major = i % 5 == 0;
        const double length = major ? 7.0 : 3.5;
        QColor colour = major ? QColor(214, 222, 230, 230) : QColor(160, 170, 182, 150);
        // The middle stop is also a major one, so its colour is set after the general choice.
        if (i == 10) colour = QColor(255, 214, 120, 235);
        p.setPen(QPen(colour, 1.0, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(x, g.top() + 2), QPointF(x, g.top() + 2 + length));
    }
    // Gloss of the glass and its edges.
    QLinearGradient gloss(g.topLeft(), QPointF(g.left(), g.center().y()));
    gloss.setColorAt(0.0, QColor(255, 255, 255, 26));
    gloss.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.fillRect(QRectF(g.left(), g.top(), g.width(), g.height() / 2), gloss);
    p.setPen(QPen(QColor(255, 255, 255, 40), 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawPath(RoundedRect(g.adjusted(0.5, 0.5, -0.5, -0.5), 4.5));
    p.restore();
}

// ---------------------------------------------------------------------------
// Layers

void PanelBackground(QImage& image, const QRect& area, const Theme& theme) {
    // Writes the pixels directly, so it comes before a painter is opened on the image. The area's
    // top is added to the seed; the panel and the extension both start at 0 and therefore begin
    // with the same noise.
    Brushed(image, area, theme.panelTop, theme.panelBottom,
            theme.seed + static_cast<std::uint32_t>(area.top()));
    QPainter p(&image);
    Prepare(p);
    const QRectF r(area);
    // Bevel: a dark outline, light on the upper and left inner edge, shade below.
    p.setPen(QPen(QColor(255, 255, 255, 40), 1.0));
    // Lies in the second pixel row, as the first belongs to the dark outline drawn last. That
    // outline also covers the ends of the bevel lines.
    p.drawLine(QPointF(r.left() + 1, r.top() + 1.5), QPointF(r.right() - 1, r.top() + 1.5));
    p.drawLine(QPointF(r.left() + 1.5, r.top() + 1), QPointF(r.left() + 1.5, r.bottom() - 1));
    p.setPen(QPen(QColor(0, 0, 0, 70), 1.0));
    p.drawLine(QPointF(r.left() + 1, r.bottom() - 1.5), QPointF(r.right() - 1, r.bottom() - 1.5));
    p.drawLine(QPointF(r.right() - 1.5, r.top() + 1), QPointF(r.right() - 1.5, r.bottom() - 1));
    p.setPen(QPen(QColor(9, 10, 12), 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
}

QImage Panel(const Theme& theme, bool veterinary) {
    // The image isn't cleared, because the background covers its whole rectangle with opaque
    // pixels. The box check relies on this too, as it expects the full 444 x 120.
    QImage image(kPanelW, kPanelH, QImage::Format_ARGB32_Premultiplied);
    PanelBackground(image, image.rect(), theme);
    QPainter p(&image);
    Prepare(p);

    // Orientation dial: a shallow round recess with the four arms raised in it.
    const QPointF centre(kCrossX, kCrossY);
    {
        // The same as the rim in ArmPath, so that the arms end exactly on the edge of the dial.
        const double radius = 58.5;
        QRadialGradient floor(centre + QPointF(0, -10), radius * 1.1);
        floor.setColorAt(0.0, Mix(theme.panelBottom, Qt::black, 0.25));
        floor.setColorAt(1.0, Mix(theme.panelBottom, Qt::black, 0.55));
        QPainterPath dial;
        dial.addEllipse(centre, radius, radius);
        p.fillPath(dial, floor);
        QLinearGradient rim(centre + QPointF(0, -radius), centre + QPointF(0, radius));
        rim.setColorAt(0.0, QColor(0, 0, 0, 170));
        rim.setColorAt(0.5, QColor(0, 0, 0, 40));
        rim.setColorAt(1.0, QColor(255, 255, 255, 60));
        p.setPen(QPen(QBrush(rim), 1.5));
        p.setBrush(Qt::NoBrush);
        // Drawn in by half of the 1.5 pixel pen, so that the ring stays within the dial.
        p.drawEllipse(centre, radius - 0.75, radius - 0.75);
        // Fine ring of the scale between the arms.
        p.setPen(QPen(QColor(255, 255, 255, 22), 1.0));
        p.drawEllipse(centre, 44.0, 44.0);
    }
    // Shadow first, then the arm, for one direction after another. Near the hub the shadow of a
    // later arm can fall on the inner end of an earlier one, so the order of the list shows in the
    // picture.
    for (const QPointF& out : {kOutUp, kOutDown, kOutRight, kOutLeft}) {
        const QPainterPath arm = ArmPath(out);
        p.drawImage(0, 0, Glow(image.size(), arm.translated(0, 1.5), Qt::black, 2, 0.45));
        // The gradient runs along the same diagonal of the cross for the four arms, so they look
        // lit from one place, at the upper left.
        QLinearGradient body(centre - QPointF(40, 40), centre + QPointF(40, 40));
        body.setColorAt(0.0, QColor(84, 92, 101));
        body.setColorAt(1.0, QColor(50, 56, 62));
        p.fillPath(arm, body);
        p.save();
        p.setClipPath(arm);
        p.setPen(QPen(QColor(255, 255, 255, 46), 1.6));
        p.setBrush(Qt::NoBrush);
        // Clipped to the arm and moved down and to the right, so the light line shows along the
        // upper and left edges and is mostly cut off on the others.
        p.drawPath(arm.translated(0.6, 0.8));
        p.restore();
        p.setPen(QPen(QColor(8, 10, 12, 200), 0.9));
        p.drawPath(arm);
        // Dim and half transparent here. ArmLayer draws the same chevron nearly white over it when
        // the arm is lit.
        GlyphStroke(p, ArmChevron(out), 1.8, QColor(150, 160, 170, 150));
    }
    {
        // The hub: the sensor's place.
        QRadialGradient hub(centre + QPointF(-1, -1), 4.5);
        hub.setColorAt(0.0, QColor(170, 180, 190));
        hub.setColorAt(1.0, QColor(70, 78, 86));
        p.setPen(QPen(QColor(8, 10, 12, 200), 0.8));
        p.setBrush(hub);
        p.drawEllipse(centre, 3.4, 3.4);
    }

    // Name plate between the dial and the lamps.
    {
        p.setPen(QPen(QColor(0, 0, 0, 90), 1.0));
        // A dark line and a light one in neighbouring columns, 123 and 124, look like a groove in
        // the metal.
        p.drawLine(QPointF(123.5, 14), QPointF(123.5, 106));
        p.setPen(QPen(QColor(255, 255, 255, 26), 1.0));
        p.drawLine(QPointF(124.5, 14), QPointF(124.5, 106));
        QFont font = LabelFont(11.0);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.9);
        p.setFont(font);
        // The veterinary plate sits 5 pixels higher to make room for its second line: the name
        // takes 42 to 56, the rule lies at 58.5 and the caption starts at 61.
        const QRectF plate(126, veterinary ? 42 : 47, 42, 14);
        p.setPen(QColor(0, 0, 0, 150));
        p.drawText(plate.translated(0, 1), Qt::AlignCenter, QStringLiteral("KAVRO"));
        p.setPen(WithAlpha(theme.label, 215));
        p.drawText(plate, Qt::AlignCenter, QStringLiteral("KAVRO"));
        p.setPen(QPen(WithAlpha(theme.label, 110), 1.0));
        p.drawLine(QPointF(136, plate.bottom() + 2.5), QPointF(158, plate.bottom() + 2.5));
        if (veterinary) {
            QFont small = LabelFont(10.0);
            small.setLetterSpacing(QFont::AbsoluteSpacing, 1.8);
            p.setFont(small);
            const QRectF vet(126, plate.bottom() + 5, 42, 14);
            p.setPen(QColor(0, 0, 0, 150));
            p.drawText(vet.translated(0, 1), Qt::AlignCenter, QStringLiteral("VET"));
            p.setPen(theme.label);
            p.drawText(vet, Qt::AlignCenter, QStringLiteral("VET"));
        }
    }

    // Lamps.
    const QRectF green(veterinary ? kLedGreenVet : kLedGreen);
    // The radii here, 11 or 9 and 10 for the status lamp, are repeated in Layers(). They have to
    // match, or dark glass shows at the corners of the lit lamp.
    const double greenRadius = veterinary ? 11.0 : 9.0;
    Bezel(p, green, greenRadius);
    UnlitGlass(p, green, greenRadius, kGreen.main);
    const QRectF status(kLedYellow);
    Bezel(p, status, 10.0);
    UnlitGlass(p, status, 10.0, QColor(150, 160, 175));
    // The status lamp's element behind its glass.
    p.setPen(QPen(QColor(255, 255, 255, 16), 1.0));
    p.setBrush(Qt::NoBrush);
    // Marks the smaller field that the red and blue layers fill. Their corner radius is 8, and
    // half a pixel further in that makes 7.5.
    p.drawPath(RoundedRect(QRectF(kLedInner).adjusted(0.5, 0.5, -0.5, -0.5), 7.5));

    // The gauge's slot (the scale lights up while an exposure is measured).
    Recess(p, QRectF(kGauge), 5.0, QColor(14, 16, 19), QColor(20, 23, 27));
    // Opaque throughout, so the layers can be drawn over it in place, at 0, 0 and at the same
    // size.
    return image;
}

// An extension base: the same metal with the wells of the list and the count.
QImage Extension(const Theme& theme) {
    // Built like Panel: the background gives each pixel its first value, so no clearing is needed.
    // The wells show through wherever no layer is drawn over them.
    QImage image(kPanelW, kExtH, QImage::Format_ARGB32_Premultiplied);
    PanelBackground(image, image.rect(), theme);
    QPainter p(&image);
    Prepare(p);
    Recess(p, QRectF(kTwList), 3.0, QColor(10, 12, 14), QColor(14, 16, 19));
    Recess(p, QRectF(kTwPreview), 3.0, QColor(8, 10, 12), QColor(12, 14, 17));
    Recess(p, QRectF(kTwCount), 4.0, QColor(10, 12, 14), QColor(16, 19, 22));
    // The sensor's name left of the OK key, under the preview.
    QFont font = LabelFont(10.0);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    p.setFont(font);
    const QRectF caption(150, 326, 170, 19);
    // The text is drawn in dark 1 pixel lower first, and then in the label colour, as on the name
    // plate.
    p.setPen(QColor(0, 0, 0, 140));
    p.drawText(caption.translated(0, 1), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("KAVRO"));
    p.setPen(WithAlpha(theme.label, 190));
    p.drawText(caption, Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("KAVRO"));
    return image;
}

QImage ArmLayer(QPointF out) {
    QImage image = NewLayer(kPanelW, kPanelH);
    QPainter p(&image);
    Prepare(p);
    const QPainterPath arm = ArmPath(out);
    // Strength 0.45 gives an alpha of at most 114, so the light around the arm stays outside the
    // box that is checked.
    p.drawImage(0, 0, Glow(image.size(), arm, kAccent, 5, 0.45));
    const QPointF centre(kCrossX, kCrossY);
    // Runs outwards from the hub, so the arm gets brighter towards the rim whichever way it
    // points.
    QLinearGradient body(centre + out * 5.0, centre + out * 58.0);
    body.setColorAt(0.0, kAccentDeep);
    body.setColorAt(0.55, kAccent);
    body.setColorAt(1.0, Mix(kAccent, kAccentLight, 0.55));
    // This opaque fill sets the arm's box. The shading that follows is clipped to the arm and
    // blends onto it.
    p.fillPath(arm, body);
    p.save();
    p.setClipPath(arm);
    // Light across the arm: brighter along its axis, like a lit light guide.
    const QPointF across(-out.y(), out.x());
    // Spans the arm's full width of 17.5 on both sides of its axis, dark at the edges and light in
    // the middle.
    QLinearGradient guide(centre + across * 17.5, centre - across * 17.5);
    guide.setColorAt(0.0, QColor(0, 30, 70, 90));
    guide.setColorAt(0.5, QColor(255, 255, 255, 60));
    guide.setColorAt(1.0, QColor(0, 30, 70, 90));
    p.fillRect(image.rect(), guide);
    p.setPen(QPen(QColor(255, 255, 255, 120), 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawPath(arm.translated(0.5, 0.7));
    // A dark edge inside the outline keeps the shape crisp on the dark dial.
    p.setPen(QPen(QColor(6, 50, 96, 230), 2.0));
    // With the clip still set, just the inner half of the 2 pixel line remains, so the arm doesn't
    // grow.
    p.drawPath(arm);
    p.restore();
    p.setPen(QPen(QColor(250, 254, 255), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(ArmChevron(out));
    return image;
}

// The same drawing for the lamps; place, corner radius and colours come from the table in
// Layers(). The layer has the size of the panel, so that it can be laid over it without an offset.
QImage LampLayer(const QRect& glass, double radius, const Lamp& lamp) {
    QImage image = NewLayer(kPanelW, kPanelH);
    QPainter p(&image);
    Prepare(p);
    LitGlass(p, image.size(), QRectF(glass), radius, lamp);
    return image;
}

QImage GaugeLayer() {
    QImage image = NewLayer(kPanelW, kPanelH);
    QPainter p(&image);
    Prepare(p);
    GaugeScale(p, QRectF(kGauge));
    return image;
}

// The scale of GaugeLayer moved to the origin. The shift is a whole number of pixels, so the ticks
// are rounded the same way and both gauges look alike.
QImage BareGauge() {
    QImage image = NewLayer(kGauge.width(), kGauge.height());
    QPainter p(&image);
    Prepare(p);
    GaugeScale(p, QRectF(0, 0, kGauge.width(), kGauge.height()));
    return image;
}

QImage CursorLayer() {
    QImage image = NewLayer(kCursor, kCursor);
    QPainter p(&image);
    Prepare(p);
    const QRectF r(0, 0, kCursor, kCursor);
    // The light is off centre, at the upper left, which makes the flat disc look domed.
    QRadialGradient metal(QPointF(6.5, 5.5), 14.0);
    metal.setColorAt(0.0, QColor(255, 255, 255));
    metal.setColorAt(0.45, QColor(214, 222, 230));
    metal.setColorAt(1.0, QColor(120, 132, 144));
    p.setPen(Qt::NoPen);
    p.setBrush(metal);
    // Filled without a pen, so the disc ends exactly at the 19 x 19 box. The outline follows half
    // a pixel further in and so stays inside it.
    p.drawEllipse(r);
    p.setPen(QPen(QColor(20, 24, 30, 230), 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
    // The indicator: a lit dot in the middle.
    QRadialGradient dot(QPointF(8.6, 8.4), 4.6);
    dot.setColorAt(0.0, kAccentLight);
    dot.setColorAt(0.6, kAccent);
    dot.setColorAt(1.0, kAccentDeep);
    p.setPen(QPen(QColor(10, 40, 80, 200), 0.8));
    p.setBrush(dot);
    // 9.5 is the middle of the 19 pixel cursor, and the point that travels along the ticks of the
    // gauge.
    p.drawEllipse(QPointF(9.5, 9.5), 3.6, 3.6);
    return image;
}

QImage CloseLayer() {
    QImage image = NewLayer(kPanelW, kPanelH);
    QPainter p(&image);
    Prepare(p);
    const QRectF r(kBtnClose);
    Key(p, image.size(), r, 6.0, QColor(92, 100, 109), QColor(52, 58, 64));
    const QPointF c = r.center();
    QPainterPath cross;
    cross.moveTo(c + QPointF(-4.6, -4.6));
    cross.lineTo(c + QPointF(4.6, 4.6));
    // A second moveTo starts a new line, so the two strokes cross without being joined at their
    // ends.
    cross.moveTo(c + QPointF(4.6, -4.6));
    cross.lineTo(c + QPointF(-4.6, 4.6));
    GlyphStroke(p, cross, 2.3, QColor(238, 242, 246));
    return image;
}

QImage ParamLayer() {
    QImage image = NewLayer(kPanelW, kPanelH);
    QPainter p(&image);
    Prepare(p);
    const QRectF r(kBtnParam);
    Key(p, image.size(), r, 6.0, QColor(92, 100, 109), QColor(52, 58, 64));
    // A lower-case "p": stem with descender and a round bowl.
    const QPointF c = r.center() + QPointF(0.4, -1.2);
    QPainterPath glyph;
    glyph.moveTo(c + QPointF(-4.2, -4.6));
    glyph.lineTo(c + QPointF(-4.2, 8.2));
    // The bowl runs from -4.0 to 4.8, so its left side merges with the stem at -4.2 when both are
    // stroked 2.1 wide.
    glyph.addEllipse(c + QPointF(0.4, 0.0), 4.4, 4.6);
    GlyphStroke(p, glyph, 2.1, QColor(238, 242, 246));
    return image;
}

// The height is a parameter because the grip exists on the panel (120) and on the extension (360).
// `box` has to be given in the pixels of that layer.
QImage GripperLayer(int height, const QRect& box) {
    QImage image = NewLayer(kPanelW, height);
    QPainter p(&image);
    Prepare(p);
    Gripper(p, box);
    return image;
}

// A dark well filling `box` (the place of the list or of the count).
QImage WellLayer(const QRect& box, double radius) {
    // Unlike Recess it has no bevel outside `box`, because the opaque pixels must end exactly
    // there.
    QImage image = NewLayer(kPanelW, kExtH);
    QPainter p(&image);
    Prepare(p);
    const QRectF r(box);
    QLinearGradient floor(r.topLeft(), r.bottomLeft());
    floor.setColorAt(0.0, QColor(10, 12, 14));
    floor.setColorAt(1.0, QColor(16, 19, 22));
    p.fillPath(RoundedRect(r, radius), floor);
    // The shade and the thin inner line are clipped to the rounded shape, so they change its
    // colour but not its extent.
    p.save();
    p.setClipPath(RoundedRect(r, radius));
    QLinearGradient shade(r.topLeft(), r.topLeft() + QPointF(0, 7));
    shade.setColorAt(0.0, QColor(0, 0, 0, 130));
    shade.setColorAt(1.0, QColor(0, 0, 0, 0));
    p.fillRect(r, shade);
    p.setPen(QPen(QColor(255, 255, 255, 20), 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawPath(RoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5));
    p.restore();
    return image;
}

// The preview frame: a dark screen in a thin frame (the picture is drawn 3 pixels in).
QImage PreviewLayer() {
    QImage image = NewLayer(kPanelW, kExtH);
    QPainter p(&image);
    Prepare(p);
    const QRectF r(kTwPreview);
    const QPainterPath frame = RoundedRect(r, 3.0);
    QLinearGradient metal(r.topLeft(), r.bottomLeft());
    metal.setColorAt(0.0, QColor(24, 27, 31));
    metal.setColorAt(1.0, QColor(70, 77, 85));
    p.fillPath(frame, metal);
    // Leaves 2 pixels of the metal visible as the frame. The screen is painted over the metal, so
    // the layer is opaque right across its box.
    const QRectF screen = r.adjusted(2, 2, -2, -2);
    QRadialGradient glass(screen.center(), screen.height() * 0.75);
    glass.setColorAt(0.0, QColor(22, 27, 33));
    glass.setColorAt(1.0, QColor(6, 8, 10));
    p.fillRect(screen, glass);
    // A faint tooth in the middle of the empty screen; a picture covers it.
    const QPointF c = screen.center();
    QPainterPath tooth;
    // The outline is given as offsets from the screen's centre, mirrored left to right, and ends
    // where it starts. It therefore moves with the preview box but doesn't scale with it.
    tooth.moveTo(c + QPointF(-22, -20));
    tooth.cubicTo(c + QPointF(-30, -34), c + QPointF(-12, -40), c + QPointF(0, -32));
    tooth.cubicTo(c + QPointF(12, -40), c + QPointF(30, -34), c + QPointF(22, -20));
    tooth.cubicTo(c + QPointF(18, -6), c + QPointF(20, 10), c + QPointF(14, 30));
    tooth.cubicTo(c + QPointF(10, 40), c + QPointF(5, 36), c + QPointF(4, 22));
    tooth.cubicTo(c + QPointF(3, 12), c + QPointF(-3, 12), c + QPointF(-4, 22));
    tooth.cubicTo(c + QPointF(-5, 36), c + QPointF(-10, 40), c + QPointF(-14, 30));
    tooth.cubicTo(c + QPointF(-20, 10), c + QPointF(-18, -6), c + QPointF(-22, -20));
    tooth.closeSubpath();
    p.setPen(QPen(QColor(150, 170, 190, 46), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(150, 170, 190, 12));
    p.drawPath(tooth);
    p.setPen(QPen(QColor(255, 255, 255, 34), 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawRect(screen.adjusted(0.5, 0.5, -0.5, -0.5));
    return image;
}

QImage OkLayer() {
    QImage image = NewLayer(kPanelW, kExtH);
    QPainter p(&image);
    Prepare(p);
    const QRectF r(kTwOk);
    // The blue key sets the layer's box. The lettering lies inside it and so has no effect on the
    // check.
    Key(p, image.size(), r, 5.0, QColor(70, 176, 242), QColor(22, 110, 184));
    QFont font = LabelFont(12.0);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    p.setFont(font);
    p.setPen(QColor(0, 40, 80, 160));
    p.drawText(r.translated(0, 1), Qt::AlignCenter, QStringLiteral("OK"));
    p.setPen(QColor(255, 255, 255));
    p.drawText(r, Qt::AlignCenter, QStringLiteral("OK"));
    return image;
}

// ---------------------------------------------------------------------------
// Checking and saving

// The bounding box of the pixels with alpha >= 128.
QRect OpaqueBox(const QImage& image) {
    // Starts as a null rectangle, and uniting that with a pixel gives the pixel. An image without
    // opaque pixels returns it unchanged, which doesn't match a box in the table. Just the outer
    // extent is found, so gaps such as those between the dots of the grip make no difference.
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        // Reads pixels as 32 bit values with the alpha on top, so the image has to be in one of
        // the ARGB32 formats.
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(row[x]) >= 128) box |= QRect(x, y, 1, 1);
    }
    return box;
}

// One entry per picture to be made. The name is the PNG's file name and also the key by which
// Compose finds the image, so a renamed entry has to be renamed there as well. `draw` runs when
// main calls it; building the table paints nothing.
struct Layer {
    const char* name;
    QSize size;
    QRect box; // the opaque pixels' bounding box
    std::function<QImage()> draw;
};

std::vector<Layer> Layers() {
    const QRect panel(0, 0, kPanelW, kPanelH);
    const QRect extension(0, 0, kPanelW, kExtH);
    const QSize panelSize(kPanelW, kPanelH);
    const QSize extSize(kPanelW, kExtH);
    // To add a layer, give the box its drawing function is meant to fill, in the layer's own
    // pixels. The order is that of saving, and of the samples on the contact sheet.
    return {
        {"KAVROII_CONTROL", panelSize, panel, [] { return Panel(kClinical, false); }},
        {"KAVROII_CONTROL_VET", panelSize, panel, [] { return Panel(kVeterinary, true); }},
        {"KAVROII_SENSOR_UP", panelSize, kArmUp, [] { return ArmLayer(kOutUp); }},
        // The cross is seen mirrored: orientation 1 ("left") lies right of the centre.
        {"KAVROII_SENSOR_LEFT", panelSize, kArmRightOfCentre, [] { return ArmLayer(kOutRight); }},
        {"KAVROII_SENSOR_DOWN", panelSize, kArmDown, [] { return ArmLayer(kOutDown); }},
        {"KAVROII_SENSOR_RIGHT", panelSize, kArmLeftOfCentre, [] { return ArmLayer(kOutLeft); }},
        {"KAVROII_LED_GREEN", panelSize, kLedGreen, [] { return LampLayer(kLedGreen, 9.0, kGreen); }},
        {"KAVROII_LED_GREEN_VET", panelSize, kLedGreenVet,
         [] { return LampLayer(kLedGreenVet, 11.0, kGreen); }},
        {"KAVROII_LED_YELLOW", panelSize, kLedYellow, [] { return LampLayer(kLedYellow, 10.0, kYellow); }},
        {"KAVROII_LED_BLUE", panelSize, kLedInner, [] { return LampLayer(kLedInner, 8.0, kBlue); }},
        {"KAVROII_LED_RED", panelSize, kLedInner, [] { return LampLayer(kLedInner, 8.0, kRed); }},
        {"KAVROII_JAUGE", panelSize, kGauge, [] { return GaugeLayer(); }},
        {"KAVROII_JAUGE_SEULE", kGauge.size(), QRect(QPoint(0, 0), kGauge.size()),
         [] { return BareGauge(); }},
        {"KAVROII_CURSEUR", QSize(kCursor, kCursor), QRect(0, 0, kCursor, kCursor),
         [] { return CursorLayer(); }},
        {"KAVROII_BTN_CLOSE", panelSize, kBtnClose, [] { return CloseLayer(); }},
        {"KAVROII_BTN_PARAM", panelSize, kBtnParam, [] { return ParamLayer(); }},
        {"KAVROII_CONTROL_GRIPPER", panelSize, kGripper, [] { return GripperLayer(kPanelH, kGripper); }},
        {"KAVROII_TWCONTROL", extSize, extension, [] { return Extension(kClinical); }},
        {"KAVROII_TWCONTROL_VET", extSize, extension, [] { return Extension(kVeterinary); }},
        {"KAVROII_TWLISTE", extSize, kTwList, [] { return WellLayer(kTwList, 3.0); }},
        {"KAVROII_TWPREVIEW", extSize, kTwPreview, [] { return PreviewLayer(); }},
        {"KAVROII_TWCOUNT", extSize, kTwCount, [] { return WellLayer(kTwCount, 4.0); }},
        {"KAVROII_TWOK", extSize, kTwOk, [] { return OkLayer(); }},
        {"KAVROII_TWGRIPPER", extSize, kTwGripper, [] { return GripperLayer(kExtH, kTwGripper); }},
    };
}

// ---------------------------------------------------------------------------
// Contact sheet: the window composed from the layers as it paints itself.

struct WindowState {
    // ContactSheet fills this struct by position, so the order of the fields matters and a new one
    // belongs at the end. Values left out take the defaults given here.
    QString caption;
    bool veterinary = false;
    bool green = false, yellow = false, blue = false, red = false;
    int way = 0;    // 0 up, 1 left, 2 down, 3 right, 255 none
    int level = 0;  // exposure level on a scale of 8200
    int doseTo = 0; // end of the dose bar on the same scale, 0 for none
    bool demo = false;
    bool multi = false;
};

int MulDiv(int a, int b, int c) {
    // Multiplies in double, so the product can't overflow an int, and rounds to the nearest whole
    // number: 187 x 4510 / 8200 = 102.85 gives 103. c must not be zero.
    return static_cast<int>(std::lround(static_cast<double>(a) * b / c));
}

QImage Compose(const std::map<QString, QImage>& layers, const WindowState& s) {
    // `at` throws if a name isn't in the map. main keeps to this by composing only after the whole
    // table has passed.
    auto layer = [&](const char* name) -> const QImage& { return layers.at(QString::fromLatin1(name)); };
    const int height = s.multi ? kPanelH + kExtH : kPanelH;
    QImage canvas(kPanelW, height, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::black);
    QPainter p(&canvas);
    Prepare(p);
    const QRect panel(0, 0, kPanelW, kPanelH);
    p.drawImage(panel, layer(s.veterinary ? "KAVROII_CONTROL_VET" : "KAVROII_CONTROL"));
    // With the extension open its own grip is drawn at the bottom, and the panel shows neither its
    // grip nor its close key.
    if (s.multi) {
        const QRect ext(0, kPanelH, kPanelW, kExtH);
        p.drawImage(ext, layer(s.veterinary ? "KAVROII_TWCONTROL_VET" : "KAVROII_TWCONTROL"));
        p.drawImage(ext, layer("KAVROII_TWGRIPPER"));
    } else {
        p.drawImage(panel, layer("KAVROII_BTN_CLOSE"));
        p.drawImage(panel, layer("KAVROII_CONTROL_GRIPPER"));
    }
    p.drawImage(panel, layer("KAVROII_BTN_PARAM"));
    // In the order of `way`, so the number is the index.
    const char* arms[] = {"KAVROII_SENSOR_UP", "KAVROII_SENSOR_LEFT", "KAVROII_SENSOR_DOWN",
                          "KAVROII_SENSOR_RIGHT"};
    // 255 lights no arm. Other values outside 0 to 3 fall back to the arm pointing up, which also
    // keeps the index within the array.
    if (s.way != 255) p.drawImage(panel, layer(arms[s.way >= 0 && s.way <= 3 ? s.way : 0]));
    // The lamps aren't exclusive. Yellow, blue and red share one place, so if several are set the
    // later one lies on top.
    if (s.green) p.drawImage(panel, layer(s.veterinary ? "KAVROII_LED_GREEN_VET" : "KAVROII_LED_GREEN"));
    if (s.yellow) p.drawImage(panel, layer("KAVROII_LED_YELLOW"));
    if (s.blue) p.drawImage(panel, layer("KAVROII_LED_BLUE"));
    if (s.red) p.drawImage(panel, layer("KAVROII_LED_RED"));
    // A level of zero or less leaves the gauge dark, and the dose bar is skipped with it.
    if (s.level > 0) {
        const int scale = 8200;
        p.drawImage(panel, layer("KAVROII_JAUGE"));
        const QRect track = kGauge.adjusted(2, 0, -2, 0);
        // Gives the cursor's left edge, so its own width is taken off the track. At level 2460
        // that is 183 + 56 = 239. Levels above the scale are cut to 8200, which gives 183 + 187 =
        // 370, and the cursor ends at 389, still inside the track.
        const int x = track.left() + MulDiv(track.width() - kCursor, std::min(s.level, scale), scale);
        if (s.doseTo > 0) {
            // The bar's length from the cursor's left edge to the dose, measured over the full
            // track of 206 pixels. For 5084 it is 183 + 128 - 239 = 72. A dose that ends at or
            // before the cursor's edge gives zero or less, and no bar.
            const int w = track.left() + MulDiv(track.width(), std::min(s.doseTo, scale), scale) - x;
            if (w > 0)
                p.fillRect(QRect(x + kCursor / 2, track.top(), std::max(w, kCursor), track.height()),
                           QColor(0x96, 0xFF, 0x96));
        }
        // Drawn after the bar, which begins under the middle of the cursor, so the cursor hides
        // its start.
        p.drawImage(QRect(x, track.top(), kCursor, kCursor), layer("KAVROII_CURSEUR"));
    }
    if (s.multi) {
        const QRect ext(0, kPanelH, kPanelW, kExtH);
        p.drawImage(ext, layer("KAVROII_TWPREVIEW"));
        p.drawImage(ext, layer("KAVROII_TWOK"));
        // Stand-ins for the list box and the preview picture the window adds.
        const QRect list = kTwList.translated(0, kPanelH);
        // Covers the well of the extension completely. The list's box is moved down by the panel's
        // height, since the canvas holds both parts.
        p.fillRect(list, QColor(22, 24, 27));
        for (int i = 0; i < 3; ++i) {
            const QRect item(list.left(), list.top() + i * list.height() / 3, list.width() - 14,
                             list.height() / 3);
            // A list of 309 pixels gives three items of 103. They stop 14 pixels short of the
            // right edge, where the strip for the scroll bar is drawn below.
            p.fillRect(item.adjusted(1, 1, -1, -1), Qt::black);
            if (i == 2) {
                p.setPen(Qt::white);
                // A 1 pixel frame drawn from a QRect covers one pixel more than its width and
                // height, so 4 is taken off at the right and bottom against 3 at the left and top.
                p.drawRect(item.adjusted(3, 3, -4, -4));
            }
            QLinearGradient xray(item.topLeft(), item.bottomRight());
            xray.setColorAt(0.0, QColor(60, 60, 60));
            xray.setColorAt(0.5, QColor(170, 170, 170));
            xray.setColorAt(1.0, QColor(40, 40, 40));
            p.fillRect(item.adjusted(18, 8, -18, -8), xray);
        }
        // QRect's right() is the last column inside, here 139, so right() - 13 starts a strip of
        // exactly 14 pixels, 126 to 139.
        p.fillRect(QRect(list.right() - 13, list.top(), 14, list.height()), QColor(60, 64, 70));
        const QRect count = kTwCount.translated(0, kPanelH);
        QFont font = LabelFont(count.height());
        p.setFont(font);
        p.setPen(Qt::white);
        // Twice as wide as the count's box and centred on it, so that a wider number would not be
        // cut off at the box.
        p.drawText(QRect(count.left() - count.width() / 2, count.top(), 2 * count.width(), count.height()),
                   Qt::AlignCenter, QStringLiteral("3"));
    }
    // Comes last, so the half-transparent text lies over the lamps and the gauge. It covers the
    // panel's area alone, not the extension.
    if (s.demo) {
        p.setFont(LabelFont(kPanelH / 2));
        p.setPen(QColor(255, 255, 255, 0x80));
        p.drawText(panel, Qt::AlignCenter, QStringLiteral("Demo Mode"));
    }
    return canvas;
}

void Checkerboard(QPainter& p, const QRect& r) {
    // Squares of 8 pixels, alternating by column plus row. The intersection trims the last ones:
    // in a cell of 222 x 60 they are 6 wide and 4 high.
    for (int y = r.top(); y < r.bottom(); y += 8)
        for (int x = r.left(); x < r.right(); x += 8)
            p.fillRect(QRect(x, y, 8, 8).intersected(r), ((x - r.left()) / 8 + (y - r.top()) / 8) % 2
                                                             ? QColor(200, 200, 200)
                                                             : QColor(235, 235, 235));
}

bool ContactSheet(const std::map<QString, QImage>& layers, const std::vector<Layer>& entries,
                  const QString& file) {
    // The order matters below: the second entry, the armed one, is used again for the enlarged
    // view.
    std::vector<WindowState> states = {
        {QStringLiteral("Idle: no sensor (red), orientation up"), false, false, false, false, true, 0},
        {QStringLiteral("Sensor ready, armed (green + yellow), orientation 1 (arm right of the centre)"),
         false, true, true, false, false, 1},
        {QStringLiteral("Reading (green + blue), orientation down, gauge at 55 %"), false, true, false, true,
         false, 2, 4510},
        {QStringLiteral("Inside sensor: gauge at 30 % with the dose bar to 62 %, orientation 3 (arm left of "
                        "the centre)"),
         false, true, false, false, false, 3, 2460, 5084},
        {QStringLiteral("All lamps off, no orientation chosen"), false, false, false, false, false, 255},
        {QStringLiteral("Veterinary panel: green + red, gauge full"), true, true, false, false, true, 0,
         9000},
        {QStringLiteral("Demo mode, armed"), false, true, true, false, false, 0, 0, 0, true},
    };
    const int margin = 24;
    const int captionH = 20;
    const int left = margin;
    const int column2 = left + kPanelW + 40;
    // Right column: the multi-image window and each layer on a checkerboard with its box.
    const int sheetW = column2 + kPanelW + margin + 40 + 2 * kPanelW / 2 + margin;
    // 20 + 120 + 18 = 158 pixels per state. Seven states take 1106, and the 260 added to the
    // height below hold the enlarged view, which needs 20 + 180.
    const int rowH = captionH + kPanelH + 18;
    const int sheetH = std::max<int>(margin + static_cast<int>(states.size()) * rowH + 260,
                                     margin + captionH + kPanelH + kExtH + 40 + 160);
    QImage sheet(sheetW, sheetH, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(214, 218, 223));
    QPainter p(&sheet);
    Prepare(p);
    p.setFont(LabelFont(12, false));
    int y = margin;
    for (const WindowState& state : states) {
        p.setPen(QColor(30, 34, 40));
        p.drawText(QPoint(left, y + 14), state.caption);
        const QImage window = Compose(layers, state);
        p.drawImage(left, y + captionH, window);
        // Beside it at the window's smallest size (222 x 60), smoothly scaled.
        p.drawImage(QRect(column2, y + captionH + 30, kPanelW / 2, kPanelH / 2), window);
        y += rowH;
    }
    // Larger, as on a high-density screen (1.5 x), the armed state.
    p.setPen(QColor(30, 34, 40));
    p.drawText(QPoint(left, y + 14), QStringLiteral("Armed, 1.5 x"));
    WindowState armed = states[1];
    // Drawn into a rectangle of 666 x 180. Prepare has switched on smooth scaling, without which
    // the enlarged window would look blocky.
    p.drawImage(QRect(left, y + captionH, kPanelW * 3 / 2, kPanelH * 3 / 2), Compose(layers, armed));

    // Multi-image window (panel + extension), at half size.
    const int column3 = column2 + kPanelW / 2 + 40;
    WindowState multi{QStringLiteral("Multi-image"), false, true, true, false, false, 0, 3200};
    // Set by name, because listing it by position would also mean spelling out the dose and demo
    // fields before it.
    multi.multi = true;
    p.drawText(QPoint(column3, margin + 14), QStringLiteral("Multi-image mode (full size)"));
    p.drawImage(column3, margin + captionH, Compose(layers, multi));
    // Each transparent layer over a checkerboard, its box outlined.
    int ly = margin + captionH + kPanelH + kExtH + 30;
    // The samples start in the third column, x = 770, below the multi-image window.
    int lx = column3;
    p.setFont(LabelFont(10, false));
    for (const Layer& entry : entries) {
        // Takes just the layers drawn over the panel. The opaque panels would hide the
        // checkerboard, and layers of another size wouldn't fit the half-size cell.
        if (entry.size != QSize(kPanelW, kPanelH) || entry.box == QRect(0, 0, kPanelW, kPanelH)) continue;
        const QImage& image = layers.at(QString::fromLatin1(entry.name));
        const QRect cell(lx, ly, kPanelW / 2, kPanelH / 2);
        Checkerboard(p, cell);
        p.drawImage(cell, image);
        p.setPen(QColor(200, 0, 160));
        // The box is halved like the image. Floating point keeps the halves, so an odd position
        // such as 41 lands at 20.5 and not beside the element.
        p.drawRect(QRectF(cell.left() + entry.box.left() / 2.0, cell.top() + entry.box.top() / 2.0,
                          entry.box.width() / 2.0, entry.box.height() / 2.0));
        p.setPen(QColor(30, 34, 40));
        p.drawText(QPoint(cell.left(), cell.bottom() + 12), QString::fromLatin1(entry.name));
        lx += kPanelW / 2 + 14;
        // Goes to the next row when another cell would pass the right edge. Cells start at 770,
        // 1006 and 1242; the third ends at 1464 within the 1484 pixels, so a row holds three.
        if (lx + kPanelW / 2 > sheetW) {
            lx = column3;
            ly += kPanelH / 2 + 20;
        }
    }
    // The painter is ended before the sheet is written, so that it is finished with the image.
    p.end();
    return sheet.save(file, "PNG");
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s <output folder> [<contact sheet.png>]\n", argv[0]);
        return 2;
    }
    // Has to exist before the layers with lettering are drawn, as Qt's fonts depend on it.
    QGuiApplication app(argc, argv);
    // The folder must exist already, since saving an image doesn't create it.
    const QString folder = QString::fromLocal8Bit(argv[1]) + QLatin1Char('/');
    const std::vector<Layer> entries = Layers();
    std::map<QString, QImage> drawn;
    bool ok = true;
    for (const Layer& entry : entries) {
        // Back to plain alpha for the PNG. The conversion leaves the alpha values alone, so the
        // box measured below is that of the drawing.
        const QImage image = entry.draw().convertToFormat(QImage::Format_ARGB32);
        const QRect box = OpaqueBox(image);
        // A layer that fails is neither saved nor kept, but the loop goes on, so one run reports
        // each layer that is wrong.
        if (image.size() != entry.size || box != entry.box) {
            // Prints corners with the right and bottom edge exclusive: the gauge at 181, 73 with
            // 210 x 19 appears as 181,73 - 391,92.
            std::fprintf(stderr, "%s: %dx%d with opaque box %d,%d - %d,%d; wanted %dx%d with %d,%d - %d,%d\n",
                         entry.name, image.width(), image.height(), box.left(), box.top(),
                         box.left() + box.width(), box.top() + box.height(), entry.size.width(),
                         entry.size.height(), entry.box.left(), entry.box.top(),
                         entry.box.left() + entry.box.width(), entry.box.top() + entry.box.height());
            ok = false;
            continue;
        }
        const QString file = folder + QString::fromLatin1(entry.name) + QStringLiteral(".png");
        if (!image.save(file, "PNG")) {
            std::fprintf(stderr, "%s: cannot write %s\n", entry.name, qPrintable(file));
            ok = false;
        }
        // Also reached when saving has failed. That does no harm to the contact sheet, which is
        // skipped once ok is false.
        drawn.emplace(QString::fromLatin1(entry.name), image);
    }
    // The order of the conditions matters: the sheet is composed only if the layers are complete
    // and a second argument was given.
    if (ok && argc == 3 && !ContactSheet(drawn, entries, QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "cannot write the contact sheet %s\n", argv[2]);
        ok = false;
    }
    // 0 if everything was drawn, checked and written, 1 if something failed, and 2 above for a
    // wrong number of arguments.
    return ok ? 0 : 1;
}
