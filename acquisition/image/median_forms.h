#pragma once
// The two forms of each in-place median (image/neighbourhood_filters.h) on x86-64 with
// GCC, for the filters' dispatch and their tests: the baseline one, for every x86-64
// processor (SSE2), and the AVX2 one. Median3x3InPlace and Median5x5InPlace take the AVX2
// form where the processor has it. Other builds have one form, the build's own.
#include <cstdint>
#include <span>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ORVANE_MEDIAN_FORMS 1

namespace orvane::median_forms {

bool Avx2Supported();
void Median3x3Baseline(std::span<std::uint16_t> pixels, int width, int height, int cornerSize);
void Median3x3Avx2(std::span<std::uint16_t> pixels, int width, int height, int cornerSize);
void Median5x5Baseline(std::span<std::uint16_t> pixels, int width, int height, int cornerSize);
void Median5x5Avx2(std::span<std::uint16_t> pixels, int width, int height, int cornerSize);

} // namespace orvane::median_forms
#endif
