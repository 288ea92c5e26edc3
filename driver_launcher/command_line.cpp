/*
 * Maps the launcher's arguments to one request and builds the texts for the help and version
 * requests.
 */
#include "driver_launcher/command_line.h"

#include "driver_launcher/launcher.h"

#ifndef ORVANE_LAUNCHER_VERSION
#error "ORVANE_LAUNCHER_VERSION comes from the build (driver_launcher/CMakeLists.txt)"
#endif

namespace orvane::driver_launcher {

LauncherRequest ReadLauncherRequest(const std::vector<std::string>& arguments) {
    // The first match in the order given decides: "--version --help" gives Version. The whole
    // argument is compared, so "-h" or "--help=all" is ignored, and an empty list gives Install.
    for (const std::string& a : arguments) {
        if (a == "--help") return LauncherRequest::Help;
        if (a == "--version") return LauncherRequest::Version;
    }
    return LauncherRequest::Install;
}

std::string LauncherUsage() {
    // The status numbers are put in from the constants RunLauncher returns, so they follow any
    // change of the codes; the file names are plain text and have to be kept in step with
    // InstallerCandidates by hand.
    return "Usage: OrvaneDriverSetup [--help | --version]\n"
           "Installs the sensor's driver package (on Linux the udev rule that gives the user at the\n"
           "seat access to the sensor): starts the installer beside this program, the first of\n"
           "dpInst64.exe, x64/dpInst.exe, x64/dpInst64.exe (dpInst32.exe, x86/... on a 32-bit\n"
           "system), and waits for its end. The installer needs root rights: run it with sudo.\n"
           "Any other argument is ignored.\n"
           "\n"
           "  --help     print this text and exit\n"
           "  --version  print the version and exit\n"
           "\n"
           "Exit status:\n"
           "  " +
           std::to_string(kExitStarted) +
           "  the installer was found and installed\n"
           "  " +
           std::to_string(kExitNotFound) +
           "  no installer was found beside this program\n"
           "  " +
           std::to_string(kExitInstallFailed) +
           "  the installer could not be started or could not install (for example as a normal user)\n";
}

std::string LauncherVersionText() {
    return std::string("OrvaneDriverSetup ") + ORVANE_LAUNCHER_VERSION + "\n";
}

} // namespace orvane::driver_launcher
