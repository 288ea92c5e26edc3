#pragma once
// The place of a new acquisition in its visit's DICOM study, and what its DICOM copy is
// told beside its descriptor.
#include "config/visit_identity.h"
#include "dicom/study_placement.h"
#include "output/result_stage.h"

#include <filesystem>
#include <optional>

namespace orvane {

// The next image of `visit`: none when [DICOM] Export is 0 in `settingsFile` (nothing
// is made or stored then). The visit's study and series are made with its first image,
// under the UID root of the settings file; each image takes the next number.
std::optional<dicom::StudyPlacement> TakeVisitPlacement(VisitIdentity& visit,
                                                        const std::filesystem::path& settingsFile);

// The stage of one new acquisition: `stage` with its placeInVisit applied, once. An
// acquisition from the simulator is named as such in the application log.
ResultStage PlacedInVisit(const ResultStage& stage);

// What the DICOM copy of the stage's acquisition takes beside its descriptor.
dicom::DicomContext DicomContextOf(const ResultStage& stage);

} // namespace orvane
