// Both forms of the 5 x 5 mean against the sequential definition: rows around the
// chunked form's chunk lengths and lane counts, rows shorter than a chunk or its
// warm-up, shortened corner rows, and pictures on which its guesses fail.
#include "image/mean5x5_lanes.h"
#include "image/neighbourhood_filters.h"
#include "support/reference_filters.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace orvane {
namespace {

using Filter = void (*)(std::span<std::uint16_t>, int, int, int);

struct Form {
    const char* name;
    Filter filter;
};

std::vector<Form> Forms() {
    std::vector<Form> forms = {{"sweeps", mean5x5::InPlaceSweeps}, {"dispatched", Mean5x5InPlace}};
#ifdef ORVANE_MEAN5X5_LANES
    if (mean5x5::LanesSupported()) forms.push_back({"lanes", mean5x5::InPlaceLanes});
#endif
    return forms;
}

void ExpectSameAsDefinition(const std::vector<std::uint16_t>& picture, int w, int h, int m,
                            const std::string& what) {
    auto expected = picture;
    reference::Mean5x5InPlace(expected, w, h, m);
    for (const Form& form : Forms()) {
        auto got = picture;
        form.filter(got, w, h, m);
        ASSERT_EQ(got, expected) << form.name << " " << what << " " << w << "x" << h << " M=" << m;
    }
}

// Window counts around the chunk lengths (whole blocks of 8 over up to 64 lanes: 512 and
// 1024 windows end on a length, 513 and 1025 start the next) and the lane counts (a chunk
// of 8 over 1 to 64 lanes), the benchmark's row (1295 windows), and rows shorter than the
// warm-up.
TEST(Mean5x5, FormsEqualTheSequentialDefinitionAroundChunkEdges) {
    std::mt19937 rng(5);
    for (int windows : {1,   2,   3,   7,   8,   9,   15,  16,  17,   56,   63,   64,   65,   121,
                        440, 447, 448, 449, 511, 512, 513, 520, 1023, 1024, 1025, 1295, 1536, 1537})
        for (int m : {0, 3, 40}) {
            const int w = windows + 5, h = 9;
            std::vector<std::uint16_t> picture(std::size_t(w * h));
            for (auto& v : picture) v = std::uint16_t(rng() % 4 == 0 ? (rng() & 1) * 65535 : rng() % 65536);
            ExpectSameAsDefinition(picture, w, h, m, "noise");
        }
}

// One window row (n = 1, centre row 3) built so that every window's sum is a multiple of
// 25: a guess below the exact value then stays one below for ever and the chunked form's
// check fails in most chunks; a smooth picture of the same kind keeps its errors small.
TEST(Mean5x5, FormsEqualTheSequentialDefinitionWhereEveryFloorIsOnItsBoundary) {
    std::mt19937 rng(9);
    for (int w : {12, 300, 1300})
        for (int kind = 0; kind < 2; ++kind) {
            const int h = 6;
            auto at = [&](std::vector<std::uint16_t>& p, int r, int x) -> std::uint16_t& {
                return p[std::size_t(r * w + x)];
            };
            auto value = [&](int x) {
                return std::uint16_t(kind == 0 ? 24 + rng() % (65536 - 48) : 30000 + x % 97 + rng() % 3);
            };
            std::vector<std::uint16_t> picture(std::size_t(w * h));
            for (int r = 0; r < h; ++r)
                for (int x = 0; x < w; ++x) at(picture, r, x) = value(x);
            // Follow the definition window by window, lowering row 1 at the window's last
            // column (the first window to read it) to bring the sum onto a multiple of 25.
            std::vector<std::uint16_t> centre(static_cast<std::size_t>(w));
            for (int x = 0; x < w; ++x) centre[std::size_t(x)] = at(picture, 3, x);
            for (int c = 0; c < w - 5; ++c) {
                auto sum = [&] {
                    int s = 0;
                    for (int dy = 1; dy <= 5; ++dy)
                        for (int dx = 0; dx < 5; ++dx)
                            s += dy == 3 ? centre[std::size_t(c + dx)] : at(picture, dy, c + dx);
                    return s;
                };
                at(picture, 1, c + 4) = std::uint16_t(at(picture, 1, c + 4) - sum() % 25);
                const int s = sum();
                ASSERT_EQ(s % 25, 0);
                centre[std::size_t(c + 2)] = std::uint16_t(s / 25);
            }
            ExpectSameAsDefinition(picture, w, h, 0, kind == 0 ? "boundary noise" : "boundary smooth");
        }
}

#ifdef ORVANE_MEAN5X5_LANES
__attribute__((target("avx2,fma"))) void ExpectDivisionExact() {
    for (int z0 = 0; z0 < (1 << 21); z0 += 8) {
        alignas(32) float in[8], out[8];
        for (int k = 0; k < 8; ++k) in[k] = float(z0 + k);
        _mm256_store_ps(out, mean5x5::DivideBy25(_mm256_load_ps(in)));
        for (int k = 0; k < 8; ++k) ASSERT_EQ(out[k], float((z0 + k) / 25)) << z0 + k;
    }
}

TEST(Mean5x5, LaneDivisionIsExactForEverySumBelow2To21) {
    if (!mean5x5::LanesSupported()) GTEST_SKIP() << "no AVX2 and FMA";
    ExpectDivisionExact();
}
#endif

} // namespace
} // namespace orvane
