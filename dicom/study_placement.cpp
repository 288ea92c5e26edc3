/*
 * Draws the UIDs and the local start time of a new study, and checks that a placement has the form
 * in which it can be written.
 */
#include "dicom/study_placement.h"

#include "dicom/dicom_uid.h"

#include <cctype>
#include <ctime>

namespace orvane::dicom {
namespace {

bool AllDigits(std::string_view text) {
    if (text.empty()) return false;
    // The cast matters: isdigit is undefined for a negative char, such as a byte of UTF-8 text.
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

} // namespace

StudyPlacement NewStudy(std::string_view root, std::chrono::system_clock::time_point began) {
    StudyPlacement p;
    p.studyUid = MakeUid(root, UidKind::Study);
    p.seriesUid = MakeUid(root, UidKind::Series);
    const std::time_t seconds = std::chrono::system_clock::to_time_t(began);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
    p.studyId = text;
    p.studyTime = text;
    p.instanceNumber = 1;
    return p;
}

bool IsValidPlacement(const StudyPlacement& p) {
    // AllDigits refuses empty text, so a Study ID has 1 to 16 digits; the 14 digits of NewStudy
    // fit.
    return IsValidUid(p.studyUid) && IsValidUid(p.seriesUid) && p.studyId.size() <= 16 &&
           AllDigits(p.studyId) && p.studyTime.size() == 14 && AllDigits(p.studyTime) &&
           p.instanceNumber >= 1;
}

} // namespace orvane::dicom
