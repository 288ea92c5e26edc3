#pragma once
// The visit of one command line (a start, or a command line a later start hands over):
// the DICOM study its acquisitions share. It is made with the visit's first DICOM copy
// (output/visit_placement.h) and forgotten when the next command line is read, so that
// the images of one patient are never filed in the next one's study.
#include <string>

namespace orvane {

class CMAParameters;

struct VisitIdentity {
    std::string studyUid; // empty until the visit's first DICOM copy is made
    std::string seriesUid;
    std::string studyId;
    std::string studyTime; // YYYYMMDDHHMMSS, local time
    int images = 0;        // instance numbers given so far
};

// A new command line begins a new visit.
void StartNewVisit(CMAParameters& record);

} // namespace orvane
