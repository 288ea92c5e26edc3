/*
 * Keeps a bounded history of samples and turns its latest part into an axis, plot points or CSV
 * text. AddBlock appends and trims, while total_ goes on counting, so an index names the same
 * sample until Clear. ViewStart picks the first sample on view for both Axis and Points, which
 * keeps the scale matched to what is drawn.
 */
#include "scope_trace.h"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace orvane::scope {

namespace {

constexpr int kAutoMinimumLevels = 16;

} // namespace

std::span<const std::uint8_t> BlockSamples(std::span<const std::uint8_t> block) {
    const auto zero = std::find(block.begin(), block.end(), std::uint8_t{0});
    return block.first(static_cast<std::size_t>(zero - block.begin()));
}

ScopeTrace::ScopeTrace(std::size_t history) : history_(std::max<std::size_t>(1, history)) {}

void ScopeTrace::AddBlock(std::span<const std::uint8_t> block) {
    const auto samples = BlockSamples(block);
    samples_.insert(samples_.end(), samples.begin(), samples.end());
    total_ += samples.size();
    if (samples_.size() > history_)
        samples_.erase(samples_.begin(), samples_.begin() + std::ptrdiff_t(samples_.size() - history_));
}

void ScopeTrace::Clear() {
    samples_.clear();
    total_ = 0;
}

std::uint64_t ScopeTrace::ViewStart(std::size_t span) const {
    // The comparison avoids an unsigned wrap while there are fewer samples than the span; 5000
    // samples and a span of 1024 give 3976.
    const std::uint64_t start = total_ > span ? total_ - span : 0;
    return std::max(start, FirstKept());
}

LevelAxis ScopeTrace::Axis(std::size_t span, bool autoScale) const {
    if (!autoScale || samples_.empty() || span == 0) return {};
    int low = kLevelMax, high = kLevelMin;
    for (std::uint64_t i = ViewStart(span); i < total_; ++i) {
        low = std::min<int>(low, At(i));
        high = std::max<int>(high, At(i));
    }
    if (high - low < kAutoMinimumLevels) {
        // Centres the 16 levels on the middle, then shifts them into range: a flat 100 gives 92 to
        // 108, and 250 to 255 gives 239 to 255.
        low =
            std::clamp((low + high) / 2 - kAutoMinimumLevels / 2, kLevelMin, kLevelMax - kAutoMinimumLevels);
        high = low + kAutoMinimumLevels;
    }
    return {low, high};
}

std::vector<QPointF> ScopeTrace::Points(const QRectF& area, std::size_t span, const LevelAxis& axis) const {
    std::vector<QPointF> points;
    if (span == 0 || samples_.empty() || area.width() <= 0 || area.height() <= 0 || axis.high <= axis.low)
        return points;
    const std::uint64_t start = ViewStart(span);
    // A span of n samples has n - 1 gaps; a span of 1 has none to divide by.
    const double step = span > 1 ? area.width() / double(span - 1) : 0.0;
    const double perLevel = area.height() / double(axis.high - axis.low);
    const auto x = [&](std::uint64_t index) { return area.left() + double(index - start) * step; };
    const auto y = [&](int level) {
        return area.bottom() - double(std::clamp(level, axis.low, axis.high) - axis.low) * perLevel;
    };
    const auto columns = static_cast<std::size_t>(std::max(1.0, std::floor(area.width())));
    if (span <= columns) {
        points.reserve(static_cast<std::size_t>(total_ - start));
        for (std::uint64_t i = start; i < total_; ++i) points.emplace_back(x(i), y(At(i)));
        return points;
    }
    points.reserve(2 * columns);
    for (std::size_t c = 0; c < columns; ++c) {
        // Neighbouring columns share a bound, so no sample is skipped or counted twice: with span
        // 1024 and 700 columns, column 2 covers offsets 2 and 3.
        const std::uint64_t first = start + c * span / columns;
        const std::uint64_t end = std::min<std::uint64_t>(start + (c + 1) * span / columns, total_);
        // Early in the stream the columns to the right are still empty.
        if (first >= end) break;
        int low = kLevelMax, high = kLevelMin;
        for (std::uint64_t i = first; i < end; ++i) {
            low = std::min<int>(low, At(i));
            high = std::max<int>(high, At(i));
        }
        points.emplace_back(x(first), y(low));
        points.emplace_back(x(first), y(high));
    }
    return points;
}

void ScopeTrace::WriteCsv(std::ostream& out) const {
    out << "sample,level\n";
    std::uint64_t index = FirstKept();
    // Without the int cast the level would be written as a character.
    for (std::uint8_t level : samples_) out << index++ << ',' << int(level) << '\n';
}

} // namespace orvane::scope
