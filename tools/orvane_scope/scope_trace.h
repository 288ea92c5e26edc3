#pragma once
// The photodiode trace of the oscilloscope viewer: the samples of the stream's blocks
// in arrival order (a bounded history of the latest ones), and the points that plot
// the latest `span` of them into a rectangle.
//
// A block of the stream holds its samples before the first zero byte (the acquisition
// program fills it from the sensor's photodiode reports and leaves the rest zero).
#include <QPointF>
#include <QRectF>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <span>
#include <vector>

namespace orvane::scope {

inline constexpr std::size_t kDefaultHistory = 4u << 20; // samples kept (about 2 to 3 minutes)
inline constexpr int kLevelMin = 0;
inline constexpr int kLevelMax = 255;

// The samples of one block: its bytes before the first zero.
std::span<const std::uint8_t> BlockSamples(std::span<const std::uint8_t> block);

// The level axis: its lowest and highest level (low < high).
struct LevelAxis {
    int low = kLevelMin;
    int high = kLevelMax;
    bool operator==(const LevelAxis&) const = default;
};

class ScopeTrace {
public:
    explicit ScopeTrace(std::size_t history = kDefaultHistory);

    // Appends the samples of a block; the oldest go when the history is full.
    void AddBlock(std::span<const std::uint8_t> block);
    void Clear();

    // Samples received since the start (or Clear), kept or not.
    std::uint64_t Total() const { return total_; }
    // The index (counted from the start) of the oldest sample kept, and how many are kept.
    std::uint64_t FirstKept() const { return total_ - samples_.size(); }
    std::size_t Kept() const { return samples_.size(); }
    std::uint8_t At(std::uint64_t index) const {
        return samples_[static_cast<std::size_t>(index - FirstKept())];
    }

    // The samples on view for a span: the latest `span` (fewer at the start); their
    // first index.
    std::uint64_t ViewStart(std::size_t span) const;

    // The axis for the samples on view: 0 to 255 when fixed; auto-scaled, from their
    // lowest to their highest level, widened to at least 16 levels within 0..255.
    LevelAxis Axis(std::size_t span, bool autoScale) const;

    // The plot of the samples on view in `area`: time in samples from left to right,
    // the span filling the width (sample ViewStart at the left edge, the span's last
    // place at the right edge), level upwards (axis.low at the bottom edge, axis.high
    // at the top). One point per sample while the span is no wider than the area in
    // pixels; otherwise two per pixel column, the lowest and highest level of the
    // samples that fall into it, so that no peak is lost.
    std::vector<QPointF> Points(const QRectF& area, std::size_t span, const LevelAxis& axis) const;

    // The samples kept, as comma-separated values: a header line "sample,level", then
    // one line per sample with its index and level.
    void WriteCsv(std::ostream& out) const;

private:
    std::size_t history_;
    std::deque<std::uint8_t> samples_;
    std::uint64_t total_ = 0;
};

} // namespace orvane::scope
