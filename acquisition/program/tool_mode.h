#pragma once
// The command line's image tool: decodes one picture, applies gamma, luminosity,
// contrast and the filter that the program's own name selects (ChooseToolFilter),
// and writes it as an 8-bit grey bitmap. The program then ends without a window.
#include "program/command_line.h"

#include <string>
#include <string_view>

namespace orvane {

enum class ToolOutcome {
    Written,          // the grey bitmap writer wrote the output
    WrittenByEncoder, // the grey bitmap writer could not; the image encoder did
    NotLoaded,        // not a picture, empty, or of size 0: nothing written
    NotWritten,       // the output could not be written
};

// Runs the tool on `input`, writing `output` (which may be the input itself: it is
// replaced only once the new file is complete). Silent in every case.
ToolOutcome ToolMode(const std::string& input, const std::string& output, const ToolValues& values,
                     std::string_view programBaseName);

// The base name of the program as it was started (argv[0] of the application object,
// without folder and extension), so that a link named "Pradel" selects the box filter.
// Falls back to the running file's own name without an application object or argv[0].
std::string InvokedProgramBaseName();

} // namespace orvane
