/*
 * Draws the visible stretch of a trace over a labelled grid. The setters only store the view and
 * request a repaint; paintEvent asks the trace for the level axis and the first visible sample,
 * then draws grid, labels and curve from them, so all three share one scale.
 */
#include "scope_plot.h"

#include <QPainter>

#include <algorithm>

namespace orvane::scope {

namespace {

// Intervals, not lines: the loops run from 0 to 4 inclusive and draw five lines each way.
constexpr int kDivisions = 4;

} // namespace

ScopePlot::ScopePlot(const ScopeTrace& trace, QWidget* parent) : QWidget(parent), trace_(trace) {
    // Qt then no longer clears the background, so paintEvent has to fill the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setObjectName(QStringLiteral("ScopePlot"));
}

void ScopePlot::SetSpan(std::size_t samples) {
    // With a span of 1, all index labels would show the same sample.
    span_ = std::max<std::size_t>(2, samples);
    update();
}

void ScopePlot::SetAutoScale(bool on) {
    autoScale_ = on;
    update();
}

QRectF ScopePlot::PlotArea() const {
    const QFontMetrics metrics(font());
    const int left = metrics.horizontalAdvance(QStringLiteral("0000")) + 10;
    const int bottom = metrics.height() + 8;
    // With "0000" 28 pixels wide and a font height of 16, a 600 x 300 widget gives left 38, top 8,
    // width 548 and height 268. The lower bound of 1 keeps the area from turning negative in a
    // tiny widget.
    return QRectF(left, 8, std::max(1, width() - left - 14), std::max(1, height() - 8 - bottom));
}

void ScopePlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(kPlotBackground));
    const QRectF area = PlotArea();
    const LevelAxis axis = trace_.Axis(span_, autoScale_);
    const std::uint64_t start = trace_.ViewStart(span_);
    const QFontMetrics metrics(font());

    // Grid and labels: levels at the left, sample indices below.
    painter.setPen(QPen(QColor::fromRgba(kPlotGrid), 1));
    for (int k = 0; k <= kDivisions; ++k) {
        // y grows downwards, so k = 0 is the bottom line and the lowest level.
        const double y = area.bottom() - area.height() * k / kDivisions;
        const double x = area.left() + area.width() * k / kDivisions;
        painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    }
    painter.setPen(QColor::fromRgba(kPlotLabels));
    for (int k = 0; k <= kDivisions; ++k) {
        // Fractions are cut: an axis from 0 to 4095 is labelled 0, 1023, 2047, 3071, 4095.
        const int level = axis.low + (axis.high - axis.low) * k / kDivisions;
        const double y = area.bottom() - area.height() * k / kDivisions;
        painter.drawText(QRectF(0, y - metrics.height() / 2.0, area.left() - 6, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, QString::number(level));
        // The right edge is the last visible sample, start + span_ - 1. A span of 1000 from 0
        // gives 0, 249, 499, 749, 999; dividing before multiplying would lose more.
        const std::uint64_t index = start + (span_ - 1) * std::uint64_t(k) / kDivisions;
        const double x = area.left() + area.width() * k / kDivisions;
        const Qt::Alignment align = k == 0            ? Qt::AlignLeft
                                    : k == kDivisions ? Qt::AlignRight
                                                      : Qt::AlignHCenter;
        const double w = 120;
        // The outer labels are aligned inwards, so they do not stick out beyond the plot area.
        const double left = k == 0 ? x : k == kDivisions ? x - w : x - w / 2;
        painter.drawText(QRectF(left, area.bottom() + 4, w, metrics.height()), align | Qt::AlignTop,
                         QString::number(index));
    }

    // Checked after the grid, so an empty trace still shows its axes.
    if (trace_.Kept() == 0) {
        painter.drawText(area, Qt::AlignCenter, QStringLiteral("no samples yet"));
        return;
    }
    const std::vector<QPointF> points = trace_.Points(area, span_, axis);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set only now because the labels lie outside this area and would be cut off. The extra pixel
    // leaves room for the pen's width at the edges.
    painter.setClipRect(area.adjusted(-1, -1, 1, 1));
    painter.setPen(QPen(QColor::fromRgba(kTraceColour), 1.5));
    painter.drawPolyline(points.data(), static_cast<int>(points.size()));
}

} // namespace orvane::scope
