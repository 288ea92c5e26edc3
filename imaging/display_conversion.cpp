/*
 * Turns 16-bit samples into 8-bit grey levels by counting them and then looking each one up in a
 * table. The histogram yields a display window, the window is widened and becomes a 16384-entry
 * table, and the samples are mapped through that table. ConvertTo8Bit runs the whole chain inside
 * the picture's own memory, while ConversionWindow stops at the widened window and only reads the
 * picture. No state is kept between calls.
 */
#include "imaging/display_conversion.h"

#include "imaging/mul_div.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace orvane {

namespace {

constexpr int kTop = kGreyLevels16 - 1;

// Samples are little-endian in memory whatever the machine, so a big-endian one builds the value
// from its two bytes: 0x34, 0x12 reads as 0x1234.
inline std::uint16_t LoadSample(const std::uint16_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        return *p;
    } else {
        const auto* b = reinterpret_cast<const std::uint8_t*>(p);
        return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
    }
}

// Zero for a size that is not positive: a negative number cast to size_t would become a huge
// count.
std::size_t SampleCount(int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

} // namespace

GreyHistogram BuildGreyHistogram(const std::uint16_t* samples, std::size_t count) {
    GreyHistogram histogram{};
    AddToGreyHistogram(histogram, samples, count);
    return histogram;
}

void AddToGreyHistogram(GreyHistogram& histogram, const std::uint16_t* samples, std::size_t count) {
    // Four interleaved counter sets, so that runs of equal samples (flat areas) do not
    // wait on the previous increment of the same counter.
    std::vector<std::int32_t> more(3 * static_cast<std::size_t>(kGreyLevels16), 0);
    std::int32_t* second = more.data();
    std::int32_t* third = second + kGreyLevels16;
    std::int32_t* fourth = third + kGreyLevels16;
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        ++histogram[std::min<unsigned>(LoadSample(samples + i), kTop)];
        ++second[std::min<unsigned>(LoadSample(samples + i + 1), kTop)];
        ++third[std::min<unsigned>(LoadSample(samples + i + 2), kTop)];
        ++fourth[std::min<unsigned>(LoadSample(samples + i + 3), kTop)];
    }
    for (; i < count; ++i) ++histogram[std::min<unsigned>(LoadSample(samples + i), kTop)];
    // The extra sets start at zero on every call, so adding them keeps whatever `histogram`
    // already held.
    for (int v = 0; v < kGreyLevels16; ++v) histogram[v] += second[v] + third[v] + fourth[v];
}

DisplayWindow ChooseDisplayWindow(const GreyHistogram& histogram, int width, int height, bool percentile) {
    DisplayWindow window;
    if (percentile) {
        const std::int64_t pixels = static_cast<std::int64_t>(std::max(width, 0)) * std::max(height, 0);
        // The product is formed in 64 bits and capped to fit MulDiv's 32-bit argument. 1,000,000
        // pixels give a threshold of 200; a threshold of 0 is met by the first counter of each
        // scan, which gives the window 1..16382.
        const std::int32_t threshold =
            MulDiv(static_cast<std::int32_t>(std::min<std::int64_t>(pixels, INT32_MAX)), 2, 10000);
        std::int64_t sum = 0;
        // Counter 0 is skipped by both scans although the threshold is taken from all pixels, so a
        // picture that is almost all zeros may never reach it and then keeps 0 for both bounds.
        for (int v = 1; v <= kTop; ++v) {
            sum += histogram[v];
            if (sum >= threshold) {
                window.low = v;
                break;
            }
        }
        sum = 0;
        for (int v = kTop; v >= 1; --v) {
            sum += histogram[v];
            if (sum >= threshold) {
                window.high = v - 1;
                break;
            }
        }
    } else {
        for (int v = 1; v <= kTop; ++v) {
            if (histogram[v] > 50) {
                window.low = v - 1;
                break;
            }
        }
        for (int v = kTop; v >= 1; --v) {
            if (histogram[v] > 50) {
                window.high = v - 1;
                break;
            }
        }
    }
    return window;
}

DisplayWindow WidenedWindow(DisplayWindow window) {
    int low = window.low;
    int high = window.high;
    // An inverted window also lands here, so d in BuildWindowLut is at least 255 and never a zero
    // divisor. 100..200 lacks 155, so low drops by 77 and the result is 23..278; 0..0 becomes
    // 0..255, and 16380..16382 is pushed back to 16128..16383.
    if (high - low < 255) {
        low -= (255 - (high - low)) / 2;
        if (low < 0) low = 0;
        high = low + 255;
        if (high > kTop) {
            low = kGreyLevels16 - 256;
            high = kTop;
        }
    }
    return {low, high};
}

WindowLut BuildWindowLut(int requestedLow, int requestedHigh) {
    const auto [low, high] = WidenedWindow({requestedLow, requestedHigh});
    const int d = high - low;
    WindowLut lut{};
    for (int index = 0; index < kGreyLevels16; ++index) {
        std::uint8_t entry;
        if (index < low) {
            entry = 0;
        } else if (index >= high) {
            entry = 255;
        } else {
            // For the window 1000..2020, d is 1020 and sample 1512 gives 512 * 255 / 1020 = 128.
            // At d = 255 the offset is already the grey level.
            const int k = index - low;
            entry = static_cast<std::uint8_t>(d == 255 ? k : std::clamp(MulDiv(k, 255, d), 0, 255));
        }
        lut[index] = entry;
    }
    return lut;
}

void MapThroughLut(const WindowLut& lut, const std::uint16_t* samples, std::size_t count, std::uint8_t* out) {
    // Eight samples read, then their eight bytes stored at once: the loads never wait on
    // the stores (in place, the bytes land on samples already read), and the loop does
    // enough per pass that where the code lies does not set its speed (one byte per pass
    // ran a quarter slower when the loop crossed a 64-byte fetch block).
    constexpr std::size_t kStep = 8;
    std::size_t i = 0;
    for (; i + kStep <= count; i += kStep) {
        std::uint64_t bytes = 0;
        for (std::size_t k = 0; k < kStep; ++k)
            bytes |= std::uint64_t(lut[std::min<unsigned>(LoadSample(samples + i + k), kTop)]) << (8 * k);
        // The first sample sits in the lowest byte, which a big-endian store would put last.
        if constexpr (std::endian::native == std::endian::big) bytes = __builtin_bswap64(bytes);
        std::memcpy(out + i, &bytes, sizeof bytes);
    }
    for (; i < count; ++i) out[i] = lut[std::min<unsigned>(LoadSample(samples + i), kTop)];
}

DisplayWindow ConversionWindow(const std::uint16_t* picture16, int width, int height, bool percentile) {
    const std::size_t count = SampleCount(width, height);
    GreyHistogram histogram{};
    if (picture16 != nullptr && count != 0) histogram = BuildGreyHistogram(picture16, count);
    // Widening a second time changes nothing, so this is the same window that BuildWindowLut
    // reaches from the unwidened one.
    return WidenedWindow(ChooseDisplayWindow(histogram, width, height, percentile));
}

std::uint8_t* ConvertTo8Bit(std::uint16_t* picture16, int width, int height, bool percentile) {
    auto* out = reinterpret_cast<std::uint8_t*>(picture16);
    const std::size_t count = SampleCount(width, height);
    if (picture16 == nullptr || count == 0) return out;
    // Histogram and table must be finished before the mapping starts, because it overwrites the
    // samples. The second half of the buffer keeps old sample bytes.
    const GreyHistogram histogram = BuildGreyHistogram(picture16, count);
    const DisplayWindow window = ChooseDisplayWindow(histogram, width, height, percentile);
    const WindowLut lut = BuildWindowLut(window.low, window.high);
    MapThroughLut(lut, picture16, count, out);
    return out;
}

} // namespace orvane
