#pragma once
// The external phosphor-plate filter: a library loaded by name on every call,
// called in place on a 24-bit working copy.
#include "imaging/kvfilter_abi.h"
#include "imaging/picture.h"

#include <string>
#include <vector>

namespace orvane {

struct ExternalFilterOptions {
    // Title of the message boxes.
    std::string title = "Orvane";
    // Shown with the error icon when the library cannot be loaded (language text 813).
    std::string missingLibraryText;
    // Tried in order; a name without a folder goes through the standard library search.
    std::vector<std::string> libraryNames = {"libKVFilter.so", "KVFilter.DLL"};
};

// The size code of a width x height picture (0, 2, 10 or 12).
std::int16_t KVFilterSizeCode(int width, int height);

// The parameter block for the value a (a >= 100: a set strength; below: the
// plate default) and the picture size; the unused bytes are zero.
KVFilterParameters MakeKVFilterParameters(int value, int width, int height);

// New 24-bit picture changed by the library, or none: no picture; library missing
// (message missingLibraryText, error icon); export missing (no message); the export
// reports failure (message "lpfnApplyTELUN2FilterX0X3 Not OK"). Messages go to
// GetNotifier().
PicturePtr ExternalFilter(const Picture* picture, int value, const ExternalFilterOptions& options);

} // namespace orvane
