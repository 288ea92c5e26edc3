/*
 * Sorts the command line into requests answered on the spot and real runs, which are passed on to
 * a function looked up in the run module. Output failures and a module that cannot be loaded each
 * have their own exit status.
 */
#include "rbld_program.h"

#include "platform/known_folders.h"
#include "rbld_module.h"
#include "rbld_modules.h"
#include "rebuild_usage.h"

#include <cstdio>
#include <string>
#include <vector>

namespace orvane {

int RunRbldProgram(int argc, char** argv, const std::function<void(RebuildStep)>& checkpoint,
                   const std::filesystem::path& moduleFolder) {
    std::vector<std::string> arguments;
    // Starts at 1 to leave out the program name; the run module gets the full argv.
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    // Answered before anything is loaded.
    switch (ReadRbldRequest(arguments)) {
    case RbldRequest::Help:
        // The flush is part of the test because buffered text may fail only when it is really
        // written, for example to a full disk.
        return std::fputs(RbldUsageText().c_str(), stdout) >= 0 && std::fflush(stdout) == 0
                   ? kRbldPublished
                   : kRbldOutputFailed;
    case RbldRequest::Version:
        return std::printf("%s\n", RbldVersionText().c_str()) > 0 && std::fflush(stdout) == 0
                   ? kRbldPublished
                   : kRbldOutputFailed;
    case RbldRequest::Usage:
        std::fputs(RbldUsageText().c_str(), stderr);
        return kRbldUsage;
    case RbldRequest::Run:
        break;
    }

    std::string error;
    const std::filesystem::path folder = moduleFolder.empty() ? known_folders::ProgramFolder() : moduleFolder;
    const auto run = OpenRbldModuleFunction<RbldRunFunction>(folder, kRbldRunModule, kRbldRunFunction, error);
    if (run == nullptr) {
        // Nothing was touched: the hand-off stays for a run of a complete installation.
        std::fprintf(stderr, "OrvaneRbld: the run module cannot be loaded, nothing was done: %s\n",
                     error.c_str());
        return kRbldFailed;
    }
    // The call holds addresses of a local and of a parameter, valid only until run returns.
    return run(RbldRunCall{argc, argv, &folder, &checkpoint});
}

} // namespace orvane
