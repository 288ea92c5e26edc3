#include "image/neighbourhood_filters.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>
#include <utility>

#include "image/filter_windows.h"

namespace orvane {

using namespace filter_windows;

// The 5 x 5 median. Of the 25 values of window c only two depend on the sequential
// order: the centre-row pixels at columns c and c + 1, replaced by the two windows
// before. The other 23 (the four outer rows of the five columns, and the centre row at
// columns c + 2 .. c + 4, still original) are known before the row is filtered. With
// s11, s12, s13 their 11th to 13th smallest, the 13th smallest of all 25 is found by
// inserting the two remaining values a and b one after the other:
//   t12 = max(s11, min(a, s12)), t13 = max(s12, min(a, s13)), median = max(t12, min(b, t13)).
// So each row is done in blocks of windows: first s11..s13 of every window of the block
// (a selection network, sixteen windows at a time, one per vector lane), then the
// sequential replacement with the formula above.
namespace {

constexpr int kLanes = 64;           // windows per block
constexpr int kWires = 32;           // 23 values, padded to a power of two
constexpr int kColumns = kLanes + 8; // covers the count + 4 columns of a full block

// One step of the selection network on two wires: `a` receives the minimum and/or `b`
// the maximum.
struct NetworkOp {
    std::uint8_t a = 0, b = 0;
    bool min = false, max = false;
};

// Batcher's odd-even merge sort of 32 wires has 191 comparators.
constexpr int kMaxOps = 191;

struct NetworkOps {
    std::array<NetworkOp, kMaxOps> ops{};
    int count = 0;
    std::array<int, 3> out{}; // wires holding ranks 10, 11, 12: s11, s12, s13
};

// The selection network over 32 wires: wires 0-3 and 4-7 hold the sorted four outer values
// of columns c and c + 1; wires 8-12, 16-20 and 24-28 the sorted five values (centre row
// included) of columns c + 2, c + 3 and c + 4; the other wires are +infinity. It is
// Batcher's odd-even merge sort of the sorted runs, with the comparators on +infinity
// resolved while it is built and only what reaches ranks 10..12 (counted from 0) kept.
// Built at compile time, so that every step's wires are constants and the wires of a
// group of windows stay in registers.
class SelectionNetwork {
public:
    constexpr SelectionNetwork() {
        for (int w = 0; w < kWires; ++w) wire_[std::size_t(w)] = Real(w) ? w : kPad;
        Sort(0, kWires);
    }

    constexpr NetworkOps Pruned() const {
        NetworkOps result;
        for (int k = 0; k < 3; ++k) result.out[std::size_t(k)] = wire_[std::size_t(10 + k)];
        // Keep only the steps whose results reach the three outputs (found backwards).
        std::array<bool, kWires> live{};
        for (int k : result.out) live[std::size_t(k)] = true;
        std::array<NetworkOp, kMaxOps> kept{};
        int keptCount = 0;
        for (int i = count_ - 1; i >= 0; --i) {
            NetworkOp op = all_[std::size_t(i)];
            op.min = live[op.a];
            op.max = live[op.b];
            if (!op.min && !op.max) continue;
            live[op.a] = live[op.b] = true;
            kept[std::size_t(keptCount++)] = op;
        }
        for (int i = 0; i < keptCount; ++i) result.ops[std::size_t(i)] = kept[std::size_t(keptCount - 1 - i)];
        result.count = keptCount;
        return result;
    }

private:
    static constexpr int kPad = -1;
    static constexpr bool Real(int w) {
        if (w < 8) return true;
        return (w % 8) < 5;
    }
    static constexpr bool Presorted(int lo, int n) { return (n == 4 && lo < 8) || (n == 8 && lo >= 8); }
    constexpr void Compare(int i, int j) {
        const int a = wire_[std::size_t(i)], b = wire_[std::size_t(j)];
        if (b == kPad) return; // min(a, inf) = a stays, inf stays
        if (a == kPad) {       // the real value moves down
            wire_[std::size_t(i)] = b;
            wire_[std::size_t(j)] = kPad;
            return;
        }
        all_[std::size_t(count_++)] = {std::uint8_t(a), std::uint8_t(b), true, true};
    }
    constexpr void Merge(int lo, int n, int r) {
        const int m = r * 2;
        if (m < n) {
            Merge(lo, n, m);
            Merge(lo + r, n, m);
            for (int i = lo + r; i + r < lo + n; i += m) Compare(i, i + r);
        } else {
            Compare(lo, lo + r);
        }
    }
    constexpr void Sort(int lo, int n) {
        if (n <= 1 || Presorted(lo, n)) return;
        Sort(lo, n / 2);
        Sort(lo + n / 2, n / 2);
        Merge(lo, n, 1);
    }

    std::array<int, kWires> wire_{};
    std::array<NetworkOp, kMaxOps> all_{};
    int count_ = 0;
};

constexpr NetworkOps kNetwork = SelectionNetwork().Pruned();

// Sixteen windows' values of one wire, one per lane (two SSE2 registers in the baseline
// build, one AVX2 register in the AVX2 build). The values are either the samples as they
// are (unsigned minimum and maximum: AVX2, and other processors) or with their top bit
// flipped (signed: the SSE2 baseline has no unsigned 16-bit minimum).
// Chain: one value in the first lane of a 128-bit register, for the in-order chain: a
// minimum or maximum is one instruction there, against a compare and a move for general
// registers.
template <typename T> struct VectorsOf;
template <> struct VectorsOf<std::int16_t> {
    using Wire = std::int16_t __attribute__((vector_size(32)));
    using Chain = std::int16_t __attribute__((vector_size(16)));
};
template <> struct VectorsOf<std::uint16_t> {
    using Wire = std::uint16_t __attribute__((vector_size(32)));
    using Chain = std::uint16_t __attribute__((vector_size(16)));
};
constexpr int kWireLanes = 16;

template <typename T> inline __attribute__((always_inline)) T Key(std::uint16_t v) {
    if constexpr (std::is_signed_v<T>)
        return ToOrdered(v);
    else
        return v;
}
template <typename T> inline __attribute__((always_inline)) std::uint16_t Sample(T v) {
    if constexpr (std::is_signed_v<T>)
        return FromOrdered(v);
    else
        return v;
}

// (Vectors of this size are never passed or returned by value: that would depend on
// the build's instruction set.)
template <typename V, typename T> inline __attribute__((always_inline)) void LoadVector(V& v, const T* p) {
    std::memcpy(&v, p, sizeof v);
}

template <std::size_t I, typename W> inline __attribute__((always_inline)) void NetworkStep(W* wires) {
    constexpr NetworkOp op = kNetwork.ops[I];
    const W x = wires[op.a], y = wires[op.b];
    if constexpr (op.min) wires[op.a] = x < y ? x : y;
    if constexpr (op.max) wires[op.b] = x < y ? y : x;
}

template <typename W, std::size_t... I>
inline __attribute__((always_inline)) void RunNetwork(W* wires, std::index_sequence<I...>) {
    (NetworkStep<I>(wires), ...);
}

// The wires of windows g .. g + 15 (every index a constant, so that the wires can live in
// registers): columns c and c + 1 without, c + 2 .. c + 4 with the centre row.
template <typename W, typename T, std::size_t... K>
inline __attribute__((always_inline)) void LoadWires(W* wires, const T (&outer)[4][kColumns],
                                                     const T (&full)[5][kColumns], int g,
                                                     std::index_sequence<K...>) {
    ((K < 4 ? (LoadVector(wires[K], &outer[K][g]), LoadVector(wires[4 + K], &outer[K][g + 1])) : void()),
     ...);
    (LoadVector(wires[8 + K], &full[K][g + 2]), ...);
    (LoadVector(wires[16 + K], &full[K][g + 3]), ...);
    (LoadVector(wires[24 + K], &full[K][g + 4]), ...);
}

template <typename T> inline __attribute__((always_inline)) void Exchange(T& x, T& y) {
    const T lo = x < y ? x : y, hi = x < y ? y : x;
    x = lo;
    y = hi;
}

template <typename T> inline __attribute__((always_inline)) T MinOf(T x, T y) {
    return x < y ? x : y;
}
template <typename T> inline __attribute__((always_inline)) T MaxOf(T x, T y) {
    return x < y ? y : x;
}

// The filter with values of type T (std::uint16_t as they are, std::int16_t ordered).
template <typename T>
inline __attribute__((always_inline)) void Median5x5Rows(std::span<std::uint16_t> pixels, int width,
                                                         int height, int cornerSize) {
    using Wire = typename VectorsOf<T>::Wire;
    using Chain = typename VectorsOf<T>::Chain;
    if (!Usable(pixels, width, height, 5)) return;
    std::uint16_t* p = pixels.data();
    const std::size_t w = std::size_t(width);
    // Per column of the block (c0 + i): the four outer values sorted, and the five with
    // the centre row.
    alignas(64) T outer[4][kColumns] = {};
    alignas(64) T full[5][kColumns] = {};
    // s11..s13 of two blocks: the one the network fills and the one before, whose centres
    // are replaced meanwhile. (Each rank's row is followed by the seven values that the
    // chain's 128-bit loads read past its last window.)
    constexpr int kRankRow = kLanes + 8;
    alignas(64) T rank[2][3][kRankRow] = {};
    for (int n = height - 5; n >= 1; --n) {
        const WindowRange r = RangeOf(n, width, 5, cornerSize);
        if (r.first >= r.end) continue;
        const std::uint16_t* r0 = p + std::size_t(n) * w;
        const std::uint16_t* r1 = r0 + w;
        std::uint16_t* r2 = p + std::size_t(n + 2) * w;
        const std::uint16_t* r3 = r2 + w;
        const std::uint16_t* r4 = r3 + w;
        // The sequential part, one chain along the row: the two centre-row values left of
        // window c's centre, as replaced, carried from window to window. It is latency
        // bound, so it runs one block behind the network, a group of windows after each
        // group of the next block, and the two overlap. (A block's network reads the centre
        // row only from its first window's centre on, beyond what the block before writes.)
        Chain a = {Key<T>(r2[r.first])}, b = {Key<T>(r2[r.first + 1])};
        auto replace = [&](const T(&s)[3][kRankRow], int blockStart, int from, int to) {
            std::uint16_t* out = r2 + std::size_t(blockStart + 2);
            for (int i = from; i < to; ++i) {
                Chain s11, s12, s13;
                LoadVector(s11, &s[0][i]);
                LoadVector(s12, &s[1][i]);
                LoadVector(s13, &s[2][i]);
                const Chain t12 = MaxOf(s11, MinOf(a, s12));
                const Chain t13 = MaxOf(s12, MinOf(a, s13));
                const Chain y = MaxOf(t12, MinOf(b, t13));
                out[i] = Sample<T>(y[0]);
                a = b;
                b = y;
            }
        };
        int previousStart = -1, previousCount = 0, previousDone = 0, fill = 0;
        for (int c0 = r.first; c0 < r.end; c0 += kLanes) {
            const int count = std::min(kLanes, r.end - c0);
            // Columns c0 .. c0 + count + 3 (a fixed kColumns where the row has them). The
            // centre row is used from c0 + 2 on, where the windows before this block have not
            // written yet (their centres end at c0 + 1).
            auto columns = [&](auto columnCount) {
                for (int i = 0; i < int(columnCount); ++i) {
                    const std::size_t x = std::size_t(c0 + i);
                    T v0 = Key<T>(r0[x]), v1 = Key<T>(r1[x]), v3 = Key<T>(r3[x]), v4 = Key<T>(r4[x]),
                      e = Key<T>(r2[x]);
                    Exchange(v0, v1);
                    Exchange(v3, v4);
                    Exchange(v0, v3);
                    Exchange(v1, v4);
                    Exchange(v1, v3);
                    outer[0][i] = v0;
                    outer[1][i] = v1;
                    outer[2][i] = v3;
                    outer[3][i] = v4;
                    // Insert the centre row value.
                    const T f0 = MinOf(v0, e);
                    e = MaxOf(v0, e);
                    const T f1 = MinOf(v1, e);
                    e = MaxOf(v1, e);
                    const T f2 = MinOf(v3, e);
                    e = MaxOf(v3, e);
                    const T f3 = MinOf(v4, e);
                    e = MaxOf(v4, e);
                    full[0][i] = f0;
                    full[1][i] = f1;
                    full[2][i] = f2;
                    full[3][i] = f3;
                    full[4][i] = e;
                }
            };
            if (c0 + kColumns <= width)
                columns(std::integral_constant<int, kColumns>{});
            else
                columns(count + 4);
            // The network's inputs for windows c0 + g .. c0 + g + 15: columns c and c + 1
            // without, c + 2 .. c + 4 with the centre row. (Lanes past `count` read columns
            // that are left over from before and give ranks that are not used.)
            for (int g = 0; g < count; g += kWireLanes) {
                Wire wires[kWires];
                LoadWires(wires, outer, full, g, std::make_index_sequence<5>{});
                RunNetwork(wires, std::make_index_sequence<std::size_t(kNetwork.count)>{});
                std::memcpy(&rank[fill][0][g], &wires[kNetwork.out[0]], sizeof(Wire));
                std::memcpy(&rank[fill][1][g], &wires[kNetwork.out[1]], sizeof(Wire));
                std::memcpy(&rank[fill][2][g], &wires[kNetwork.out[2]], sizeof(Wire));
                if (previousStart >= 0) {
                    const int to = std::min(previousDone + kWireLanes, previousCount);
                    replace(rank[fill ^ 1], previousStart, previousDone, to);
                    previousDone = to;
                }
            }
            if (previousStart >= 0) replace(rank[fill ^ 1], previousStart, previousDone, previousCount);
            previousStart = c0;
            previousCount = count;
            previousDone = 0;
            fill ^= 1;
        }
        replace(rank[fill ^ 1], previousStart, 0, previousCount);
    }
}

// The unsigned form where unsigned 16-bit minimum and maximum are single instructions:
// not the x86-64 baseline (SSE2).
#if defined(__x86_64__) && !defined(__SSE4_1__)
using BuildValue = std::int16_t;
#else
using BuildValue = std::uint16_t;
#endif

} // namespace

// Compiled for AVX2 and the SSE2 baseline on x86-64 with GCC (picked once, by what the
// processor runs), otherwise for the build's own instruction set.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
namespace {
__attribute__((target("avx2"))) void Median5x5Avx2(std::span<std::uint16_t> pixels, int width, int height,
                                                   int cornerSize) {
    Median5x5Rows<std::uint16_t>(pixels, width, height, cornerSize);
}
void Median5x5Baseline(std::span<std::uint16_t> pixels, int width, int height, int cornerSize) {
    Median5x5Rows<BuildValue>(pixels, width, height, cornerSize);
}
} // namespace

void Median5x5InPlace(std::span<std::uint16_t> pixels, int width, int height, int cornerSize) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    (avx2 ? Median5x5Avx2 : Median5x5Baseline)(pixels, width, height, cornerSize);
}
#else
void Median5x5InPlace(std::span<std::uint16_t> pixels, int width, int height, int cornerSize) {
    Median5x5Rows<BuildValue>(pixels, width, height, cornerSize);
}
#endif

} // namespace orvane
