#pragma once
// What an earlier run left behind when it was killed or lost power at the wrong moment,
// finished or tidied before new acquisitions are made:
// - a descriptor ".NFOT" whose working file is still there (or whose ".NFO" is already
//   published) is handed to OrvaneRbld, which publishes it or tidies up after its
//   publication; one that a running OrvaneRbld holds (it locks the descriptor it works
//   on) or that this process handed over itself is left to its owner;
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
};

LeftoverOutcome FinishLeftovers(const ResultStage& stage);

// The hand-off tells which descriptors this process gave to OrvaneRbld, so that they
// are never handed over twice.
void RememberHandedOver(const std::filesystem::path& descriptor);

} // namespace orvane
