// The whole acquisition in this process: the headless cycle against the simulated
// sensor, the real image read (dark, calibration, filters, orientation) and the real
// result stage.
//
//   BM_Soak          200 acquisitions in a row, finished in-process; every one must be
//                    published; resident memory (VmRSS) sampled after each, open file
//                    descriptors counted before and after.
//   BM_Latency/...   size-2 images with an immediate transfer: from the exposure seen in
//                    state 3 to the published ".NFO", split into read and correction,
//                    result files, and reconstruction (OrvaneRbld, or in-process).
//
// HOME and the XDG folders point into a temporary folder for the whole run.
#include "config/folders.h"
#include "config/parameters.h"
#include "config/settings_store.h"
#include "cycle/acq_cycle.h"
#include "cycle/headless_runner.h"
#include "image/calibration_fetch.h"
#include "image/read_image.h"
#include "output/result_files.h"
#include "output/result_stage.h"
#include "program/sensor_bus.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

long ResidentKb() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

int OpenDescriptors() {
    int n = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc/self/fd", ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        ++n;
    return n - 1; // the iterator's own
}

std::vector<fs::path> Published(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".NFO") out.push_back(e.path());
    return out;
}

// Removes the results of one acquisition (the last files stay).
void RemoveResults(const fs::path& folder) {
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string ext = e.path().extension().string();
        if (ext == ".NFO" || ext == ".bmp" || ext == ".RAW" || ext == ".raw") {
            const std::string name = e.path().filename().string();
            if (name == orvane::kLastRawName || name == "LASTACQK2.raw.bmp") continue;
            fs::remove(e.path());
        }
    }
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The temporary world of the whole run, and the simulated sensor's settings.
class World {
public:
    World() {
        char pattern[] = "/tmp/orvane-cycle-bench-XXXXXX";
        root_ = ::mkdtemp(pattern);
        setenv("HOME", (root_ / "home").c_str(), 1);
        setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        setenv("XDG_DOCUMENTS_DIR", (root_ / "docs").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        fs::create_directories(root_ / "home");
        fs::create_directories(root_ / "run");
        fs::permissions(root_ / "run", fs::perms::owner_all, fs::perm_options::replace);
        fs::create_directories(images_ = root_ / "images");
        fs::create_directories(noProgram_ = root_ / "no-program");
        orvane::SetParameters(&record_);
        orvane::SetExtractorFolder(fs::path(ORVANE_BIN_DIR));
        orvane::WriteIniString("SENSOR", "ImagesPath", images_.string());
        orvane::WriteIniInt("SIMULATOR", "Sensors", 1);
        orvane::WriteIniInt("SIMULATOR", "Sensor1Size", 2);
        orvane::WriteIniInt("SIMULATOR", "Sensor1ExposureDelay", 0);
        orvane::WriteIniInt("SIMULATOR", "Sensor1NeedsInit", 0);
    }
    ~World() {
        orvane::SetParameters(nullptr);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    const fs::path& Images() const { return images_; }
    const fs::path& NoProgram() const { return noProgram_; }

private:
    fs::path root_, images_, noProgram_;
    orvane::CMAParameters record_;
};

World& TheWorld() {
    static World world;
    return world;
}

orvane::HeadlessOptions BaseOptions(std::ostream& err) {
    orvane::HeadlessOptions o;
    o.installSignals = false;
    o.err = &err;
    o.demoSleep = [](std::uint32_t) {};
    o.readImage = &orvane::ReadImage;
    return o;
}

orvane::ResultStage Stage(const orvane::DisplayState& d, const fs::path& programFolder) {
    orvane::ResultStage st = orvane::MakeResultStage();
    st.imageFolder = TheWorld().Images();
    st.programFolder = programFolder;
    st.descriptor.sizeLetter = d.SizeLetter;
    st.descriptor.stateFlags = d.StateFlags;
    st.descriptor.acqState = d.AcqState;
    return st;
}

void BM_Soak(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    World& world = TheWorld();
    for (auto _ : state) {
        RemoveResults(world.Images());
        std::ostringstream err;
        int finished = 0;
        int published = 0;
        std::vector<long> rss;
        const int fdBefore = OpenDescriptors();
        orvane::HeadlessOptions o = BaseOptions(err);
        o.acquisitions = count;
        o.finish = [&](orvane::RawImage& image, int slot, const orvane::DisplayState& d) {
            ++finished;
            try {
                orvane::FinishAcquisition(image, slot, Stage(d, world.NoProgram()));
            } catch (const std::exception& e) {
                err << "finish: " << e.what() << "\n";
            }
            // Published: one complete descriptor, with its bitmap and raw file.
            const auto nfo = Published(world.Images());
            if (nfo.size() == 1 && fs::exists(fs::path(nfo[0]).replace_extension(".bmp")) &&
                fs::exists(fs::path(nfo[0]).replace_extension(".RAW")))
                ++published;
            RemoveResults(world.Images());
            rss.push_back(ResidentKb());
        };
        const auto start = Clock::now();
        const int result = orvane::RunHeadlessOnBus(o, true);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        orvane::DropPendingImage();
        const int fdAfter = OpenDescriptors();

        const long first = rss.empty() ? 0 : rss.front();
        const long warm = rss.size() > 10 ? rss[10] : first;
        const long last = rss.empty() ? 0 : rss.back();
        const long peak = rss.empty() ? 0 : *std::max_element(rss.begin(), rss.end());
        state.counters["acquisitions"] = finished;
        state.counters["published"] = published;
        state.counters["rss_first_kb"] = double(first);
        state.counters["rss_after10_kb"] = double(warm);
        state.counters["rss_end_kb"] = double(last);
        state.counters["rss_peak_kb"] = double(peak);
        state.counters["fd_before"] = fdBefore;
        state.counters["fd_after"] = fdAfter;
        state.counters["s_per_acquisition"] = finished ? seconds / finished : 0;
        std::cerr << "soak: " << published << "/" << count << " published; RSS first " << first
                  << " kB, after 10 " << warm << " kB, end " << last << " kB, peak " << peak << " kB; fds "
                  << fdBefore << " -> " << fdAfter << "\n";
        if (result != 0 || published != count || finished != count) {
            state.SkipWithError(("not every acquisition was published: " + err.str()).c_str());
        } else if (fdAfter != fdBefore) {
            state.SkipWithError("file descriptors leaked");
        } else if (last - warm > 16 * 1024) {
            state.SkipWithError("resident memory grew by more than 16 MB after the first 10 acquisitions");
        }
    }
}
BENCHMARK(BM_Soak)->Arg(200)->Iterations(1)->Unit(benchmark::kSecond);

// One acquisition's split, in milliseconds.
struct Split {
    double read = 0;    // ReadImage, X-ray image and dark
    double files = 0;   // FinishAcquisition up to the hand-off (in-process: total minus reconstruction)
    double rebuild = 0; // OrvaneRbld until the ".NFO" is published, or FinishInProcess
    double Total() const { return read + files + rebuild; }
};

// Size-2 acquisitions; `handOff`: OrvaneRbld beside the program, else in-process.
void BM_Latency(benchmark::State& state) {
    const bool handOff = state.range(0) != 0;
    const int count = 8;
    World& world = TheWorld();
    for (auto _ : state) {
        RemoveResults(world.Images());
        std::ostringstream err;
        std::vector<Split> splits;
        Split current;
        Clock::time_point readStart{};
        bool inRead = false;
        orvane::HeadlessOptions o = BaseOptions(err);
        o.acquisitions = count + 1; // the first one fetches the calibration
        o.readImage = [&](orvane::AcqFlags flags, std::optional<orvane::ScreenPoint> preview,
                          std::int32_t* energy, int slot, orvane::RawImage& out) {
            // The exposure was seen by the status read just before this call (state 3).
            if (!inRead) {
                readStart = Clock::now();
                inRead = true;
            }
            const int r = orvane::ReadImage(flags, preview, energy, slot, out);
            if (r != orvane::kReadImageDarkStarted) {
                current.read = Ms(Clock::now() - readStart);
                inRead = false;
            }
            return r;
        };
        o.finish = [&](orvane::RawImage& image, int slot, const orvane::DisplayState& d) {
            const orvane::ResultStage stage =
                Stage(d, handOff ? fs::path(ORVANE_BIN_DIR) : world.NoProgram());
            const auto t0 = Clock::now();
            try {
                orvane::FinishAcquisition(image, slot, stage);
            } catch (const std::exception& e) {
                err << "finish: " << e.what() << "\n";
            }
            const auto t1 = Clock::now();
            if (handOff) {
                // OrvaneRbld publishes the descriptor.
                for (int i = 0; i < 60000 && Published(world.Images()).empty(); ++i)
                    std::this_thread::sleep_for(std::chrono::microseconds(500));
                current.files = Ms(t1 - t0);
                current.rebuild = Ms(Clock::now() - t1);
            } else {
                // The in-process share, timed alone on the same samples.
                const fs::path working = world.Images() / "LASBENCH.TMP";
                fs::copy_file(world.Images() / orvane::kLastRawName, working,
                              fs::copy_options::overwrite_existing);
                orvane::AcquisitionRecord record;
                record.slot = slot;
                record.width = image.Width();
                record.height = image.Height();
                std::uint32_t serial = 0;
                if (stage.readSerialNumber) stage.readSerialNumber(slot, serial);
                record.serial = serial;
                const auto p0 = Clock::now();
                (void)orvane::FinishInProcess(working, record, stage);
                const double inProcess = Ms(Clock::now() - p0);
                current.rebuild = inProcess;
                current.files = std::max(0.0, Ms(t1 - t0) - inProcess);
            }
            if (Published(world.Images()).empty()) err << "not published\n";
            splits.push_back(current);
            RemoveResults(world.Images());
        };
        const int result = orvane::RunHeadlessOnBus(o, true);
        orvane::DropPendingImage();
        if (result != 0 || splits.size() != std::size_t(count + 1) || !err.str().empty()) {
            state.SkipWithError(("the run failed: " + err.str()).c_str());
            break;
        }
        splits.erase(splits.begin());
        std::vector<double> read, files, rebuild, total;
        for (const Split& s : splits) {
            read.push_back(s.read);
            files.push_back(s.files);
            rebuild.push_back(s.rebuild);
            total.push_back(s.Total());
        }
        state.SetIterationTime(Median(total) / 1000.0);
        state.counters["read_correction_ms"] = Median(read);
        state.counters["result_files_ms"] = Median(files);
        state.counters["reconstruction_ms"] = Median(rebuild);
        state.counters["total_ms"] = Median(total);
        state.counters["total_max_ms"] = *std::max_element(total.begin(), total.end());
        std::cerr << (handOff ? "hand-off" : "in-process") << ": median " << Median(total) << " ms = read "
                  << Median(read) << " + files " << Median(files) << " + reconstruction " << Median(rebuild)
                  << " (max " << *std::max_element(total.begin(), total.end()) << ")\n";
    }
}
BENCHMARK(BM_Latency)
    ->ArgName("handoff")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    TheWorld();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
