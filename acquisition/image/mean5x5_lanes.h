#pragma once
// The two forms of the 5 x 5 mean (image/neighbourhood_filters.h), for the filter's
// dispatch and its tests: the portable one (whole-row sweeps) and, on x86-64 with AVX2
// and FMA, the chunked one (a row's windows split into chunks run side by side in vector
// lanes). Mean5x5InPlace picks the chunked form where the processor has it.
#include <cstdint>
#include <span>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ORVANE_MEAN5X5_LANES 1
#endif

namespace orvane::mean5x5 {

void InPlaceSweeps(std::span<std::uint16_t> pixels, int width, int height, int cornerSize);

#ifdef ORVANE_MEAN5X5_LANES
bool LanesSupported();
void InPlaceLanes(std::span<std::uint16_t> pixels, int width, int height, int cornerSize);

// floor(z / 25) for whole z in [0, 2^21), eight at a time: (z + 1/2) / 25 lies at
// least 1/50 from a whole number, and the fused product errs by less than 1/100.
__attribute__((target("avx2,fma"), always_inline)) inline __m256 DivideBy25(__m256 z) {
    return _mm256_floor_ps(_mm256_fmadd_ps(z, _mm256_set1_ps(1.0f / 25.0f), _mm256_set1_ps(0.5f / 25.0f)));
}
#endif

} // namespace orvane::mean5x5
