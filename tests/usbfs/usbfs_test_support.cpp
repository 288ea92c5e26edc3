/*
 * Gives the usbfs tests their shortened clock, a bounded poll, and the means to compare a run with
 * a simulated reference. ThroughSimulator writes the settings, runs the program in a world of its
 * own and reads the results into memory through Collect, ReadLastFiles and CalibrationFiles.
 * Collect also checks each descriptor and masks the file names that differ between runs, so that
 * SameAcquisition can compare two runs line by line and byte by byte. Trouble found while reading
 * back is gathered as text in `problems` or `err`, for the test to judge.
 */
#include "usbfs/usbfs_test_support.h"

#include "support/file_bytes.h"

#include <algorithm>
#include <thread>

namespace orvane::usbfs::testing {

// Milliseconds since construction plus the time SleepMs left out. The sum wraps modulo 2^32, so
// only unsigned differences of two counts are meaningful.
std::uint32_t BriefPauseClock::TickCount() {
    const auto real =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
    return static_cast<std::uint32_t>(real.count()) + skipped_;
}

void BriefPauseClock::SleepMs(std::uint32_t ms) {
    // SleepMs(5000) sleeps about 2 ms and adds 4998 to skipped_, so the tick count still moves on
    // by at least 5000. Pauses of 0 to 2 ms are slept in full and add nothing.
    const std::uint32_t slept = std::min<std::uint32_t>(ms, 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(slept));
    skipped_ += ms - slept;
}

bool WaitUntil(const std::function<bool()>& condition, int deadlineMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
    for (;;) {
        // Tested before the deadline, so the condition is evaluated at least once even with a
        // deadline of 0, and a change during the last sleep is still seen.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

sim::SensorConfig Sensor(int size, std::uint32_t serial, int exposureDelayMs, bool needsInit) {
    sim::SensorConfig s;
    s.size = size;
    s.serial = serial;
    s.exposureDelayMs = exposureDelayMs;
    s.needsInit = needsInit;
    return s;
}

std::vector<Acquisition> Collect(const e2e::World& world, std::size_t count) {
    std::vector<Acquisition> out;
    // The number of descriptors returned is not compared with `count` here; a test that needs
    // exactly that many checks the size of the result.
    for (const fs::path& nfo : world.WaitForPublished(count)) {
        Acquisition a;
        const e2e::Descriptor d = e2e::ReadDescriptor(nfo);
        a.problems = e2e::DescriptorProblems(d);
        a.serial = d.Get("SENSOR", "Serial").value_or("");
        // A missing key becomes an empty path, which fails the comparison below and so ends up in
        // `problems`.
        const fs::path file8 = d.Get("ACQUISITION", "File8").value_or("");
        const fs::path file16 = d.Get("ACQUISITION", "File16").value_or("");
        // The whole path must match: a descriptor a1.nfo has to name a1.bmp and a1.raw in its own
        // folder. The path is copied because replace_extension changes it in place.
        if (file8 != fs::path(nfo).replace_extension(".bmp"))
            a.problems += "File8 is " + file8.string() + "\n";
        if (file16 != fs::path(nfo).replace_extension(".raw"))
            a.problems += "File16 is " + file16.string() + "\n";
        // Each line is taken by value, so the placeholders go into the copy. Masking loses
        // nothing, as the real paths were checked just above.
        for (e2e::DescriptorLine line : d.lines) {
            // The names are temporary names, new in every run.
            if (line.section == "ACQUISITION" && line.key == "File8") line.value = "<descriptor name>.bmp";
            if (line.section == "ACQUISITION" && line.key == "File16") line.value = "<descriptor name>.raw";
            a.lines.push_back(line);
        }
        a.bitmap = e2e::ReadBytes(file8);
        a.raw = e2e::ReadBytes(file16);
        // Without this, two runs that both lack a file would compare as equal.
        if (a.bitmap.empty() || a.raw.empty()) a.problems += "the bitmap or the raw file is missing\n";
        out.push_back(std::move(a));
    }
    // Makes the order independent of which sensor published first, so two runs can be paired by
    // index. Serials compare as text ("99" comes after "100001"), and acquisitions with the same
    // serial have no defined order among themselves.
    std::sort(out.begin(), out.end(),
              [](const Acquisition& x, const Acquisition& y) { return x.serial < y.serial; });
    return out;
}

LastFiles ReadLastFiles(const e2e::World& world) {
    // Filled by position as raw, osc, dose. All three have the same type, so a changed order would
    // still compile.
    return {e2e::ReadBytes(world.Images() / "LASTACQKII.RAW"),
            e2e::ReadBytes(world.Images() / "LASTACQKII.OSC"),
            e2e::ReadBytes(world.Images() / "LASTK2INSIDE.DAT")};
}

::testing::AssertionResult SameAcquisition(const Acquisition& got, const Acquisition& want) {
    // Problems on either side fail the comparison first, even when both sides have the same ones.
    if (!got.problems.empty()) return ::testing::AssertionFailure() << "published: " << got.problems;
    if (!want.problems.empty()) return ::testing::AssertionFailure() << "reference: " << want.problems;
    // The loop below indexes both lists with one counter, so the lengths must agree before it
    // starts.
    if (got.lines.size() != want.lines.size())
        return ::testing::AssertionFailure()
               << "descriptor of " << got.lines.size() << " lines, not " << want.lines.size();
    for (std::size_t i = 0; i < got.lines.size(); ++i) {
        const auto& g = got.lines[i];
        const auto& w = want.lines[i];
        if (g.section != w.section || g.key != w.key || g.value != w.value)
            return ::testing::AssertionFailure()
                   << "descriptor line " << i << ": [" << g.section << "] " << g.key << "=" << g.value
                   << " instead of [" << w.section << "] " << w.key << "=" << w.value;
    }
    if (got.bitmap != want.bitmap) return ::testing::AssertionFailure() << "the bitmaps differ";
    if (got.raw != want.raw) return ::testing::AssertionFailure() << "the raw files differ";
    return ::testing::AssertionSuccess();
}

void WriteRunSettings(const e2e::World& world, const Keys& simulator) {
    std::vector<std::pair<std::string, Keys>> sections = {
        {"SENSOR", {{"ImagesPath", world.Images().string()}, {"LogInfo", "1"}}}};
    // Without simulator keys the section is left out altogether rather than written empty.
    if (!simulator.empty()) sections.emplace_back("SIMULATOR", simulator);
    world.WriteSettings(sections);
}

std::vector<std::string> HeadlessArgs(const e2e::World& world, int count) {
    return {"/headless:" + std::to_string(count),
            "/image_path",
            world.Images().string(),
            "/patient",
            "Test Patient",
            "/doctor",
            "Test Doctor"};
}

std::vector<CalibrationFile> CalibrationFiles(const e2e::World& world) {
    std::vector<CalibrationFile> files;
    for (const fs::path& f : e2e::FilesEndingWith(world.CalibrationFolder(), ".FFC"))
        files.emplace_back(f.filename().string(), e2e::ReadBytes(f));
    return files;
}

void PlaceCalibration(const e2e::World& world, const std::vector<CalibrationFile>& files) {
    const fs::path folder = world.CalibrationFolder();
    // Does nothing when the folder already exists.
    fs::create_directories(folder);
    for (const auto& [name, bytes] : files)
        orvane::testing::WriteFileBytes(folder / name, std::string(bytes.begin(), bytes.end()));
}

SimulatorRun ThroughSimulator(const Keys& simulator, int count) {
    e2e::World world;
    // The caller's keys are appended, so a "Seed" among them becomes a second entry and does not
    // replace this one.
    Keys keys = {{"Seed", "1"}};
    keys.insert(keys.end(), simulator.begin(), simulator.end());
    WriteRunSettings(world, keys);
    std::vector<std::string> args = HeadlessArgs(world, count);
    args.push_back("/simulator");
    const e2e::World::Run run = world.RunOrvane(args);
    SimulatorRun out;
    out.err = run.err;
    // An empty exitCode also differs from 0. The failure is only noted in `err`; collecting goes
    // on, so a test should look at `err` when acquisitions are missing.
    if (run.exitCode != std::optional<int>(0)) out.err += "\n(the reference run did not end with 0)";
    out.acquisitions = Collect(world, std::size_t(count));
    out.last = ReadLastFiles(world);
    out.calibration = CalibrationFiles(world);
    return out;
}

} // namespace orvane::usbfs::testing
