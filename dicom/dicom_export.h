#pragma once
// The DICOM output of a published acquisition: "<base>.dcm" beside its bitmap, a
// Digital Intra-Oral X-Ray Image (For Presentation) in explicit VR little endian.
//
// The pixel data are the 16-bit samples of the raw file, rows from the top of the
// picture as the bitmap shows them (buffer row 0 is the bottom row), with the display
// window the bitmap was converted with as the VOI window, so that a viewer shows the
// picture as the bitmap does. The file appears under its name only when complete: it is
// written under a temporary name in the same folder and renamed, never over an existing
// file. Nothing of the published acquisition is touched.
#include "dicom/study_placement.h"
#include "imaging/display_conversion.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane::dicom {

// The exposure values an inside sensor measures, as its descriptor records them.
struct InsideExposure {
    int kV = 0;         // tube voltage set
    int mA = 0;         // tube current set
    int timeSetMs = 0;  // exposure time set
    int timeDoneMs = 0; // exposure time measured
    int dap = 0;        // dose-area product, in the sensor's own unit
    int airDose = 0;    // air dose, in the sensor's own unit
};

// What one DICOM file is made of.
struct DicomInput {
    std::filesystem::path bitmapPath; // the file is written beside it as "<base>.dcm"
    int width = 0;
    int height = 0;
    std::vector<std::uint16_t> samples; // width x height, buffer row 0 = bottom row of the picture
    DisplayWindow window;               // the widened window of the conversion (ConversionWindow)
    std::string patientName;            // free text; empty = not known
    std::string patientId;
    std::string doctorName;
    std::string modelName = "KAVRO2"; // the sensor type
    char sizeLetter = 'X';            // '1', '2' or 'X' (not known)
    std::string serial;               // the sensor's serial number as text; empty = not known
    std::optional<InsideExposure> exposure;
    double pixelWidthMm = 0.02;
    double pixelHeightMm = 0.02;
    std::chrono::system_clock::time_point acquired;
    std::vector<int> teeth; // the teeth imaged (valid FDI numbers, see ParseTeeth); empty = not known
    std::string uidRoot;    // a valid root of at most kMaxRootLength characters
    // The visit's study, series and number (IsValidPlacement); none: a study of its own.
    std::optional<StudyPlacement> placement;
    // Made by the sensor simulator or demo mode: the device fields say so (see BuildDataset).
    bool simulated = false;
};

struct ExportResult {
    enum class Status {
        Disabled, // Export is 0: nothing was read or written
        Written,  // the file is in place
        Failed,   // nothing in place; `message` says why
    };
    Status status = Status::Disabled;
    std::filesystem::path file; // the .dcm (also when it failed: the name it would have had)
    std::string sopInstanceUid;
    bool queued = false; // an entry waits in the pending folder to be sent
    std::string message; // why it failed, or why it was not queued
};

// The path of the DICOM file of a bitmap: the bitmap's path with the extension ".dcm".
std::filesystem::path DicomPathFor(const std::filesystem::path& bitmapPath);

// Writes the file. With `pendingFolder`, a queue entry for the sender is made from the
// complete file before it takes its name (a file in place is never left unsent by a
// crash; when the file cannot take its name the entry is withdrawn). An existing
// "<base>.dcm" is never replaced: that is a failure.
ExportResult ExportDicom(const DicomInput& input,
                         const std::optional<std::filesystem::path>& pendingFolder = std::nullopt);

// Reads a published descriptor (.NFO) and what it names into a DicomInput: patient,
// doctor, sensor, exposure of an inside sensor, width, height, pixel size, the bitmap
// path (File8) and the samples of the raw file (File16, which must hold exactly
// Width x Height samples). `percentile` is the window rule the bitmap was converted
// with. The acquisition time is the raw file's modification time (it is written when
// the image has been read). None with `error` set when something is missing.
std::optional<DicomInput> ReadPublishedAcquisition(const std::filesystem::path& nfo, bool percentile,
                                                   std::string& error);

using LogLine = std::function<void(const std::string& line)>;

// The whole DICOM step of one published acquisition, for the program that published
// it, called once the ".NFO" is in place: nothing when [DICOM] Export is 0 in
// `settingsFile`; otherwise the descriptor is read, "<base>.dcm" written beside the
// bitmap and, when a PACS is set, queued for the sender. Every failure is written to
// `log` as one line and returned; none of them touches the published acquisition.
// `context` gives the teeth imaged as the practice software named them, the visit's
// study the image belongs to and whether the image comes from the simulator; a
// placement that is not valid is left out (the image is then a study of its own) and
// logged.
ExportResult ExportDicomForDescriptor(const std::filesystem::path& nfo,
                                      const std::filesystem::path& settingsFile, bool percentile,
                                      const LogLine& log, const DicomContext& context = {});

} // namespace orvane::dicom
