/*
 * Runs a picture through a fixed chain in memory: decode, gamma, luminosity and contrast, filter,
 * then write. Each step works on the result of the one before, so the order of the calls decides
 * the output. The target is not touched before the filter step is done. A FileError or a lack of
 * memory becomes a ToolOutcome instead of reaching the caller.
 */
#include "program/tool_mode.h"

#include "config/folders.h"
#include "config/language.h"
#include "imaging/external_filter.h"
#include "imaging/file_error.h"
#include "imaging/grey_bmp.h"
#include "imaging/picture.h"
#include "imaging/point_operations.h"
#include "imaging/tool_filter.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <new>

namespace orvane {

namespace {

// A step that returns null leaves the current picture in place, so the next step still has one to
// work on.
void Replace(PicturePtr& current, PicturePtr next) {
    if (next) current = std::move(next);
}

} // namespace

ToolOutcome ToolMode(const std::string& input, const std::string& output, const ToolValues& values,
                     std::string_view programBaseName) {
    try {
        // An empty path never reaches the decoder; it ends as NotLoaded, just like an empty
        // picture.
        PicturePtr picture = input.empty() ? nullptr : DecodePicture(std::filesystem::path(input));
        if (!picture || picture->IsEmpty()) return ToolOutcome::NotLoaded;

        // A gamma value of 100 skips the step altogether, while luminosity and contrast are handed
        // on whatever their values.
        if (values.gamma != 100) Replace(picture, ApplyGamma(picture.get(), values.gamma));
        Replace(picture, ApplyLuminosityContrast(picture.get(), values.luminosity, values.contrast));

        // The filter value is kept above INT_MIN + 120, so that the filter choice's
        // F - 1 and F - 120 stay inside the int range; every value that selects
        // anything differently lies far inside.
        const int filter = std::max(values.filter, std::numeric_limits<int>::min() + 120);
        ExternalFilterOptions external;
        external.title = std::string(programBaseName);
        external.missingLibraryText = GetString(813);
        Replace(picture,
                ApplyToolFilter(picture.get(), ChooseToolFilter(programBaseName, filter, values.filterLevel),
                                external));

        const std::filesystem::path target(output);
        if (WriteGreyBmp(*picture, target)) return ToolOutcome::Written;
        // The encoder gets its turn only after the grey writer has returned false; having no
        // encoder counts as NotWritten.
        const auto encoder = BmpEncoder();
        if (encoder && SaveWithEncoder(*picture, target, *encoder)) return ToolOutcome::WrittenByEncoder;
        return ToolOutcome::NotWritten;
    } catch (const FileError&) {
        // The try block covers decoding too, so NotWritten does not prove that the picture was
        // loaded.
        return ToolOutcome::NotWritten;
    } catch (const std::bad_alloc&) {
        return ToolOutcome::NotWritten;
    }
}

std::string InvokedProgramBaseName() {
    if (QCoreApplication::instance() != nullptr) {
        const QStringList arguments = QCoreApplication::arguments();
        // stem() drops the folder and only the last extension: "/opt/Pradel.a.bin" gives
        // "Pradel.a".
        if (!arguments.isEmpty() && !arguments.front().isEmpty())
            if (std::string name = std::filesystem::path(arguments.front().toStdString()).stem().string();
                !name.empty())
                return name;
    }
    return ProgramBaseName();
}

} // namespace orvane
