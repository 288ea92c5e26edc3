#pragma once
// Where one image goes in the PACS: the study of the visit it belongs to, the one series
// of that study and its number there. The images of one visit (the acquisitions of one
// command line) share the study and the series and are numbered 1, 2, 3...; a new
// command line starts a new study.
#include "imaging/display_conversion.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::dicom {

struct StudyPlacement {
    std::string studyUid;
    std::string seriesUid;
    std::string studyId;   // Study ID: the local date and time the study began, YYYYMMDDHHMMSS
    std::string studyTime; // Study Date and Time: the same moment, YYYYMMDDHHMMSS
    int instanceNumber = 1;
    friend bool operator==(const StudyPlacement&, const StudyPlacement&) = default;
};

// A new study and its series under `root` (a valid root, see MakeUid), begun at
// `began`, with instance number 1.
StudyPlacement NewStudy(std::string_view root, std::chrono::system_clock::time_point began);

// True when the placement can be written as it is: valid UIDs, a Study ID of at most
// 16 characters of digits, a date and time of 14 digits, a number from 1 to 2^31 - 1.
bool IsValidPlacement(const StudyPlacement& placement);

// What the DICOM copy of an acquisition takes beside its descriptor.
struct DicomContext {
    std::vector<int> teeth;                  // the teeth imaged (FDI numbers); empty = not named
    std::optional<StudyPlacement> placement; // none: the image is a study of its own
    bool simulated = false;                  // made by the sensor simulator or demo mode, not by a sensor
    // The widened window the bitmap was converted with (ConversionWindow of the raw
    // file's samples), when the caller has it; none: it is worked out from the raw file.
    std::optional<DisplayWindow> window;
};

} // namespace orvane::dicom
