#pragma once
// What an earlier run left behind when it was killed or lost power at the wrong moment,
// finished or tidied before new acquisitions are made:
// - a hand-off descriptor ".NFOT" whose working file holds the acquisition (or whose
//   ".NFO" is already published) is handed to OrvaneRbld, which publishes it or tidies
//   up after its publication; one whose own working file holds nothing (the run was
//   stopped before the samples went in) is removed with it;
// - an in-process descriptor ".NFOT" is published when the bitmap and the raw file it
//   names are there (and then gets its DICOM copy when the settings ask for one), else
//   removed with what there is of them;
// - a descriptor that its writer or a running OrvaneRbld holds (both lock it) or that
//   this process handed over itself is left to its owner;
// - our temporary files (platform/replace_file.h) whose writer process is gone are
//   removed, in the image folder and beside the settings file;
// - a working file "LAS*.TMP" that no descriptor names holds an exposure: it is kept,
//   never deleted, and named once in the application log.
#include "output/result_stage.h"

#include <filesystem>
#include <vector>

namespace orvane {

struct LeftoverOutcome {
    std::vector<std::filesystem::path> handedOver;         // descriptors given to OrvaneRbld
    std::vector<std::filesystem::path> removedTemporaries; // stale temporary files removed
    std::vector<std::filesystem::path> keptWorkingFiles;   // exposures without a descriptor
    std::vector<std::filesystem::path> unfinished;         // descriptors that could not be handed over
    std::vector<std::filesystem::path> published;          // in-process descriptors published now
    std::vector<std::filesystem::path> removedIncomplete;  // descriptors of nothing complete, removed
};

LeftoverOutcome FinishLeftovers(const ResultStage& stage);

// The hand-off tells which descriptors this process gave to OrvaneRbld, so that they
// are never handed over twice.
void RememberHandedOver(const std::filesystem::path& descriptor);

} // namespace orvane
