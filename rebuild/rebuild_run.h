#pragma once
// The main routine of OrvaneRbld: one descriptor in, the finished acquisition out.
//
// The descriptor keeps its ".NFOT" name until the bitmap and the raw file are in
// place and its keys are complete; it is then renamed to ".NFO" in one step. Until
// that rename the working raw file it names stays untouched, so a run that is killed
// at any point leaves the acquisition as the acquisition program handed it over.
#include "imaging/picture.h"
#include "rebuild_settings.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orvane {

// Windows-style codes the reports carry.
inline constexpr int kErrorSuccess = 0;
inline constexpr int kErrorFileNotFound = 2;
inline constexpr int kErrorAccessDenied = 5;
inline constexpr int kErrorNotEnoughMemory = 8;
inline constexpr int kErrorSharingViolation = 32;
inline constexpr int kErrorInvalidData = 13;
inline constexpr int kErrorBadArguments = 160;

// The largest raw file taken (far above the largest sensor picture).
inline constexpr std::int64_t kMaxFile16Bytes = std::int64_t(512) << 20;

// The text of a report: "<item> failed with error <code> : <system text>".
std::string FormatRebuildReport(const std::string& item, int error);

// Points of the main routine at which a test may end the process (see
// kAbortStepVariable); numbered in the order the routine passes them.
enum class RebuildStep {
    Start = 0,          // first line of main, before anything is read
    Parsed = 1,         // arguments read
    Read16 = 2,         // raw file read and checked
    Converted = 3,      // 8-bit picture made
    Processed = 4,      // display settings applied
    DialogDone = 5,     // orientation dialog ended
    Stamped = 6,        // "KAVRO" stamped
    ExtraBitmap = 7,    // LASTACQK2.raw.bmp written
    Bitmap = 8,         // result bitmap written
    RawInPlace = 9,     // result raw file present beside the working file
    KeysWritten = 10,   // descriptor completed (still ".NFOT")
    Published = 11,     // descriptor renamed to ".NFO"
    WorkingRemoved = 12 // working file name removed
};

// The environment variable naming a step at which the process kills itself with
// SIGKILL (crash tests) or, for step 0, ends with status 0 (start-up timing).
inline constexpr const char* kAbortStepVariable = "ORVANE_RBLD_ABORT_AT";
void AbortPoint(RebuildStep step);

// What the routine needs from the program around it.
struct RebuildHooks {
    // Shows an error report (caption "Error").
    std::function<void(const std::string& text)> report;
    // Runs the orientation dialog; true when it ended with OK. The picture and the
    // samples (width x height) are turned together.
    std::function<bool(PicturePtr& picture, std::vector<std::uint16_t>& samples, int& width, int& height)>
        runDialog;
    // Shows the picture 128 pixels wide with its top centre at (x, y); true when shown.
    std::function<bool(const Picture& picture, int x, int y)> showPreview;
    // Removes the preview again.
    std::function<void()> erasePreview;
    std::function<void()> beep;
    std::function<void(int ms)> sleepMs;
};

// Runs the main routine (argument checks, conversion, display settings, dialog,
// stamp, bitmaps, descriptor completion and publication, preview wait).
void RunRebuild(const RebuildSettings& settings, RebuildHooks& hooks);

} // namespace orvane
