#pragma once
// OrvaneRbld as a whole: the command line read, "--help", "--version" and a call
// without arguments answered, every other run handed to the run module (rbld_modules.h),
// the exit status returned (rebuild_usage.h).
#include "rebuild_steps.h"

#include <filesystem>
#include <functional>

namespace orvane {

// Runs the program on argc/argv; `checkpoint` is told of each step the main routine
// passes (the installed program passes none). The modules are opened from
// `moduleFolder`; empty: the folder of the running program.
int RunRbldProgram(int argc, char** argv, const std::function<void(RebuildStep)>& checkpoint = {},
                   const std::filesystem::path& moduleFolder = {});

} // namespace orvane
