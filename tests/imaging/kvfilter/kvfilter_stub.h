#pragma once
// What the stand-in filter library saw in its last call.
#include "imaging/kvfilter_abi.h"

struct KVTestCall {
    int calls;
    unsigned char parameters[sizeof(orvane::KVFilterParameters)];
    orvane::KVFilterImage image;
    int reserved;
};

// Exported by every variant of the stand-in library.
extern "C" {
using KVTestLastCallFunction = const KVTestCall* (*)();
}
inline constexpr const char* kKVTestLastCall = "KVTest_LastCall";
