/*
 * Numbers new acquisitions within their visit's DICOM study. PlacedInVisit runs the stage's
 * callback on a copy, the callback stores there what TakeVisitPlacement returns, and
 * DicomContextOf later hands it to the export. The caller's VisitIdentity carries the study from
 * one acquisition to the next.
 */
#include "output/visit_placement.h"

#include "config/folders.h"
#include "dicom/dicom_settings.h"

#include <chrono>
#include <climits>

namespace orvane {

std::optional<dicom::StudyPlacement> TakeVisitPlacement(VisitIdentity& visit,
                                                        const std::filesystem::path& settingsFile) {
    if (!dicom::ReadDicomSettings(settingsFile).exportEnabled) return std::nullopt;
    // An empty studyUid means the visit has no study yet; later images reuse the stored
    // identifiers and so join the same series.
    if (visit.studyUid.empty()) {
        std::string problem;
        const std::string root = dicom::EnsureUidRoot(settingsFile, &problem);
        if (!problem.empty()) WriteAppLog("DICOM: " + problem);
        const dicom::StudyPlacement study = dicom::NewStudy(root, std::chrono::system_clock::now());
        visit.studyUid = study.studyUid;
        visit.seriesUid = study.seriesUid;
        visit.studyId = study.studyId;
        visit.studyTime = study.studyTime;
        visit.images = 0;
    }
    // Counted before use, so the first image is 1 and the second 2; at INT_MAX the number repeats
    // instead of overflowing.
    if (visit.images < INT_MAX) ++visit.images;
    return dicom::StudyPlacement{visit.studyUid, visit.seriesUid, visit.studyId, visit.studyTime,
                                 visit.images};
}

ResultStage PlacedInVisit(const ResultStage& stage) {
    ResultStage placed = stage;
    // Cleared in the copy, so placing that again takes no second number; the callback is called
    // from the original.
    placed.placeInVisit = nullptr;
    if (stage.placeInVisit) stage.placeInVisit(placed);
    if (placed.simulated) {
        const std::string which = placed.study ? "image " + std::to_string(placed.study->instanceNumber) +
                                                     " of study " + placed.study->studyUid
                                               : std::string("an acquisition");
        WriteAppLog(
            "acquisition: " + which +
            " comes from the sensor simulator (or demo mode), not from a sensor: it is not an X-ray image "
            "of a patient");
    }
    return placed;
}

dicom::DicomContext DicomContextOf(const ResultStage& stage) {
    return dicom::DicomContext{stage.teeth, stage.study, stage.simulated};
}

} // namespace orvane
