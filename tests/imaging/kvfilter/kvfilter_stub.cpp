// Stand-in for the external filter library: records its arguments and inverts the
// 24-bit pixels in place (also when it then reports failure).
#include "kvfilter/kvfilter_stub.h"

#include <cstring>

#ifndef KVTEST_RESULT
#define KVTEST_RESULT 1
#endif

namespace {
KVTestCall last;
}

extern "C" __attribute__((visibility("default"))) const KVTestCall* KVTest_LastCall() {
    return &last;
}

#ifndef KVTEST_NO_EXPORT
extern "C" __attribute__((visibility("default"))) int
ApplyTELUN2FilterX0X3(orvane::KVFilterImage* image, orvane::KVFilterParameters* parameters, int reserved) {
    ++last.calls;
    std::memcpy(last.parameters, parameters, sizeof last.parameters);
    last.image = *image;
    last.reserved = reserved;
    for (std::uint32_t y = 0; y < image->height; ++y) {
        std::uint8_t* row = image->pixels + static_cast<std::ptrdiff_t>(y) * image->stride;
        for (std::uint32_t x = 0; x < 3 * image->width; ++x) row[x] = static_cast<std::uint8_t>(255 - row[x]);
    }
    return KVTEST_RESULT;
}
#endif
