#pragma once
// The modules of OrvaneRbld: shared objects beside the program (in the program folder,
// where it finds its files), each opened only when a run needs what it links.
//
// The program itself links no Qt and no DCMTK: it answers "--help", "--version" and a
// call without arguments on its own. Every other run goes to the run module, which
// holds the main routine and the Qt application around it (the picture is a Qt image,
// and every published acquisition is stamped with a Qt font). The run module opens the
// windows module (rbld_windows_module.h), the one that links Qt's widgets, only for a
// run whose windows can be shown, and the DICOM module (rbld_dicom_module.h), the one that links DCMTK, only
// when a published acquisition is to have its DICOM copy.
//
// Each module exports one function, found by name; what it is given and returns is
// declared here and in the module's own header.
#include "rebuild_steps.h"

#include <filesystem>
#include <functional>

namespace orvane {

// The run module: the main routine and the program around it (rbld_run_module.cpp).
inline constexpr const char* kRbldRunModule = "orvane-rbld-run.so";
inline constexpr const char* kRbldRunFunction = "OrvaneRbldRun";

struct RbldRunCall {
    int argc = 0;
    char** argv = nullptr;
    // Where the modules are (the run module's own folder).
    const std::filesystem::path* moduleFolder = nullptr;
    // Told of each step the main routine passes; none when null or empty.
    const std::function<void(RebuildStep)>* checkpoint = nullptr;
};

// Runs the program on the call's command line and returns its exit status.
using RbldRunFunction = int (*)(const RbldRunCall& call);

} // namespace orvane
