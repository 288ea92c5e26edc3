// Power cuts at random moments: headless acquisitions killed (with the reconstruction
// programs they started) at any point, each followed by a normal start. After that start
// every exposure that reached a descriptor is published exactly once, no temporary file
// of ours is left, no working file holds an exposure that no descriptor names, and no
// published descriptor names a missing file.
//
// The run lasts ORVANE_KILL_SECONDS seconds (default 12); a long soak sets it higher.
#include "e2e/e2e_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <thread>

namespace orvane::e2e {
namespace {

int SoakSeconds() {
    const char* value = std::getenv("ORVANE_KILL_SECONDS");
    const int seconds = value ? std::atoi(value) : 0;
    return seconds > 0 ? seconds : 12;
}

// What must hold in the image folder after a normal start; empty when it all holds.
std::string Problems(const fs::path& images, std::size_t& published) {
    std::string problems;
    std::map<std::string, fs::path> namedBy; // result file -> descriptor naming it
    published = 0;
    for (const auto& entry : fs::directory_iterator(images)) {
        const fs::path& p = entry.path();
        const std::string name = p.filename().string();
        if (name.starts_with(".~orv")) problems += "temporary file left: " + name + "\n";
        if (p.extension() == ".NFOT") problems += "descriptor not published: " + name + "\n";
        if (p.extension() != ".NFO") continue;
        ++published;
        const Descriptor d = ReadDescriptor(p);
        if (!d.problem.empty()) problems += name + ": " + d.problem + "\n";
        for (const char* key : {"File8", "File16"}) {
            const std::string file = d.Get("ACQUISITION", key).value_or("");
            if (file.empty() || !fs::exists(file))
                problems += name + " names a missing " + key + ": " + file + "\n";
            const auto [it, fresh] = namedBy.emplace(file, p);
            if (!fresh)
                problems +=
                    file + " is published twice: " + it->second.filename().string() + ", " + name + "\n";
        }
    }
    // Every result belongs to a published descriptor, and no working file that holds an
    // exposure is left without one (an empty one is a name taken, nothing more).
    for (const auto& entry : fs::directory_iterator(images)) {
        const fs::path& p = entry.path();
        const std::string name = p.filename().string();
        const bool result = p.extension() == ".raw" || p.extension() == ".RAW" ||
                            (p.extension() == ".bmp" && name != "LASTACQK2.raw.bmp");
        const bool last = name == "LASTACQKII.RAW"; // the last acquisition, always there
        if (result && !last && !namedBy.count(p.string()))
            problems += "result without a descriptor: " + name + "\n";
        if (p.extension() == ".TMP" && name.starts_with("LAS") && fs::file_size(p) > 0)
            problems += "working file left: " + name + "\n";
    }
    return problems;
}

TEST(KillRecovery, EveryExposureIsPublishedOnceAfterTheNextStart) {
    World world;
    world.WriteSettings({{"SENSOR", {{"ImagesPath", world.Images().string()}}},
                         {"SIMULATOR", {{"Sensors", "1"}, {"Sensor1ExposureDelay", "30"}}}});
    const std::vector<std::string> args = {"/headless:3", "/simulator", "/image_path",
                                           world.Images().string()};
    std::mt19937 random(20261231);
    std::uniform_int_distribution<int> moment(0, 2500);

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(SoakSeconds());
    int kills = 0;
    while (std::chrono::steady_clock::now() < end) {
        {
            orvane::testing::BackgroundProgram killed(world.Root(), orvane::testing::OrvaneProgram(), args,
                                                      true);
            ASSERT_TRUE(killed.Started());
            std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
            killed.KillGroup();
            ++kills;
        }
        // The normal start finishes what the killed run left, then makes one more.
        const World::Run next =
            world.RunOrvane({"/headless:1", "/simulator", "/image_path", world.Images().string()});
        ASSERT_EQ(next.exitCode, std::optional<int>(0)) << next.err;
        std::size_t published = 0;
        const std::string problems = Problems(world.Images(), published);
        ASSERT_EQ(problems, "") << "after kill " << kills;
        ASSERT_GE(published, std::size_t(kills)) << "after kill " << kills;
    }
    // Nothing of ours beside the settings file either.
    for (const auto& entry : fs::directory_iterator(world.SettingsFile().parent_path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".~orv")) << entry.path();
    std::cout << kills << " kills, each followed by a normal start" << std::endl;
}

} // namespace
} // namespace orvane::e2e
