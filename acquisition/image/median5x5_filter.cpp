#include "image/neighbourhood_filters.h"

#include "image/median_forms.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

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
// So each row is done in two parts: s11..s13 of its windows (a selection network, sixteen
// windows at a time, one per vector lane), and the sequential replacement with the formula
// above (Median5x5Rows below: how the two are arranged).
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

// Wire: sixteen windows' values of one wire, one per lane (two SSE2 registers in the
// baseline build, one AVX2 register in the AVX2 build). Chain: one value in the first lane
// of a 128-bit register, for the form with one chain per row: a minimum or maximum is one
// instruction there, against a compare and a move in general registers. The values are
// either the samples as they are (unsigned minimum and maximum: AVX2, and other
// processors) or with their top bit flipped (signed: the SSE2 baseline has no unsigned
// 16-bit minimum).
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

// Whether any lane of a comparison's result is set.
template <typename M> inline __attribute__((always_inline)) bool Any(const M& mask) {
    std::uint64_t words[sizeof(M) / 8];
    std::memcpy(words, &mask, sizeof words);
    std::uint64_t any = 0;
    for (std::uint64_t word : words) any |= word;
    return any != 0;
}

// Sixteen wires of sixteen lanes transposed: lane j of wire i goes to lane i of wire j.
// Three rounds of interleaving within each 128-bit half (16-, 32- and 64-bit units), then
// the halves exchanged.
template <typename W> inline __attribute__((always_inline)) void Transpose16(W (&v)[16]) {
    using Pairs = std::uint32_t __attribute__((vector_size(32)));
    using Quads = std::uint64_t __attribute__((vector_size(32)));
    // Rows 0-7 and 8-15 each transposed within the halves: x[k] holds, for k < 8, column
    // k (rows h * 8 .. h * 8 + 7) in its first half and column k + 8 in its second.
    auto eight = [&](int h, W(&x)[8]) __attribute__((always_inline)) {
        W t[8];
        for (int i = 0; i < 4; ++i) {
            const W p = v[h * 8 + 2 * i], q = v[h * 8 + 2 * i + 1];
            t[2 * i] =
                __builtin_shufflevector(p, q, 0, 16, 1, 17, 2, 18, 3, 19, 8, 24, 9, 25, 10, 26, 11, 27);
            t[2 * i + 1] =
                __builtin_shufflevector(p, q, 4, 20, 5, 21, 6, 22, 7, 23, 12, 28, 13, 29, 14, 30, 15, 31);
        }
        Pairs u[8];
        for (int i = 0; i < 2; ++i)
            for (int k = 0; k < 2; ++k) {
                const Pairs p = (Pairs)t[4 * i + k], q = (Pairs)t[4 * i + k + 2];
                u[4 * i + 2 * k] = __builtin_shufflevector(p, q, 0, 8, 1, 9, 4, 12, 5, 13);
                u[4 * i + 2 * k + 1] = __builtin_shufflevector(p, q, 2, 10, 3, 11, 6, 14, 7, 15);
            }
        for (int k = 0; k < 4; ++k) {
            const Quads p = (Quads)u[k], q = (Quads)u[k + 4];
            x[2 * k] = (W)__builtin_shufflevector(p, q, 0, 4, 2, 6);
            x[2 * k + 1] = (W)__builtin_shufflevector(p, q, 1, 5, 3, 7);
        }
    };
    W low[8], high[8];
    eight(0, low);
    eight(1, high);
    for (int k = 0; k < 8; ++k) {
        const Quads p = (Quads)low[k], q = (Quads)high[k];
        v[k] = (W)__builtin_shufflevector(p, q, 0, 1, 4, 5);
        v[k + 8] = (W)__builtin_shufflevector(p, q, 2, 3, 6, 7);
    }
}

// The filter with values of type T (std::uint16_t as they are, std::int16_t ordered).
//
// The sequential part is one chain along each row: the two centre-row values left of
// window c's centre, as replaced, carried from window to window; each step is two
// minimum / maximum latencies long and serves one window.
//
// With kSixteenChains (AVX2), each row in two parts. First s11..s13 of every window (the
// network, sixteen windows at a time). Then the row's windows are split into sixteen runs
// of equal length, one per lane, and the sixteen chains run side by side (ranks and
// results transposed sixteen by sixteen). The runs after the first start from a guess
// (the original centre values) and are put right afterwards: each run is entered again
// with the end of the run before, until it carries the same two values as it did the
// time before, after which the two agree. Exact whatever the guess; on pictures the
// chains meet again within a few windows. (In the SSE2 baseline GCC spells the
// transposition's shuffles out lane by lane, which made that form four times slower than
// the one chain, so the baseline keeps the one chain.)
//
// Otherwise the one chain runs one block behind the network, a group of windows after
// each group of the next block, so that the two overlap.
template <typename T, bool kSixteenChains>
inline __attribute__((always_inline)) void Median5x5Rows(std::span<std::uint16_t> pixels, int width,
                                                         int height, int cornerSize) {
    using Wire = typename VectorsOf<T>::Wire;
    if (!Usable(pixels, width, height, 5)) return;
    std::uint16_t* p = pixels.data();
    const std::size_t w = std::size_t(width);
    // Per column of the block (c0 + i): the four outer values sorted, and the five with
    // the centre row.
    alignas(64) T outer[4][kColumns] = {};
    alignas(64) T full[5][kColumns] = {};
    // Sixteen chains: in window order, s11..s13 and the results of every window of the row
    // (each followed by what the last group's lanes and the last runs reach past the row's
    // last window); per step of the chains, their ranks and results.
    const std::size_t rowLength = kSixteenChains ? w + 16 * kWireLanes + kWireLanes : 0;
    const std::size_t maxSteps =
        kSixteenChains ? (w / kWireLanes + 2 * kWireLanes) / kWireLanes * kWireLanes : 0;
    std::vector<T> rows(4 * rowLength), steps(4 * maxSteps * kWireLanes);
    T* const s11 = rows.data();
    T* const s12 = s11 + rowLength;
    T* const s13 = s12 + rowLength;
    T* const result = s13 + rowLength;
    // One chain: s11..s13 of two blocks, the one the network fills and the one before,
    // whose centres are replaced meanwhile. (Each rank's row is followed by the seven
    // values that the chain's 128-bit loads read past its last window.)
    constexpr int kRankRow = kLanes + 8;
    alignas(64) T rank[2][3][kSixteenChains ? 1 : kRankRow] = {};
    for (int n = height - 5; n >= 1; --n) {
        const WindowRange r = RangeOf(n, width, 5, cornerSize);
        if (r.first >= r.end) continue;
        const std::uint16_t* r0 = p + std::size_t(n) * w;
        const std::uint16_t* r1 = r0 + w;
        std::uint16_t* r2 = p + std::size_t(n + 2) * w;
        const std::uint16_t* r3 = r2 + w;
        const std::uint16_t* r4 = r3 + w;
        // s11..s13 of windows c0 .. c0 + count - 1 into d11, d12, d13 (from their first
        // element on), `between` after each sixteen. The centre row is read from c0 + 2 on,
        // where the windows before c0 have not written.
        auto network = [&](int c0, int count, T* d11, T* d12, T* d13, auto&& between)
            __attribute__((always_inline)) {
            // Columns c0 .. c0 + count + 3 (a fixed kColumns where the row has them).
            auto columns = [&](auto columnCount) __attribute__((always_inline)) {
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
                std::memcpy(d11 + g, &wires[kNetwork.out[0]], sizeof(Wire));
                std::memcpy(d12 + g, &wires[kNetwork.out[1]], sizeof(Wire));
                std::memcpy(d13 + g, &wires[kNetwork.out[2]], sizeof(Wire));
                between();
            }
        };
        if constexpr (kSixteenChains) {
            for (int c0 = r.first; c0 < r.end; c0 += kLanes)
                network(c0, std::min(kLanes, r.end - c0), s11 + c0, s12 + c0, s13 + c0, [] {});
            // Sixteen runs of `length` windows (a multiple of sixteen), `used` of them in the row:
            // run k from window start + k * length, in lane k.
            const int start = r.first, windows = r.end - r.first;
            const int length =
                ((windows + kWireLanes - 1) / kWireLanes + kWireLanes - 1) / kWireLanes * kWireLanes;
            const int used = (windows + length - 1) / length;
            // (Step j's sixteen lanes at j * 16.)
            T* const l = steps.data();
            T* const m = l + maxSteps * kWireLanes;
            T* const h = m + maxSteps * kWireLanes;
            T* const y = h + maxSteps * kWireLanes;
            for (int j0 = 0; j0 < length; j0 += kWireLanes) {
                auto transposed = [&](const T* row, T* out) __attribute__((always_inline)) {
                    Wire v[16];
                    for (int k = 0; k < 16; ++k) LoadVector(v[k], row + std::size_t(k) * std::size_t(length));
                    Transpose16(v);
                    for (int k = 0; k < 16; ++k)
                        std::memcpy(out + (j0 + k) * kWireLanes, &v[k], sizeof(Wire));
                };
                transposed(s11 + start + j0, l);
                transposed(s12 + start + j0, m);
                transposed(s13 + start + j0, h);
            }
            Wire a{}, b{};
            for (int k = 0; k < used; ++k) {
                a[k] = Key<T>(r2[std::size_t(start + k * length)]);
                b[k] = Key<T>(r2[std::size_t(start + k * length + 1)]);
            }
            // Steps from..to of the chains, from the state (x, z); their results replace those
            // stored. Returns whether each chain now carries what it carried there before.
            auto chains = [&](Wire & x, Wire & z, int from, int to) __attribute__((always_inline)) {
                Wire beforeLast = x, last = z;
                for (int j = from; j < to; ++j) {
                    Wire lj, mj, hj, old;
                    LoadVector(lj, l + j * kWireLanes);
                    LoadVector(mj, m + j * kWireLanes);
                    LoadVector(hj, h + j * kWireLanes);
                    LoadVector(old, y + j * kWireLanes);
                    // (Minimum and maximum spelled out: vectors of this size are never passed or
                    // returned by value.)
                    const Wire xm = x < mj ? x : mj, xh = x < hj ? x : hj;
                    const Wire t12 = lj < xm ? xm : lj;
                    const Wire t13 = mj < xh ? xh : mj;
                    const Wire zt = z < t13 ? z : t13;
                    const Wire v = t12 < zt ? zt : t12;
                    std::memcpy(y + j * kWireLanes, &v, sizeof v);
                    x = z;
                    z = v;
                    beforeLast = last;
                    last = old;
                }
                return !Any((x != beforeLast) | (z != last));
            };
            Wire enteredA = a, enteredB = b;
            chains(a, b, 0, length);
            // The runs put right: each entered again with the end of the run before (lane
            // k - 1), as far as it differs from what it carried the last time, until no run's
            // entering state changes (run 0's never does).
            Wire lanes;
            for (int k = 0; k < kWireLanes; ++k) lanes[k] = T(k);
            const auto unused = lanes >= T(used);
            for (;;) {
                Wire endA, endB;
                LoadVector(endA, y + (length - 2) * kWireLanes);
                LoadVector(endB, y + (length - 1) * kWireLanes);
                Wire nextA = __builtin_shufflevector(enteredA, endA, 0, 16, 17, 18, 19, 20, 21, 22, 23, 24,
                                                     25, 26, 27, 28, 29, 30);
                Wire nextB = __builtin_shufflevector(enteredB, endB, 0, 16, 17, 18, 19, 20, 21, 22, 23, 24,
                                                     25, 26, 27, 28, 29, 30);
                nextA = unused ? enteredA : nextA;
                nextB = unused ? enteredB : nextB;
                if (!Any((nextA != enteredA) | (nextB != enteredB))) break;
                enteredA = nextA;
                enteredB = nextB;
                for (int j0 = 0; j0 < length && !chains(nextA, nextB, j0, j0 + 8); j0 += 8) {
                }
            }
            for (int j0 = 0; j0 < length; j0 += kWireLanes) {
                Wire v[16];
                for (int k = 0; k < 16; ++k) LoadVector(v[k], y + (j0 + k) * kWireLanes);
                Transpose16(v);
                T* out = result + start + j0;
                for (int k = 0; k < 16; ++k)
                    std::memcpy(out + std::size_t(k) * std::size_t(length), &v[k], sizeof(Wire));
            }
            for (int c = r.first; c < r.end; ++c) r2[std::size_t(c + 2)] = Sample<T>(result[c]);
        } else {
            using Chain = typename VectorsOf<T>::Chain;
            Chain a = {Key<T>(r2[r.first])}, b = {Key<T>(r2[r.first + 1])};
            auto replace = [&](const T(&s)[3][kRankRow], int blockStart, int from, int to) {
                std::uint16_t* out = r2 + std::size_t(blockStart + 2);
                for (int i = from; i < to; ++i) {
                    Chain x11, x12, x13;
                    LoadVector(x11, &s[0][i]);
                    LoadVector(x12, &s[1][i]);
                    LoadVector(x13, &s[2][i]);
                    const Chain t12 = MaxOf(x11, MinOf(a, x12));
                    const Chain t13 = MaxOf(x12, MinOf(a, x13));
                    const Chain y = MaxOf(t12, MinOf(b, t13));
                    out[i] = Sample<T>(y[0]);
                    a = b;
                    b = y;
                }
            };
            int previousStart = -1, previousCount = 0, previousDone = 0, fill = 0;
            for (int c0 = r.first; c0 < r.end; c0 += kLanes) {
                const int count = std::min(kLanes, r.end - c0);
                network(
                    c0, count, rank[fill][0], rank[fill][1],
                    rank[fill][2], [&]() __attribute__((always_inline)) {
                        if (previousStart >= 0) {
                            const int to = std::min(previousDone + kWireLanes, previousCount);
                            replace(rank[fill ^ 1], previousStart, previousDone, to);
                            previousDone = to;
                        }
                    });
                if (previousStart >= 0) replace(rank[fill ^ 1], previousStart, previousDone, previousCount);
                previousStart = c0;
                previousCount = count;
                previousDone = 0;
                fill ^= 1;
            }
            replace(rank[fill ^ 1], previousStart, 0, previousCount);
        }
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
#ifdef ORVANE_MEDIAN_FORMS
namespace median_forms {

__attribute__((target("avx2"))) void Median5x5Avx2(std::span<std::uint16_t> pixels, int width, int height,
                                                   int cornerSize) {
    Median5x5Rows<std::uint16_t, true>(pixels, width, height, cornerSize);
}
void Median5x5Baseline(std::span<std::uint16_t> pixels, int width, int height, int cornerSize) {
    Median5x5Rows<BuildValue, false>(pixels, width, height, cornerSize);
}

} // namespace median_forms

void Median5x5InPlace(std::span<std::uint16_t> pixels, int width, int height, int cornerSize) {
    (median_forms::Avx2Supported() ? median_forms::Median5x5Avx2
                                   : median_forms::Median5x5Baseline)(pixels, width, height, cornerSize);
}
#else
void Median5x5InPlace(std::span<std::uint16_t> pixels, int width, int height, int cornerSize) {
    Median5x5Rows<BuildValue, false>(pixels, width, height, cornerSize);
}
#endif

} // namespace orvane
