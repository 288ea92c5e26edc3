#pragma once
// The main routine of OrvaneRbld: one descriptor in, the finished acquisition out.
//
// Nothing handed over is changed before the results are complete: the bitmap and the
// raw file are written under temporary names, then put in place under names that must
// be free (a file of that name is never replaced), and the completed descriptor is
// published under ".NFO" in one step, again never over an existing file. Only then are
// the working file and the ".NFOT" removed. A run that fails at any point removes its
// temporary files and what it put in place, and leaves the hand-off (".NFOT" and working
// file) as it was, so that a later run can finish it; a run that is killed leaves at
// most temporary files and results equal to those a later run makes, which that run
// takes as they are. Temporary files carry the short names of platform/replace_file.h
// (with the writer's process id), in the folder of the file they become.
//
// The working file must be a file of its own: a symbolic link in its place, or a file
// with further names (another acquisition's raw file linked in), is refused with a log
// line, so that no two acquisitions ever share a file. It is opened without following
// links and checked on the open descriptor, and the result raw file is made a second
// name of that very descriptor's file.
#include "imaging/picture.h"
#include "rebuild_settings.h"
#include "rebuild_steps.h"

#include <cstdint>
#include <filesystem>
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
inline constexpr int kErrorInvalidParameter = 87;
inline constexpr int kErrorInvalidName = 123;
inline constexpr int kErrorBadArguments = 160;
inline constexpr int kErrorAlreadyExists = 183;

// The text shown when the descriptor cannot be completed.
inline constexpr const char* kNfoFileError = "NFO file Error !";

// The largest raw file taken (far above the largest sensor picture).
inline constexpr std::int64_t kMaxFile16Bytes = std::int64_t(512) << 20;

// The text of a report: "<item> failed with error <code> : <system text>".
std::string FormatRebuildReport(const std::string& item, int error);

// What the routine needs from the program around it.
struct RebuildHooks {
    // Shows an error report (caption "Error").
    std::function<void(const std::string& text)> report;
    // Writes one line to the program's log (why an input was not read).
    std::function<void(const std::string& line)> log;
    // Runs the orientation dialog; true when it ended with OK. The picture and the
    // samples (width x height) are turned together. Without "/PW" the dialog closes
    // itself before it is shown: the samples are empty then and the answer is Cancel.
    std::function<bool(PicturePtr& picture, std::vector<std::uint16_t>& samples, int& width, int& height)>
        runDialog;
    // Shows the picture 128 pixels wide with its top centre at (x, y); true when shown.
    // Left empty where no preview can be shown.
    std::function<bool(const Picture& picture, int x, int y)> showPreview;
    // Removes the preview again.
    std::function<void()> erasePreview;
    std::function<void()> beep;
    std::function<void(int ms)> sleepMs;
    // Makes the DICOM copy of the published descriptor, when the settings ask for it
    // (none by default); it never touches what is published.
    std::function<void(const std::filesystem::path& published, const dicom::DicomContext& context)>
        exportDicom;
    // Told as each step is passed (none by default).
    std::function<void(RebuildStep step)> checkpoint;

    void Passed(RebuildStep step) const {
        if (checkpoint) checkpoint(step);
    }
};

// Runs the main routine: argument checks, the hand-off taken, the result names
// checked, the raw file read, the finishing chain (conversion, display settings,
// dialog, stamp), the results written and put in place, the descriptor completed and
// published; after publication the hand-off names removed and the extra bitmap; the
// beep and the preview wait.
RebuildOutcome RunRebuild(const RebuildSettings& settings, RebuildHooks& hooks);

} // namespace orvane
