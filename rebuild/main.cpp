// OrvaneRbld: finishes one acquisition handed over by the acquisition program. Its exit
// status tells whether the acquisition was published (rebuild_usage.h); the acquisition
// program does not wait for it.
#include "rbld_program.h"

int main(int argc, char** argv) {
    return orvane::RunRbldProgram(argc, argv);
}
