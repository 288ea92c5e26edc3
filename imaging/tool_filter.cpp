/*
 * Turns a program name and two numbers into a filter choice, then runs that choice on a picture.
 * ChooseToolFilter does the rounding and range limits, so ApplyToolFilter passes the stored
 * numbers on unchecked. A choice built by hand must therefore already hold numbers in range.
 */
#include "imaging/tool_filter.h"

#include "imaging/gaussian_sharpen.h"
#include "imaging/neighbourhood_filter.h"

#include <algorithm>
#include <cctype>

namespace orvane {

namespace {

// The size test must come first: std::equal reads as many characters from b as a holds. The casts
// matter because tolower is undefined for negative char values.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

ToolFilterChoice ChooseToolFilter(std::string_view name, int f, int v) {
    if (SameIgnoringCase(name, "Pradel")) {
        // Evenness is removed before clamping: 10 gives 9, and 2 gives 1, which the clamp raises
        // to 3. Both limits are odd, so k stays odd.
        const int k = f % 2 == 0 ? f - 1 : f;
        return {ToolFilterKind::BoxSharpen, std::clamp(k, 3, 49), 0};
    }
    if (SameIgnoringCase(name, "Quiren") || SameIgnoringCase(name, "Quirex")) {
        return f >= 1 ? ToolFilterChoice{ToolFilterKind::TwoScaleSharpen, 0, 0} : ToolFilterChoice{};
    }
    if (SameIgnoringCase(name, "Orvane")) {
        return {ToolFilterKind::GaussianSharpen, std::clamp(f, 33, 93), std::clamp(v, 0, 3)};
    }
    // Not clamped, so F = 100 passes on -20.
    if (SameIgnoringCase(name, "Pradix")) return {ToolFilterKind::ExternalFilter, f - 120, 0};
    return {};
}

PicturePtr ApplyToolFilter(const Picture* picture, const ToolFilterChoice& choice,
                           const ExternalFilterOptions& externalOptions) {
    switch (choice.kind) {
    case ToolFilterKind::None:
        return nullptr;
    case ToolFilterKind::BoxSharpen:
        return BoxSharpen(picture, choice.first);
    case ToolFilterKind::TwoScaleSharpen:
        return TwoScaleSharpen(picture);
    case ToolFilterKind::GaussianSharpen:
        return GaussianSharpen(picture, choice.first, choice.second);
    case ToolFilterKind::ExternalFilter:
        return ExternalFilter(picture, choice.first, externalOptions);
    }
    return nullptr;
}

} // namespace orvane
