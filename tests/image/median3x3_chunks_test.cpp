#include "image/neighbourhood_filters.h"
#include "support/reference_filters.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace orvane {
namespace {

// Rows long enough for the chunked form (16 chunks of at least 16 windows): rows just
// short of it, chunks of 16 and 17 with none, one and fifteen windows after them, and
// window rows shortened by the corner size (a few windows, most of the row, all of it).
TEST(Median3x3Chunks, FastFormEqualsTheSequentialDefinitionAroundChunkEnds) {
    std::mt19937 rng(31);
    for (int windows : {255, 256, 257, 271, 272, 273, 287, 300, 512, 527})
        for (int h : {4, 9})
            for (int m : {0, 1, 5, 129, 200}) {
                const int w = windows + 3;
                std::vector<std::uint16_t> a(std::size_t(w * h));
                for (auto& v : a) v = std::uint16_t(rng() % 4 == 0 ? (rng() & 1) * 65535 : rng() % 65536);
                auto b = a;
                Median3x3InPlace(a, w, h, m);
                reference::Median3x3InPlace(b, w, h, m);
                ASSERT_EQ(a, b) << w << "x" << h << " M=" << m;
            }
}

// Rows of 0, of 10000 / 50000 in turn (first column 20000) and of 65535: every window's
// other eight values put its centre between 10000 and 50000, so the first column's
// 20000 is carried along the whole row, through every chunk.
TEST(Median3x3Chunks, ValueCarriedAlongTheWholeRow) {
    for (int w : {262, 301, 1300})
        for (int m : {0, 2}) {
            const int h = 6;
            std::vector<std::uint16_t> a(std::size_t(w * h));
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    a[std::size_t(y * w + x)] = std::uint16_t(y % 3 == 0   ? 0
                                                              : y % 3 == 2 ? 65535
                                                              : x == 0     ? 20000
                                                              : x % 2      ? 10000
                                                                           : 50000);
            auto b = a;
            Median3x3InPlace(a, w, h, m);
            reference::Median3x3InPlace(b, w, h, m);
            ASSERT_EQ(a, b) << w << " M=" << m;
            // Window row 3 (centre row 4, 0 above, 65535 below): all its centres are 20000.
            for (int x = 1; x <= w - 3; ++x) ASSERT_EQ(a[std::size_t(4 * w + x)], 20000) << w << " x " << x;
        }
}

} // namespace
} // namespace orvane
