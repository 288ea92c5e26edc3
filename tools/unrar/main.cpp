// UnRAR: unpacks an archive into a folder, with the command line of the RAR tools
// ("e -y <archive> <mask> <folder>/"). The acquisition program starts it from its own
// folder to unpack a sensor's calibration archive.
#include "tools/unrar/extract.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    const int code = orvane::unrar::RunUnrar(args, std::cout, std::cerr);
    std::cout.flush();
    return code;
}
