// OrvaneDriverSetup: the driver launcher. Starts the sensor's driver package installer
// shipped beside it (see launcher.h); of its command line it reads only --help and
// --version (see command_line.h).
#include "driver_launcher/command_line.h"
#include "driver_launcher/launcher.h"

#include <cstdio>

int main(int argc, char** argv) {
    using namespace orvane::driver_launcher;
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    switch (ReadLauncherRequest(arguments)) {
    case LauncherRequest::Help:
        std::fputs(LauncherUsage().c_str(), stdout);
        return 0;
    case LauncherRequest::Version:
        std::fputs(LauncherVersionText().c_str(), stdout);
        return 0;
    case LauncherRequest::Install:
        break;
    }
    return RunLauncher();
}
