#pragma once
// The strip tool: a 9960 x 200 strip of 16-bit samples becomes a straightened,
// five times narrower 8-bit grey bitmap of 1992 x 200 pixels, and its histogram
// is dumped beside the input.
#include <filesystem>

namespace orvane {

// How a run ended; the command line ignores it (the tool is silent).
enum class StripOutcome {
    Written,         // histogram and bitmap written
    InputUnreadable, // an input cannot be opened or read: nothing written
    InputTooShort,   // the strip holds fewer than 9960 x 200 samples: nothing written
    HistogramFailed, // the ".pal" file cannot be written: nothing else written
    OutputFailed,    // the bitmap cannot be made or written (the ".pal" file stays)
};

// Reads the strip `inputPath` (9960 x 200 little-endian 16-bit samples; bytes
// beyond them are ignored) and `secondPath` (read whole, not used further), writes
// the histogram to `inputPath` + ".pal" and the bitmap to `outputPath`. Every file
// is written under a temporary name and renamed when complete, so a failed run
// never leaves a partial file.
StripOutcome ConvertStrip(const std::filesystem::path& inputPath, const std::filesystem::path& secondPath,
                          const std::filesystem::path& outputPath);

} // namespace orvane
