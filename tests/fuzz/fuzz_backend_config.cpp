// Fuzzes orvane.conf and SANE_CONFIG_DIR: any text gives a configuration, read from the
// file as from its bytes; the program folder is set only by a program-folder line and
// holds no line end, comment or NUL; and the search path keeps no empty folder.
#include "backend_config.h"
#include "fuzz_support.h"

#include <fstream>

using namespace orvane::sane;
using orvane::fuzz::Check;
using orvane::fuzz::PrivateFolder;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    BackendConfig config;
    ParseConfig(text, config);
    if (config.simulator) Check(text.find("simulator") != std::string::npos);
    if (config.programFolder) {
        Check(text.find("program-folder") != std::string::npos);
        const std::string folder = config.programFolder->string();
        Check(!folder.empty() && folder.size() <= kMaxConfigLineBytes);
        Check(folder.find_first_of(std::string("\n#\0", 3)) == std::string::npos);
        Check(folder.front() != ' ' && folder.back() != ' ');
    }

    // The same bytes as the file.
    const std::filesystem::path file = PrivateFolder() / kConfigFileName;
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(text.data(), std::streamsize(text.size()));
        Check(out.good());
    }
    BackendConfig fromFile;
    const ConfigFileState state = ReadConfigFile(file, fromFile);
    Check(state == (text.size() <= kMaxConfigBytes ? ConfigFileState::Read : ConfigFileState::Refused));
    if (state == ConfigFileState::Read)
        Check(fromFile.simulator == config.simulator && fromFile.programFolder == config.programFolder);

    // The same text as the search path variable (cut at its first NUL, as the environment holds it).
    const std::string dirs = text.substr(0, text.find('\0'));
    for (const auto& dir : ConfigSearchPath(dirs.c_str(), "/etc/sane.d")) {
        Check(!dir.empty());
        Check(dir.string().find(':') == std::string::npos);
    }
    return 0;
}
