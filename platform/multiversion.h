#pragma once
// ORVANE_MULTIVERSION before a function compiles it twice, for AVX2 and for the baseline,
// and the loader picks the one the processor runs (GCC on x86-64; elsewhere the one
// baseline version).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ORVANE_MULTIVERSION __attribute__((target_clones("avx2", "default")))
#else
#define ORVANE_MULTIVERSION
#endif
