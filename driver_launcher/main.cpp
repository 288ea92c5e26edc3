// OrvaneDriverSetup: the driver launcher. Starts the sensor's driver package installer
// shipped beside it (see launcher.h); the command line is ignored.
#include "driver_launcher/launcher.h"

int main() {
    return orvane::driver_launcher::RunLauncher();
}
