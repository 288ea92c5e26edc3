/*
 * Decodes one picture, adjusts and filters it, and writes it as a BMP, with a ToolOutcome telling
 * how that ended. The program's name picks the filter, and small helpers first bring the caller's
 * numbers into range. Each step works on the picture the last one left; a step that returns none
 * leaves it unchanged. SetInvokedProgramName keeps its name in a file-wide variable, so it must
 * run before InvokedProgramBaseName can return that name.
 */
#include "app/tool_mode.h"

#include "app/folders.h"
#include "app/language.h"
#include "imaging/external_filter.h"
#include "imaging/file_error.h"
#include "imaging/gaussian_sharpen.h"
#include "imaging/grey_bmp.h"
#include "imaging/neighbourhood_filter.h"
#include "imaging/picture.h"
#include "imaging/point_operations.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <new>

namespace orvane {

namespace {

std::string g_invokedName;

// The four-iterator std::equal also compares lengths, so a mere prefix does not match. Folding
// covers A to Z alone and does not depend on the locale.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

void Replace(PicturePtr& current, PicturePtr next) {
    if (next) current = std::move(next);
}

} // namespace

ToolFilter ToolFilterForName(std::string_view name) {
    if (SameIgnoringCase(name, "Pradel")) return ToolFilter::Box;
    if (SameIgnoringCase(name, "Quiren") || SameIgnoringCase(name, "Quirex")) return ToolFilter::TwoScale;
    if (SameIgnoringCase(name, "Orvane")) return ToolFilter::Gaussian;
    if (SameIgnoringCase(name, "Pradix")) return ToolFilter::External;
    return ToolFilter::None;
}

// An even size drops to the odd one below before clamping: 8 gives 7, 50 gives 49, 0 goes to -1
// and then to 3. The 64-bit copy keeps the subtraction from overflowing at the smallest int.
int BoxSharpenSize(int filter) {
    std::int64_t k = filter;
    if (k % 2 == 0) k -= 1;
    return static_cast<int>(std::clamp<std::int64_t>(k, 3, 49));
}

int GaussianLevel(int filter) {
    return std::clamp(filter, 33, 93);
}

int GaussianType(int filterLevel) {
    return std::clamp(filterLevel, 0, 3);
}

// Shifts the value down by 120, so 100 becomes -20; the 64-bit result is held at the smallest int
// instead of wrapping.
int ExternalFilterValue(int filter) {
    return static_cast<int>(
        std::max<std::int64_t>(std::int64_t{filter} - 120, std::numeric_limits<int>::min()));
}

ToolOutcome ToolMode(const std::string& input, const std::string& output, const ToolValues& values,
                     std::string_view programBaseName) {
    try {
        PicturePtr picture = input.empty() ? nullptr : DecodePicture(std::filesystem::path(input));
        if (!picture || picture->IsEmpty()) return ToolOutcome::NotLoaded;

        if (values.gamma != 100) Replace(picture, ApplyGamma(picture.get(), values.gamma));
        Replace(picture, ApplyLuminosityContrast(picture.get(), values.luminosity, values.contrast));

        switch (ToolFilterForName(programBaseName)) {
        case ToolFilter::Box:
            Replace(picture, BoxSharpen(picture.get(), BoxSharpenSize(values.filter)));
            break;
        case ToolFilter::TwoScale:
            // The value is just a switch here: 1 and 50 give the same result, 0 or less skips the
            // filter.
            if (values.filter >= 1) Replace(picture, TwoScaleSharpen(picture.get()));
            break;
        case ToolFilter::Gaussian:
            Replace(picture, GaussianSharpen(picture.get(), GaussianLevel(values.filter),
                                             GaussianType(values.filterLevel)));
            break;
        case ToolFilter::External: {
            ExternalFilterOptions options;
            options.title = std::string(programBaseName);
            options.missingLibraryText = GetString(813);
            Replace(picture, ExternalFilter(picture.get(), ExternalFilterValue(values.filter), options));
            break;
        }
        case ToolFilter::None:
            break;
        }

        const std::filesystem::path target(output);
        if (WriteGreyBmp(*picture, target)) return ToolOutcome::Written;
        const auto encoder = BmpEncoder();
        if (encoder && SaveWithEncoder(*picture, target, *encoder)) return ToolOutcome::WrittenByEncoder;
        return ToolOutcome::NotWritten;
    } catch (const FileError&) {
        return ToolOutcome::NotWritten;
    } catch (const std::bad_alloc&) {
        return ToolOutcome::NotWritten;
    }
}

void SetInvokedProgramName(std::string_view argv0) {
    // An empty argv0 leaves the name empty, which makes InvokedProgramBaseName fall back to
    // ProgramBaseName.
    g_invokedName = std::filesystem::path(argv0).stem().string();
}

std::string InvokedProgramBaseName() {
    return g_invokedName.empty() ? ProgramBaseName() : g_invokedName;
}

} // namespace orvane
