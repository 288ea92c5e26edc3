#pragma once
// OrvaneRbld as a whole: the command line read, the main routine run with the
// program's dialogs, preview and notifier, the exit status returned (rebuild_usage.h).
#include "rebuild_run.h"

#include <functional>

namespace orvane {

// Runs the program on argc/argv; `checkpoint` is told of each step the main routine
// passes (the installed program passes none).
int RunRbldProgram(int argc, char** argv, const std::function<void(RebuildStep)>& checkpoint = {});

} // namespace orvane
