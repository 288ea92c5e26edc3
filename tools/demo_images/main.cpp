// Writes the demo images "DEMO_K2_*.RAW" of demo mode into a folder: clean radiographs of
// the simulator's phantom, as the corrected, inverted 16-bit pixels of an image record,
// one file for each size demo mode knows (size 1 and size 2, each with 4 and 8 rows cut).
//
//   orvane_demo_images <folder>
#include "image/demo_mode.h"
#include "simulator/content/phantom_content.h"
#include "simulator/simulated_bus.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

struct DemoFile {
    const char* name;
    int size;     // sensor size 1 or 2
    int cutRows;  // rows removed from the start of the delivered image
    int exposure; // phantom exposure number
    std::uintmax_t bytes;
};

constexpr DemoFile kFiles[] = {
    {"DEMO_K2_T1.RAW", 1, 4, 0, orvane::kDemoSizeT1},
    {"DEMO_K2_T1_SHORT.RAW", 1, 8, 1, orvane::kDemoSizeT1Short},
    {"DEMO_K2_T2.RAW", 2, 4, 2, orvane::kDemoSizeT2},
    {"DEMO_K2_T2_SHORT.RAW", 2, 8, 3, orvane::kDemoSizeT2Short},
};

bool WriteDemo(orvane::sim::PhantomContent& content, const DemoFile& file,
               const std::filesystem::path& folder) {
    orvane::sim::SensorConfig config;
    config.size = file.size;
    config.serial = file.size == 1 ? 100001 : 100002;
    const auto id = orvane::sim::IdentityOf(config);
    const auto pixels = content.IdealInverted(id, file.exposure);
    const std::size_t width = std::size_t(id.geometry.width);
    const std::size_t skip = width * std::size_t(file.cutRows);
    const std::size_t count = std::size_t(file.bytes / 2);
    if (pixels.size() < skip + count) return false;
    const std::filesystem::path target = folder / file.name;
    const std::filesystem::path temp = folder / (std::string(file.name) + ".tmp");
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint16_t v = pixels[skip + i];
            const char bytes[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
            out.write(bytes, 2);
        }
        if (!out) return false;
    }
    std::error_code ec;
    std::filesystem::rename(temp, target, ec);
    return !ec && std::filesystem::file_size(target) == file.bytes;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    orvane::sim::PhantomOptions options;
    options.noise = 0;
    options.seed = 7;
    auto content = orvane::sim::MakePhantomContent(options);
    for (const auto& file : kFiles) {
        if (!WriteDemo(*content, file, folder)) {
            std::fprintf(stderr, "orvane_demo_images: cannot write %s\n", (folder / file.name).c_str());
            return 1;
        }
    }
    return 0;
}
