#pragma once
// The plot of the viewer: the latest samples of the trace as a scrolling line, time in
// samples from left to right (the newest at the right once the span is full), level
// upwards on a fixed 0-255 or an auto-scaled axis, with a grid and axis labels.
#include "scope_trace.h"

#include <QColor>
#include <QWidget>

namespace orvane::scope {

inline constexpr std::size_t kDefaultSpan = 1024;
inline constexpr QRgb kPlotBackground = 0xFF101418;
inline constexpr QRgb kPlotGrid = 0xFF2A323A;
inline constexpr QRgb kPlotLabels = 0xFFA8B4C0;
inline constexpr QRgb kTraceColour = 0xFF3CE07A;

class ScopePlot final : public QWidget {
    Q_OBJECT
public:
    explicit ScopePlot(const ScopeTrace& trace, QWidget* parent = nullptr);

    void SetSpan(std::size_t samples);
    std::size_t Span() const { return span_; }
    void SetAutoScale(bool on);
    bool AutoScale() const { return autoScale_; }

    // Where the trace is drawn inside the widget (the rest holds the axis labels).
    QRectF PlotArea() const;

    QSize sizeHint() const override { return QSize(760, 320); }
    QSize minimumSizeHint() const override { return QSize(240, 120); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const ScopeTrace& trace_;
    std::size_t span_ = kDefaultSpan;
    bool autoScale_ = false;
};

} // namespace orvane::scope
