/*
 * Draws a sensor's live state from one status text. The text is parsed into seven numbers, a view
 * is chosen from them and from the technical flag, and the helpers then draw flag cells, bars and
 * gauges into whatever rectangle they are handed. The widget keeps only the text and the flag,
 * both setters just schedule a repaint, and each paint parses the text afresh, so no parsed values
 * can go stale. Painting, view choice and parsing are free functions, which lets them run without
 * a widget.
 */
#include "ui/dialogs/status_panel.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace orvane {
namespace {

// Index 0 labels bit 7 and index 7 labels bit 0, because DrawFullView shifts by 7 - i; a stateB of
// 0x41 darkens OK and Acq.
constexpr const char* kStateLabels[8] = {" Init", " OK", " Error", " Off", " On", " Armed", " Data", " Acq"};
constexpr const char* kGaugeLabels[4] = {"CPLD", "USB", "Sensor", "CPU"};
constexpr int kUsb = 1;

void Frame(QPainter& painter, const QRect& rect) {
    painter.setPen(Qt::black);
    painter.setBrush(Qt::NoBrush);
    // With a one-pixel pen drawRect reaches one pixel past the rectangle's width and height, so
    // the outline is pulled in to stay inside the cell.
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
}

// Text inside `rect`, cut at its edges.
void DrawClippedText(QPainter& painter, const QRect& rect, int flags, const QString& text,
                     const QColor& colour) {
    painter.save();
    painter.setClipRect(rect);
    painter.setPen(colour);
    painter.drawText(rect, flags, text);
    painter.restore();
}

// A cell standing for one bit: dark with a white label when set, framed in black.
void DrawBitCell(QPainter& painter, const QRect& cell, bool set, const QString& label) {
    if (set) painter.fillRect(cell, kCellSet);
    Frame(painter, cell);
    if (!label.isEmpty())
        DrawClippedText(painter, cell.adjusted(1, 1, -1, -1), Qt::AlignCenter, label,
                        set ? Qt::white : Qt::black);
}

// A horizontal bar: white, filled from the left over `fill` pixels in `colour`, framed.
void DrawBar(QPainter& painter, const QRect& bar, int fill, const QColor& colour) {
    painter.fillRect(bar, Qt::white);
    fill = std::clamp(fill, 0, bar.width());
    if (fill > 0) painter.fillRect(QRect(bar.left(), bar.top(), fill, bar.height()), colour);
    Frame(painter, bar);
}

// One voltage gauge in `area`: its name and value on the first line, below them the bar
// whose full width stands for 1.5 x the nominal value, with a mark at the nominal value.
void DrawGauge(QPainter& painter, const QRect& area, int index, int millivolts) {
    const QFontMetrics metrics(painter.font());
    const int pad = 3;
    const QRect line(area.left() + pad, area.top() + 1, area.width() - 2 * pad, metrics.height());
    const QString value = QString::asprintf(" %1.1f V", millivolts / 1000.0);
    DrawClippedText(painter, line, Qt::AlignLeft | Qt::AlignVCenter, QString::fromLatin1(kGaugeLabels[index]),
                    Qt::black);
    DrawClippedText(painter, line, Qt::AlignRight | Qt::AlignVCenter, value, Qt::black);

    const int top = line.bottom() + 3;
    const int bottom = std::max(top + 3, area.bottom() - pad);
    const QRect bar(line.left(), top, line.width(), bottom - top + 1);
    const int nominal = kNominalMillivolts[static_cast<std::size_t>(index)];
    // The product is formed in 64 bits and a negative reading counts as 0. For USB and a bar 150
    // pixels wide, 5000 mV gives 5000 * 150 * 2 / 15000 = 100 pixels, exactly where the mark
    // stands; from 7500 mV on the bar is full.
    const std::int64_t fill =
        static_cast<std::int64_t>(std::max(millivolts, 0)) * bar.width() * 2 / (3 * nominal);
    DrawBar(painter, bar, static_cast<int>(std::min<std::int64_t>(fill, bar.width())),
            GaugeColour(index, millivolts));

    const int mark = bar.left() + bar.width() * 2 / 3;
    painter.setPen(QPen(Qt::black, 2));
    painter.drawLine(mark, bar.top() - 2, mark, bar.bottom() + 2);
}

void DrawFullView(QPainter& painter, const QRect& r, const StatusPanelValues& v) {
    const int cell = r.width() / 8;
    const int quarter = r.height() / 4;
    const int half = r.height() / 2;

    // State flags B, bit 7 first.
    for (int i = 0; i < 8; ++i) {
        const QRect box(r.left() + i * cell, r.top(), cell, quarter);
        DrawBitCell(painter, box, (v.stateB >> (7 - i)) & 1u, QString::fromLatin1(kStateLabels[i]));
    }

    // Photodiode level C and the eight flag cells of A.
    const QRect row(r.left(), r.top() + quarter, r.width(), half - quarter);
    const QRect label(row.left(), row.top(), 2 * cell, row.height());
    DrawClippedText(painter, label.adjusted(4, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter,
                    QStringLiteral("Photodiode"), Qt::black);
    const QRect bar = QRect(row.left() + 2 * cell, row.top(), 3 * cell, row.height()).adjusted(2, 3, -4, -3);
    const int level = static_cast<int>(std::min(v.photodiode, 255u));
    DrawBar(painter, bar, bar.width() * level / 255, kGaugeGood);
    DrawClippedText(painter, bar, Qt::AlignCenter, QString::number(v.photodiode), Qt::black);

    const QRect flags(row.left() + 5 * cell, row.top(), r.width() - 5 * cell, row.height());
    // The leftover pixels go one each to the first cells, so the row ends flush with the panel:
    // 300 pixels give four cells of 38 and four of 37.
    const int base = flags.width() / 8;
    const int extra = flags.width() % 8;
    int x = flags.left();
    for (int i = 0; i < 8; ++i) {
        const int width = base + (i < extra ? 1 : 0);
        DrawBitCell(painter, QRect(x, flags.top(), width, flags.height()), (v.flagsA >> (7 - i)) & 1u, {});
        x += width;
    }

    // The four voltages.
    const int gaugeWidth = r.width() / 4;
    for (int i = 0; i < 4; ++i) {
        const QRect area(r.left() + i * gaugeWidth, r.top() + half, gaugeWidth, r.height() - half);
        DrawGauge(painter, area, i, v.millivolts[static_cast<std::size_t>(i)]);
    }
}

} // namespace

std::optional<StatusPanelValues> ParseStatusPanelText(const std::string& text) {
    unsigned a = 0, b = 0, c = 0;
    int v0 = 0, v1 = 0, v2 = 0, v3 = 0;
    // In a scanf format a newline matches any run of white space, even none, so the leading blank
    // lines are optional. The count is below 7, or EOF, when a number is missing, and then nothing
    // of the partial result is used.
    const int read =
        std::sscanf(text.c_str(), "\n\n\n\n\n%X-%X-%X\n%d-%d-%d-%d", &a, &b, &c, &v0, &v1, &v2, &v3);
    if (read < 7) return std::nullopt;
    return StatusPanelValues{a, b, c, {v0, v1, v2, v3}};
}

StatusView ChooseStatusView(const std::string& text, bool technicalView) {
    const auto values = ParseStatusPanelText(text);
    if (!values) return StatusView::Background;
    const int usb = values->millivolts[kUsb];
    // 4000 and 6000 themselves still give the reduced view; beyond the same two limits GaugeColour
    // stops calling the USB gauge good.
    return technicalView || usb < 4000 || usb > 6000 ? StatusView::Full : StatusView::Reduced;
}

// At most seven steps are needed: a width of 803 loses a pixel on the right, one on the left and
// one on the right. A rectangle narrower than 8 pixels shrinks to width 0, which also ends the
// loop.
QRect NarrowToMultipleOf8(QRect rect) {
    bool right = true;
    while (rect.width() > 0 && rect.width() % 8 != 0) {
        if (right) {
            rect.setRight(rect.right() - 1);
        } else {
            rect.setLeft(rect.left() + 1);
        }
        right = !right;
    }
    return rect;
}

// Compares millivolts * 100 with percent * nominal in 64-bit integers, which avoids rounding. For
// CPLD the limits are 2970 and 3630 mV, and both of these still count as good.
QColor GaugeColour(int index, int millivolts) {
    const std::int64_t nominal = kNominalMillivolts[static_cast<std::size_t>(index)];
    const std::int64_t low = index == kUsb ? 80 : 90;
    const std::int64_t high = index == kUsb ? 120 : 110;
    const std::int64_t percent100 = static_cast<std::int64_t>(millivolts) * 100;
    if (percent100 < low * nominal) return kGaugeLow;
    if (percent100 > high * nominal) return kGaugeHigh;
    return kGaugeGood;
}

void PaintStatusPanel(QPainter& painter, const QRect& client, const std::string& text, bool technicalView,
                      const QFont& font) {
    // The background comes first and unconditionally, since the widget promises Qt to paint every
    // pixel and the early return below draws nothing else.
    painter.fillRect(client, kPanelBackground);
    const auto values = ParseStatusPanelText(text);
    if (!values) return;
    painter.save();
    painter.setFont(font);
    const QRect r = NarrowToMultipleOf8(client);
    if (ChooseStatusView(text, technicalView) == StatusView::Full) {
        DrawFullView(painter, r, *values);
    } else {
        DrawGauge(painter, r.adjusted(8, 8, -8, -8), kUsb, values->millivolts[kUsb]);
    }
    painter.restore();
}

StatusPanel::StatusPanel(QWidget* parent) : QWidget(parent) {
    // Every pixel is painted, so nothing needs erasing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void StatusPanel::SetText(const std::string& text) {
    text_ = text;
    update();
}

void StatusPanel::SetTechnicalView(bool on) {
    technicalView_ = on;
    update();
}

QSize StatusPanel::sizeHint() const {
    const QFontMetrics metrics(font());
    // Mirrors the grid of DrawFullView: eight cells across and four quarter rows down, each with
    // room for text and a margin.
    return {8 * (metrics.horizontalAdvance(QStringLiteral(" Armed")) + 14), 4 * (metrics.height() + 10)};
}

QSize StatusPanel::minimumSizeHint() const {
    return sizeHint();
}

void StatusPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintStatusPanel(painter, rect(), text_, technicalView_, font());
}

void StatusPanel::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        emit doubleClicked();
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

} // namespace orvane
