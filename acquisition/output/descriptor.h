#pragma once
// The acquisition descriptor (.NFO): an INI-form text in UTF-16LE with a byte-order
// mark and CR LF line ends, naming the 8-bit bitmap and the 16-bit raw file of one
// acquisition and recording patient, doctor, sensor, dose and display settings.
//
// A descriptor is written under the extension ".NFOT" and renamed to ".NFO" only
// when it is complete, so readers looking for "*.NFO" never see a partial one.
#include "output/acquisition_record.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace orvane {

// The display settings block: the gamma in hundredths, luminosity, contrast and the
// level and type of the sharpening filter.
struct FilterSettings {
    int gammaPercent = 100;
    int luminosity = 0;
    int contrast = 0;
    int filter = 0;
    int filterLevel = 0;
};

// Everything besides the record that goes into a descriptor.
struct DescriptorContext {
    std::string patientName;     // "No patient name" when empty
    std::string patientId;       // may be empty
    std::string doctorName;      // "No doctor name" when empty
    char sizeLetter = 'X';       // '1', '2' or 'X' (unknown)
    bool patternMode = false;    // a serial text of odd length gets a leading "0"
    int insideThreshold = 3500;  // AXO_K2INSIDE_THRESHOLD
    std::uint8_t stateFlags = 0; // of the last status report
    std::uint8_t acqState = 0;
    FilterSettings filter;
};

// The descriptor text (UTF-8). `neutralFilter` writes the neutral [FILTER] block
// instead of the settings. Control characters in names and paths become blanks, so
// that no value can add lines or sections.
std::string ComposeDescriptor(const AcquisitionRecord& record, const DescriptorContext& context,
                              const std::string& file8, const std::string& file16, bool neutralFilter);

// The file bytes of a descriptor text: FF FE followed by the text in UTF-16LE.
std::string EncodeDescriptor(const std::string& text);

// Creates (or replaces) the file and writes the byte-order mark and the text, then
// flushes it to disk. False when the file cannot be created or written; a partly
// written file is removed.
bool WriteDescriptorFile(const std::filesystem::path& file, const std::string& text);

// Renames "<name>.NFOT" to "<name>.NFO" (the path without its last character).
bool PublishDescriptor(const std::filesystem::path& nfot);

// The path with its extension replaced (".NFOT", ".bmp", ...).
std::filesystem::path WithExtension(const std::filesystem::path& path, const char* extension);

} // namespace orvane
