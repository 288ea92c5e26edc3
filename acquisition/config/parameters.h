#pragma once
// CMAParameters: what the command line asked for and the paths computed once per process.
//
// One record per process, installed first thing at start-up by a ParametersScope and
// reached everywhere through Parameters(). Text fields are UTF-8.
#include "config/visit_identity.h"
#include "imaging/preview_rect.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvane {

class CMAParameters {
public:
    // LanguageSection comes from the user's locale (LC_ALL, LC_MESSAGES, LANG).
    CMAParameters();
    // LanguageSection from the given Windows locale (language) identifier.
    explicit CMAParameters(std::uint32_t localeId);
    virtual ~CMAParameters();

    std::string IniPath;                // cache of GetIniPath
    std::string LanguageFilePath;       // cache of GetLanguageFilePath
    std::string LanguageSection;        // section of the language file; "/lang" replaces it
    std::string ImagesFolder;           // cache of GetImagesFolder (ends with "/")
    std::string LogFolder;              // cache of GetLogFolder
    std::string ImageFolderRequest;     // "/image_path"; empty = none
    std::string DoctorName;             // "/doctor"
    std::string PatientName;            // "/patient"
    std::string PatientId;              // "/idpatient", file-name characters replaced
    std::vector<int> Teeth;             // "/teeth": the teeth imaged (FDI numbers); empty = not named
    VisitIdentity Visit;                // the DICOM study of this command line's acquisitions
    bool SimulatorBus = false;          // "/simulator": the sensor bus of this run is the simulated one
    bool ImagingMode = false;           // "/imaging"
    bool TwainMode = false;             // "/twain"
    PreviewRect PreviewRectangle;       // screen rectangle of the last desktop preview
    bool VetMode = false;               // "/vet"
    bool CloseRequest = false;          // "/close"
    bool PatternMode = false;           // "/pattern"
    std::string OscilloscopeWindow;     // "/oscillo": name of the client's local socket; empty = none
    std::string UsbCaptureFile;         // "/usbcapture": the run's USB capture file; empty = none
    bool FolderWarningShown = false;    // warning 810 shown
    bool WriteTestWarningShown = false; // warning 812 shown
};

// Owns a parameter record and makes it the process-wide one while it lives; the record
// that was the process-wide one before is again when it ends. The program's start-up
// (and each test, or the SANE backend) holds one for its run.
class ParametersScope {
public:
    // LanguageSection from the user's locale.
    ParametersScope();
    // LanguageSection from the given Windows locale identifier.
    explicit ParametersScope(std::uint32_t localeId);
    ~ParametersScope();
    ParametersScope(const ParametersScope&) = delete;
    ParametersScope& operator=(const ParametersScope&) = delete;

    CMAParameters& Record() { return record_; }
    CMAParameters* operator->() { return &record_; }

private:
    CMAParameters* previous_;
    CMAParameters record_;
};

// The process-wide record, or null when no scope holds one (nor Parameters() made one).
CMAParameters* GetParameters();
// The process-wide record; creates one owned by the process when there is none, so that
// the settings, language and folder functions also work in programs without start-up.
CMAParameters& Parameters();

} // namespace orvane
