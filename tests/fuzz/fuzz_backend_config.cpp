// Fuzzes orvane.conf and SANE_CONFIG_DIR: any text gives a configuration, the program
// folder is set only by a program-folder line and holds no line end or comment, and the
// search path keeps no empty folder.
#include "backend_config.h"
#include "fuzz_support.h"

#include <sstream>

using namespace orvane::sane;
using orvane::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream in(text);
    BackendConfig config;
    ParseConfig(in, config);
    if (config.simulator) Check(text.find("simulator") != std::string::npos);
    if (config.programFolder) {
        Check(text.find("program-folder") != std::string::npos);
        const std::string folder = config.programFolder->string();
        Check(!folder.empty() && folder.find('\n') == std::string::npos &&
              folder.find('#') == std::string::npos);
        Check(folder.front() != ' ' && folder.back() != ' ');
    }

    // The same text as the search path variable (cut at its first NUL, as the environment holds it).
    const std::string dirs = text.substr(0, text.find('\0'));
    for (const auto& dir : ConfigSearchPath(dirs.c_str(), "/etc/sane.d")) {
        Check(!dir.empty());
        Check(dir.string().find(':') == std::string::npos);
    }
    return 0;
}
