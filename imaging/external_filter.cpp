/*
 * Runs a filter from a library loaded at run time on a working copy of a picture, so the caller's
 * picture stays unchanged. The picture size and the caller's value are first turned into a
 * parameter block, which goes to the library together with a description of the copy's pixels. The
 * result is either the changed copy or null, and only some of the failures show a message.
 */
#include "imaging/external_filter.h"

#include "platform/dynamic_library.h"
#include "platform/notify.h"

#include <algorithm>
#include <cstring>

namespace orvane {

namespace {

constexpr const char* kFailureText = "lpfnApplyTELUN2FilterX0X3 Not OK";

bool Between(double lo, double value, double hi) {
    return lo < value && value < hi;
}

} // namespace

std::int16_t KVFilterSizeCode(int width, int height) {
    if (width <= 0 || height <= 0) return 12;
    const unsigned large = static_cast<unsigned>(std::max(width, height));
    const unsigned small = static_cast<unsigned>(std::min(width, height));
    const unsigned ratio = large / small;
    int lo = 38;
    int hi = 44;
    if (ratio > 1.75) {
        lo = 50;
        hi = 58;
    } else if (ratio > 1.63) {
        lo = 37;
        hi = 43;
    } else if (ratio > 1.45) {
        lo = 32;
        hi = 38;
    }
    const int d = static_cast<int>(small);
    // Both limits are exclusive, and the first two quotients are whole numbers. A 1600 x 1600
    // picture has limits 38 and 44: 1600 / 30 = 53 fails, 1600 / 40 = 40 fits, so the code is 2.
    if (lo < d / 30 && d / 30 < hi) return 0;
    if (lo < d / 40 && d / 40 < hi) return 2;
    if (Between(lo, d / 58.2, hi)) return 10;
    return 12;
}

KVFilterParameters MakeKVFilterParameters(int value, int width, int height) {
    KVFilterParameters parameters;
    std::memset(&parameters, 0, sizeof parameters);
    const bool set = value >= 100;
    parameters.strengthCode = set ? 50 : 5;
    // A value of 180 gives 0.3; anything below 100 gives the fixed 0.4.
    parameters.factor = set ? (value + 120) / 1000.0 : 0.4;
    parameters.zero = 0;
    parameters.mode = set ? 1 : 0;
    parameters.sizeCode = KVFilterSizeCode(width, height);
    return parameters;
}

PicturePtr ExternalFilter(const Picture* picture, int value, const ExternalFilterOptions& options) {
    if (picture == nullptr) return nullptr;
    // Held until the function returns, so the library is still loaded while its filter runs.
    std::unique_ptr<DynamicLibrary> library;
    for (const std::string& name : options.libraryNames) {
        library = DynamicLibrary::Open(name);
        if (library) break;
    }
    if (!library) {
        GetNotifier().Show(options.title, options.missingLibraryText, NotifyIcon::Error);
        return nullptr;
    }
    PicturePtr copy = MakeWorkingCopy(*picture);
    if (!copy) return nullptr;
    const auto filter = library->Function<KVFilterFunction>(kKVFilterExport);
    if (filter == nullptr) return nullptr;

    KVFilterParameters parameters = MakeKVFilterParameters(value, copy->Width(), copy->Height());
    KVFilterImage image;
    std::memset(&image, 0, sizeof image);
    image.width = static_cast<std::uint32_t>(copy->Width());
    image.height = static_cast<std::uint32_t>(copy->Height());
    image.stride = static_cast<std::int32_t>(copy->Stride());
    image.bitsPerSample = 8;
    image.planes = 1;
    // The descriptor only points at the copy's pixels, so the filter's changes appear directly in
    // `copy`.
    image.pixels = copy->Row(0);
    // Non-zero means success here; on zero the copy is dropped, even if partly changed.
    if (filter(&image, &parameters, 0) != 0) return copy;
    GetNotifier().Show(options.title, kFailureText, NotifyIcon::Information);
    return nullptr;
}

} // namespace orvane
