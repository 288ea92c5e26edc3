#include "engine/neighbourhood_filters.h"

#include <algorithm>
#include <array>
#include <vector>

namespace orvane {

namespace {

// Column range [first, end) of the windows of window row n for a K-wide window.
struct WindowRange {
    int first;
    int end;
};

WindowRange RangeOf(int n, int width, int k, int cornerSize) {
    int first = 0;
    int end = width - k;
    if (n < cornerSize) {
        first += cornerSize - n;
        end -= cornerSize - n;
    }
    return {first, end};
}

bool Usable(std::span<std::uint16_t> pixels, int width, int height, int k) {
    return width >= k && height >= k && pixels.size() >= std::size_t(width) * std::size_t(height);
}

template <int K, typename Reduce>
void ReferenceFilter(std::span<std::uint16_t> pixels, int width, int height, int cornerSize, Reduce reduce) {
    if (!Usable(pixels, width, height, K)) return;
    std::uint16_t* p = pixels.data();
    const std::size_t w = std::size_t(width);
    std::array<std::uint16_t, K * K> window;
    for (int n = height - K; n >= 1; --n) {
        const WindowRange r = RangeOf(n, width, K, cornerSize);
        for (int c = r.first; c < r.end; ++c) {
            for (int dy = 0; dy < K; ++dy)
                for (int dx = 0; dx < K; ++dx)
                    window[std::size_t(dy * K + dx)] = p[std::size_t(n + dy) * w + std::size_t(c + dx)];
            p[std::size_t(n + K / 2) * w + std::size_t(c + K / 2)] = reduce(window);
        }
    }
}

inline std::uint16_t Min(std::uint16_t a, std::uint16_t b) {
    return a < b ? a : b;
}
inline std::uint16_t Max(std::uint16_t a, std::uint16_t b) {
    return a < b ? b : a;
}

} // namespace

namespace reference {

void Mean5x5InPlace(std::span<std::uint16_t> pixels, int width, int height, int cornerSize) {
    ReferenceFilter<5>(pixels, width, height, cornerSize, [](const std::array<std::uint16_t, 25>& v) {
        int sum = 0;
        for (std::uint16_t x : v) sum += x;
        return static_cast<std::uint16_t>(sum / 25);
    });
}

void Median3x3InPlace(std::span<std::uint16_t> pixels, int width, int height, int cornerSize) {
    ReferenceFilter<3>(pixels, width, height, cornerSize, [](std::array<std::uint16_t, 9> v) {
        std::sort(v.begin(), v.end());
        return v[4];
    });
}

void Median5x5InPlace(std::span<std::uint16_t> pixels, int width, int height, int cornerSize) {
    ReferenceFilter<5>(pixels, width, height, cornerSize, [](std::array<std::uint16_t, 25> v) {
        std::sort(v.begin(), v.end());
        return v[12];
    });
}

} // namespace reference

// Sliding sums: per window row the five-row column sums are formed once; each replaced
// centre corrects its column sum and the running window sum.
void Mean5x5InPlace(std::span<std::uint16_t> pixels, int width, int height, int cornerSize) {
    if (!Usable(pixels, width, height, 5)) return;
    std::uint16_t* p = pixels.data();
    const std::size_t w = std::size_t(width);
    std::vector<std::int32_t> colSum(w);
    for (int n = height - 5; n >= 1; --n) {
        const WindowRange r = RangeOf(n, width, 5, cornerSize);
        if (r.first >= r.end) continue;
        const std::uint16_t* r0 = p + std::size_t(n) * w;
        const std::uint16_t* r1 = r0 + w;
        std::uint16_t* r2 = p + std::size_t(n + 2) * w;
        const std::uint16_t* r3 = r2 + w;
        const std::uint16_t* r4 = r3 + w;
        const std::size_t lo = std::size_t(r.first), hi = std::size_t(r.end) + 4;
        for (std::size_t x = lo; x <= hi; ++x) colSum[x] = r0[x] + r1[x] + r2[x] + r3[x] + r4[x];
        std::int32_t sum = colSum[lo] + colSum[lo + 1] + colSum[lo + 2] + colSum[lo + 3] + colSum[lo + 4];
        for (std::size_t c = lo; c < std::size_t(r.end); ++c) {
            const std::int32_t v = sum / 25;
            const std::int32_t change = v - r2[c + 2];
            r2[c + 2] = static_cast<std::uint16_t>(v);
            colSum[c + 2] += change;
            sum += change + colSum[c + 5] - colSum[c];
        }
    }
}

// Each 3 x 3 window is three sorted columns; its median is the median of the largest
// column minimum, the median of the column medians and the smallest column maximum.
// Of the window at c only the left column's middle value (the centre just replaced by
// the window before) depends on the sequential order; everything else is formed per
// row beforehand from the original middle row and the finished lower row.
void Median3x3InPlace(std::span<std::uint16_t> pixels, int width, int height, int cornerSize) {
    if (!Usable(pixels, width, height, 3)) return;
    std::uint16_t* p = pixels.data();
    const std::size_t w = std::size_t(width);
    std::vector<std::uint16_t> lo(w), hi(w), mn(w), md(w), mx(w), pMax(w), qMin(w), m1(w), m2(w);
    for (int n = height - 3; n >= 1; --n) {
        const WindowRange r = RangeOf(n, width, 3, cornerSize);
        if (r.first >= r.end) continue;
        const std::uint16_t* top = p + std::size_t(n) * w;
        std::uint16_t* mid = p + std::size_t(n + 1) * w;
        const std::uint16_t* bottom = mid + w;
        const std::size_t a = std::size_t(r.first), e = std::size_t(r.end);
        // Column pairs (top, bottom) and the columns with their original middle value.
        for (std::size_t x = a; x < e + 2; ++x) {
            const std::uint16_t l = Min(top[x], bottom[x]);
            const std::uint16_t h = Max(top[x], bottom[x]);
            const std::uint16_t m = mid[x];
            lo[x] = l;
            hi[x] = h;
            mn[x] = Min(l, m);
            mx[x] = Max(h, m);
            md[x] = Max(l, Min(m, h));
        }
        // What the two right columns of window c contribute.
        for (std::size_t c = a; c < e; ++c) {
            pMax[c] = Max(mn[c + 1], mn[c + 2]);
            qMin[c] = Min(mx[c + 1], mx[c + 2]);
            m1[c] = Min(md[c + 1], md[c + 2]);
            m2[c] = Max(md[c + 1], md[c + 2]);
        }
        std::uint16_t left = mid[a];
        for (std::size_t c = a; c < e; ++c) {
            const std::uint16_t l = lo[c], h = hi[c];
            const std::uint16_t colMin = Min(l, left);
            const std::uint16_t colMax = Max(h, left);
            const std::uint16_t colMed = Max(l, Min(left, h));
            const std::uint16_t big = Max(colMin, pMax[c]);
            const std::uint16_t small = Min(colMax, qMin[c]);
            const std::uint16_t med = Max(m1[c], Min(colMed, m2[c]));
            const std::uint16_t v = Max(Min(big, med), Min(Max(big, med), small));
            mid[c + 1] = v;
            left = v;
        }
    }
}

// Five sorted columns per window: each column is sorted once with its original centre
// value (for the windows where the centre row is still unreplaced there) and once more
// after its centre was replaced; the window's thirteenth value is then taken by merging
// the five sorted columns.
void Median5x5InPlace(std::span<std::uint16_t> pixels, int width, int height, int cornerSize) {
    if (!Usable(pixels, width, height, 5)) return;
    std::uint16_t* p = pixels.data();
    const std::size_t w = std::size_t(width);
    // Per column: 4 sorted values without the centre row, and 5 sorted with it.
    std::vector<std::array<std::uint16_t, 4>> outer(w);
    std::vector<std::array<std::uint16_t, 6>> sorted(w);
    auto sortWithCentre = [&](std::size_t x, std::uint16_t centre) {
        const auto& o = outer[x];
        auto& s = sorted[x];
        int k = 0;
        bool placed = false;
        for (int i = 0; i < 4; ++i) {
            if (!placed && centre <= o[std::size_t(i)]) {
                s[std::size_t(k++)] = centre;
                placed = true;
            }
            s[std::size_t(k++)] = o[std::size_t(i)];
        }
        if (!placed) s[std::size_t(k++)] = centre;
        s[5] = 0xFFFF; // sentinel for the merge
    };
    for (int n = height - 5; n >= 1; --n) {
        const WindowRange r = RangeOf(n, width, 5, cornerSize);
        if (r.first >= r.end) continue;
        const std::uint16_t* r0 = p + std::size_t(n) * w;
        const std::uint16_t* r1 = r0 + w;
        std::uint16_t* r2 = p + std::size_t(n + 2) * w;
        const std::uint16_t* r3 = r2 + w;
        const std::uint16_t* r4 = r3 + w;
        const std::size_t a = std::size_t(r.first), e = std::size_t(r.end);
        for (std::size_t x = a; x < e + 4; ++x) {
            std::uint16_t v0 = r0[x], v1 = r1[x], v3 = r3[x], v4 = r4[x];
            // Sort four values (5 exchanges).
            auto sort2 = [](std::uint16_t& s, std::uint16_t& t) {
                const std::uint16_t l = Min(s, t), h = Max(s, t);
                s = l;
                t = h;
            };
            sort2(v0, v1);
            sort2(v3, v4);
            sort2(v0, v3);
            sort2(v1, v4);
            sort2(v1, v3);
            outer[x] = {v0, v1, v3, v4};
            sortWithCentre(x, r2[x]);
        }
        for (std::size_t c = a; c < e; ++c) {
            // Thirteenth smallest of the five sorted columns c..c+4.
            const std::uint16_t* col[5] = {sorted[c].data(), sorted[c + 1].data(), sorted[c + 2].data(),
                                           sorted[c + 3].data(), sorted[c + 4].data()};
            std::uint16_t v = 0;
            for (int k = 0; k < 13; ++k) {
                int best = 0;
                std::uint16_t bv = *col[0];
                for (int j = 1; j < 5; ++j) {
                    if (*col[j] < bv) {
                        bv = *col[j];
                        best = j;
                    }
                }
                v = bv;
                ++col[best];
            }
            r2[c + 2] = v;
            sortWithCentre(c + 2, v);
        }
    }
}

} // namespace orvane
