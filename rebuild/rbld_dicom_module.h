#pragma once
// The DICOM module of OrvaneRbld (rbld_modules.h): the DICOM copy of a published
// acquisition (dicom/dicom_export.h), the one part of the program that links DCMTK. The
// run module opens it only when the settings ask for the copy.
#include "dicom/study_placement.h"

#include <filesystem>
#include <functional>
#include <string>

namespace orvane {

inline constexpr const char* kRbldDicomModule = "orvane-rbld-dicom.so";
inline constexpr const char* kRbldDicomFunction = "OrvaneRbldExportDicom";

// What ExportDicomForDescriptor is given; every pointer is set.
struct RbldDicomCall {
    const std::filesystem::path* descriptor = nullptr; // the published ".NFO"
    const std::filesystem::path* settingsFile = nullptr;
    bool percentile = false;
    const std::function<void(const std::string& line)>* log = nullptr;
    const dicom::DicomContext* context = nullptr;
};

// Makes the copy; every failure is one line in the call's log.
using RbldDicomFunction = void (*)(const RbldDicomCall& call);

} // namespace orvane
