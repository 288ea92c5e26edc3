// The launcher's command line: "--help" and "--version", each as a whole argument, are the
// only arguments it reads; they print and install nothing. Every other argument is
// ignored, and the launcher runs as without arguments.
#pragma once

#include <string>
#include <vector>

namespace orvane::driver_launcher {

enum class LauncherRequest {
    Install, // start the installer
    Help,    // print the usage
    Version, // print the version
};

// The request of the arguments after the program name: the first "--help" or
// "--version" among them, else Install.
LauncherRequest ReadLauncherRequest(const std::vector<std::string>& arguments);

// The usage text, with the exit codes.
std::string LauncherUsage();

// "OrvaneDriverSetup <version>".
std::string LauncherVersionText();

} // namespace orvane::driver_launcher
