#pragma once
// End-to-end runs of the real program Orvane: a world of temporary folders (HOME and
// XDG pointed into it), a prewritten settings file, one headless run, then the result
// files of the image folder read back and checked.
#include "program/program_runner.h"
#include "support/xdg_world.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvane::e2e {

namespace fs = std::filesystem;

// One line of a descriptor: section, key, value (as written, case kept).
struct DescriptorLine {
    std::string section;
    std::string key;
    std::string value;
};

struct Descriptor {
    std::vector<DescriptorLine> lines;
    bool bom = false;           // starts FF FE
    bool crlfOnly = false;      // every line ends CR LF
    bool trailingBlank = false; // an empty line at the end
    std::string problem;        // what could not be decoded; empty when fine

    // The value of `key` in `section`, none when absent.
    std::optional<std::string> Get(const std::string& section, const std::string& key) const;
    // The keys of `section` in file order.
    std::vector<std::string> Keys(const std::string& section) const;
    // The sections in file order.
    std::vector<std::string> Sections() const;
};

// Reads a UTF-16LE descriptor; the problem field says what is wrong with it.
Descriptor ReadDescriptor(const fs::path& file);

// What is missing or wrong in the descriptor's keys (empty when complete): the
// sections and keys of an acquisition descriptor, in order, with the inside sections
// exactly when `inside` is yes.
std::string DescriptorProblems(const Descriptor& d);

// An 8-bit grey bitmap as the result files write it.
struct GreyBitmap {
    int width = 0;
    int height = 0;
    int xPelsPerMeter = 0;
    int yPelsPerMeter = 0;
    std::vector<std::uint8_t> pixels; // width x height, file row order (bottom row first)
};

// The bitmap, or the reason it is not a valid 8-bit grey BMP of its own size.
std::optional<GreyBitmap> ReadGreyBitmap(const fs::path& file, std::string& problem);

// A temporary world and the program folder to run Orvane from.
class World {
public:
    World();
    const fs::path& Root() const { return root_.path(); }
    fs::path Images() const { return Root() / "images"; }
    // The older layout's folder (XDG_DATA_HOME); the program keeps nothing there.
    fs::path DataHome() const { return orvane::testing::xdg::DataHome(Root()); }
    fs::path SettingsFile() const { return orvane::testing::xdg::SettingsFile(Root()); }
    fs::path AppLog() const { return orvane::testing::xdg::AppLog(Root()); }
    fs::path SensorLogFolder() const { return orvane::testing::xdg::SensorLogFolder(Root()); }
    fs::path ProtocolTrace() const { return orvane::testing::xdg::ProtocolTrace(Root()); }
    fs::path CalibrationFolder() const { return orvane::testing::xdg::CalibrationFolder(Root()); }

    // Writes the settings file: [section] key=value lines, in order.
    void WriteSettings(
        const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>& sections)
        const;

    struct Run {
        std::optional<int> exitCode; // none when it had to be killed
        std::string err;
    };
    // Runs `program` (default: the built Orvane) with `args`; kills it after a deadline.
    Run RunOrvane(const std::vector<std::string>& args, const fs::path& program = {}) const;

    // Waits (up to a deadline) until the image folder holds `count` published
    // descriptors and no ".NFOT" any more; the published ones, sorted.
    std::vector<fs::path> WaitForPublished(std::size_t count) const;

private:
    orvane::testing::TempDir root_;
};

// The files of `folder` whose names match: `suffix` at the end (case kept).
std::vector<fs::path> FilesEndingWith(const fs::path& folder, const std::string& suffix);

std::vector<std::uint8_t> ReadBytes(const fs::path& file);

} // namespace orvane::e2e
