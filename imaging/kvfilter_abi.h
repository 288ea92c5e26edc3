#pragma once
// The call interface of the external phosphor-plate filter library
// ("libKVFilter.so" / "KVFilter.DLL", export "ApplyTELUN2FilterX0X3").
// Plain C layout with natural alignment; shared with the library side.
#include <cstddef>
#include <cstdint>

namespace orvane {

// The parameter block: 24 bytes.
struct KVFilterParameters {
    std::int16_t strengthCode; // offset 0: 50, or 5 for the plate default
    std::uint8_t unset1[6];    // offset 2: not used
    double factor;             // offset 8
    std::int16_t zero;         // offset 16: 0
    std::int16_t mode;         // offset 18: 1 for a set value, 0 for the default
    std::int16_t sizeCode;     // offset 20: 0, 2, 10 or 12
    std::uint8_t unset2[2];    // offset 22: not used
};

// The image block: width, height, row stride in bytes, 8, 1, then the address of
// the first byte of the locked 24-bit pixels. On a 32-bit platform the block is 24
// bytes; on a 64-bit platform the address is 8 bytes at offset 24 (32 bytes).
struct KVFilterImage {
    std::uint32_t width;
    std::uint32_t height;
    std::int32_t stride;
    std::uint32_t bitsPerSample; // 8
    std::uint32_t planes;        // 1
    std::uint8_t* pixels;
};

static_assert(sizeof(KVFilterParameters) == 24);
static_assert(offsetof(KVFilterParameters, factor) == 8);
static_assert(offsetof(KVFilterParameters, zero) == 16);
static_assert(offsetof(KVFilterParameters, mode) == 18);
static_assert(offsetof(KVFilterParameters, sizeCode) == 20);
static_assert(offsetof(KVFilterImage, pixels) == (sizeof(void*) == 8 ? 24 : 20));

// Works in place on the pixels; non-zero means success.
extern "C" {
using KVFilterFunction = int (*)(KVFilterImage* image, KVFilterParameters* parameters, int reserved);
}

inline constexpr const char* kKVFilterExport = "ApplyTELUN2FilterX0X3";

} // namespace orvane
