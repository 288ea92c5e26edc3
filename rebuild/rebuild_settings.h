#pragma once
// What OrvaneRbld was asked to do, read from its command line.
#include "dicom/study_placement.h"

#include <optional>
#include <string>
#include <vector>

namespace orvane {

struct RebuildSettings {
    enum Mode { kNoMode = -1, kRawBitmap = 0, kNothing = 1, kFiltered = 2 };

    int mode = kNoMode;         // "/rb" = 0 plain conversion, "/ft" = 1 nothing, "/rf" = 2 display settings
    bool showWindow = false;    // "/PW": show the orientation dialog
    bool percentile = false;    // "/P2": percentile rule of the display window
    int filterLevel = 0;        // "/F:"
    int filterType = 0;         // "/V:"
    int luminosity = 0;         // "/L:"
    int contrast = 0;           // "/C:"
    int gammaPercent = 0;       // "/G:"
    std::string descriptorPath; // "/N:"; empty when not given
    bool hasDescriptor = false;
    int tx = -1; // "/Tx:", "/Ty:": screen point of the preview
    int ty = -1;
    std::vector<int> teeth; // "/Teeth:": the teeth imaged, for the DICOM copy; empty = not named
    // "/Study:", "/Series:", "/Instance:", "/StudyID:", "/StudyTime:": the visit's study
    // of the DICOM copy, only when all five are given and valid (else none).
    std::optional<dicom::StudyPlacement> study;
    bool simulated = false; // "/Sim": the image comes from the sensor simulator (or demo mode)

    dicom::DicomContext Dicom() const { return {teeth, study, simulated}; }

    bool AnchorGiven() const { return tx != -1 && ty != -1; }
};

// The number at the start of `text`: blanks, an optional sign and the leading decimal
// digits (0 when there are none; saturated at the 32-bit limits).
int LeadingInt(const std::string& text);

// Reads the arguments after the program path. Switches compare without regard to
// case; unknown arguments are ignored and a later argument overrides an earlier one.
// A "/N:" value keeps everything after the prefix, less one pair of surrounding
// quotes (or a lone quote at either end) left by a caller that quoted it twice.
RebuildSettings ParseRebuildArguments(const std::vector<std::string>& arguments);

} // namespace orvane
