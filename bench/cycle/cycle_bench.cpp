// The whole acquisition in this process: the headless cycle against the simulated
// sensor, the real image read (dark, calibration, filters, orientation) and the real
// result stage.
//
//   BM_Soak          200 acquisitions in a row, finished in-process; every one must be
//                    published; resident memory (VmRSS) sampled after each, open file
//                    descriptors counted before and after.
//   BM_AcquisitionTail/...  size-2 images: from the last byte of the image transfers to
//                    the published ".NFO", finished in process or by OrvaneRbld (the
//                    simulated sensor's images are made before the measured part), with
//                    the USB capture off or on ([USB] Capture: every transfer of the run,
//                    the images included, goes to a pcapng file).
//
// HOME and the XDG folders point into a temporary folder for the whole run.
#include "config/folders.h"
#include "config/parameters.h"
#include "config/settings_keys.h"
#include "config/settings_store.h"
#include "cycle/acq_cycle.h"
#include "cycle/headless_runner.h"
#include "image/calibration_fetch.h"
#include "image/read_image.h"
#include "output/result_files.h"
#include "output/result_stage.h"
#include "platform/process.h"
#include "program/sensor_bus.h"
#include "sensor/protocol_codes.h"
#include "sensor/sensor_link.h"
#include "sensor/usb_device.h"
#include "simulator/content/phantom_content.h"
#include "simulator/setup/simulator_setup.h"
#include "simulator/simulated_bus.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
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
        orvane::settings::SetImagesPath(images_.string());
        orvane::WriteIniInt("SIMULATOR", "Sensors", 1);
        orvane::WriteIniInt("SIMULATOR", "Sensor1Size", 2);
        orvane::WriteIniInt("SIMULATOR", "Sensor1ExposureDelay", 0);
        orvane::WriteIniInt("SIMULATOR", "Sensor1NeedsInit", 0);
    }
    ~World() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    const fs::path& Images() const { return images_; }
    const fs::path& NoProgram() const { return noProgram_; }
    orvane::ImageReader& Reader() { return reader_; }
    orvane::SensorLink& Link() { return link_; }

private:
    fs::path root_, images_, noProgram_;
    orvane::ParametersScope parameters_;
    orvane::SensorLink link_;
    // The image read with the extractor of the build.
    orvane::ImageReader reader_{orvane::ImageReadFolders{fs::path(ORVANE_BIN_DIR), std::nullopt}};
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
    o.link = &TheWorld().Link();
    o.readImage = [](orvane::AcqFlags flags, std::optional<orvane::ScreenPoint> preview, std::int32_t* energy,
                     int slot, orvane::RawImage& out) {
        return TheWorld().Reader().ReadImage(TheWorld().Link(), flags, preview, energy, slot, out);
    };
    return o;
}

orvane::ResultStage Stage(const orvane::DisplayState& d, const fs::path& programFolder) {
    orvane::ResultStage st = orvane::MakeResultStage(TheWorld().Link());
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
        // The simulated bus of [SIMULATOR], as the program's "/simulator" installs it.
        orvane::InstalledSimulator simulator(world.Link(), orvane::ReadSimulatorSetup());
        o.serviceBus = [&simulator](std::uint32_t nowMs) { simulator.Service(nowMs); };
        const auto start = Clock::now();
        const int result = orvane::RunHeadlessOnBus(o, true);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        world.Reader().DropPendingImage();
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

// What the simulated sensor delivers, made before the measured part: the X-ray images of
// the first exposures and a run of dark images, each made once by the phantom and then
// only copied. Everything else goes to the phantom itself.
class PreparedContent final : public orvane::sim::SensorContent {
public:
    PreparedContent(std::shared_ptr<orvane::sim::PhantomContent> inner, const orvane::sim::SensorIdentity& id,
                    int exposures)
        : inner_(std::move(inner)) {
        for (int e = 0; e < exposures; ++e) xray_.push_back(inner_->XrayImage(id, e));
        for (int d = 0; d < exposures + 4; ++d) dark_.push_back(inner_->DarkImage(id, false));
    }
    std::vector<std::uint8_t> XrayImage(const orvane::sim::SensorIdentity& id, int exposure) override {
        if (exposure >= 0 && std::size_t(exposure) < xray_.size()) return xray_[std::size_t(exposure)];
        return inner_->XrayImage(id, exposure);
    }
    std::vector<std::uint8_t> DarkImage(const orvane::sim::SensorIdentity& id, bool xrays) override {
        if (!xrays && nextDark_ < dark_.size()) return dark_[nextDark_++];
        return inner_->DarkImage(id, xrays);
    }
    std::vector<std::uint8_t> PhotodiodeSamples(const orvane::sim::SensorIdentity& id, bool duringDark,
                                                bool xrays) override {
        return inner_->PhotodiodeSamples(id, duringDark, xrays);
    }
    std::uint16_t IntegrationTime(const orvane::sim::SensorIdentity& id) override {
        return inner_->IntegrationTime(id);
    }
    std::uint32_t Energy(const orvane::sim::SensorIdentity& id) override { return inner_->Energy(id); }
    std::vector<std::uint8_t> CalibrationArchive(const orvane::sim::SensorIdentity& id) override {
        return inner_->CalibrationArchive(id);
    }

private:
    std::shared_ptr<orvane::sim::PhantomContent> inner_;
    std::vector<std::vector<std::uint8_t>> xray_, dark_;
    std::size_t nextDark_ = 0;
};

// The bus as the sensor link sees it, noting when an image transfer (X-ray or dark)
// hands its last byte over.
class TimedBus final : public orvane::UsbBus {
public:
    explicit TimedBus(orvane::UsbBus& inner) : inner_(inner) {}
    std::unique_ptr<orvane::UsbDevice> CreateDevice() override;
    void SetDeviceChangeCallback(std::function<void()> onChange) override {
        inner_.SetDeviceChangeCallback(std::move(onChange));
    }
    Clock::time_point lastImageByte{};

private:
    orvane::UsbBus& inner_;
};

class TimedImageEndpoint final : public orvane::UsbEndpoint {
public:
    TimedImageEndpoint(orvane::UsbEndpoint& inner, TimedBus& bus) : inner_(inner), bus_(bus) {}
    std::uint8_t Address() const override { return inner_.Address(); }
    void SetTimeout(std::uint32_t ms) override { inner_.SetTimeout(ms); }
    std::uint32_t Timeout() const override { return inner_.Timeout(); }
    bool XferData(std::uint8_t* buffer, std::size_t& length) override {
        const bool ok = inner_.XferData(buffer, length);
        bus_.lastImageByte = Clock::now();
        return ok;
    }
    bool BeginDataXfer(std::uint8_t* buffer, std::size_t length) override {
        return inner_.BeginDataXfer(buffer, length);
    }
    bool WaitForXfer(std::uint32_t timeoutMs) override { return inner_.WaitForXfer(timeoutMs); }
    bool FinishDataXfer(std::size_t& received) override {
        const bool ok = inner_.FinishDataXfer(received);
        bus_.lastImageByte = Clock::now();
        return ok;
    }

private:
    orvane::UsbEndpoint& inner_;
    TimedBus& bus_;
};

class TimedDevice final : public orvane::UsbDevice {
public:
    TimedDevice(std::unique_ptr<orvane::UsbDevice> inner, TimedBus& bus)
        : inner_(std::move(inner)), bus_(bus) {}
    int DeviceCount() override { return inner_->DeviceCount(); }
    bool Open(int position) override {
        image_.reset();
        return inner_->Open(position);
    }
    std::uint16_t VendorId() const override { return inner_->VendorId(); }
    std::uint16_t ProductId() const override { return inner_->ProductId(); }
    std::string DeviceText() const override { return inner_->DeviceText(); }
    void Close() override {
        image_.reset();
        inner_->Close();
    }
    bool IsHandleValid() const override { return inner_->IsHandleValid(); }
    orvane::UsbEndpoint* EndPointOf(std::uint8_t address) override {
        orvane::UsbEndpoint* ep = inner_->EndPointOf(address);
        if (ep == nullptr || address != orvane::endpoint::ImageIn) return ep;
        if (!image_ || imageInner_ != ep) {
            image_ = std::make_unique<TimedImageEndpoint>(*ep, bus_);
            imageInner_ = ep;
        }
        return image_.get();
    }
    bool ResetPort() override {
        image_.reset();
        return inner_->ResetPort();
    }

private:
    std::unique_ptr<orvane::UsbDevice> inner_;
    TimedBus& bus_;
    std::unique_ptr<TimedImageEndpoint> image_;
    orvane::UsbEndpoint* imageInner_ = nullptr;
};

std::unique_ptr<orvane::UsbDevice> TimedBus::CreateDevice() {
    auto device = inner_.CreateDevice();
    if (!device) return nullptr;
    return std::make_unique<TimedDevice>(std::move(device), *this);
}

// Waits until the file system of `folder` has written out everything.
void SettleDisk(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::syncfs(fd);
    ::close(fd);
}

// The acquisition tail of size-2 images: from the last byte of the last image transfer
// (the dark of the exposure) to the published ".NFO". The simulated sensor's images are
// made before the run (PreparedContent), so the tail holds only the program's own work:
// the dark subtraction and correction, the result files, and the finishing, in process
// (`handoff` 0) or by OrvaneRbld (`handoff` 1: until the ".NFO" appears). The first
// acquisition fetches the calibration and is not counted. Between two acquisitions the
// disk is left to finish its writes (outside the measured part).
void BM_AcquisitionTail(benchmark::State& state) {
    const bool handOff = state.range(0) != 0;
    const bool capture = state.range(1) != 0;
    const int count = 16;
    World& world = TheWorld();
    const fs::path captureFile = world.Images().parent_path() / "bench.pcapng";
    orvane::settings::SetUsbCapture(capture ? captureFile.string() : "");
    const orvane::SimulatorSetup setup = orvane::ReadSimulatorSetup();
    auto phantom = std::shared_ptr<orvane::sim::PhantomContent>(orvane::sim::MakePhantomContent({}));
    auto content = std::make_shared<PreparedContent>(
        phantom, orvane::sim::IdentityOf(setup.config.sensors.at(0)), count + 2);
    orvane::sim::SimulatedBus simulated(setup.config, content);
    TimedBus bus(simulated);
    world.Link().SetBus(&bus);
    for (auto _ : state) {
        RemoveResults(world.Images());
        std::ostringstream err;
        std::vector<double> correction, finishing, tail;
        orvane::HeadlessOptions o = BaseOptions(err);
        o.acquisitions = count + 1;
        o.finish = [&](orvane::RawImage& image, int slot, const orvane::DisplayState& d) {
            const orvane::ResultStage stage =
                Stage(d, handOff ? fs::path(ORVANE_BIN_DIR) : world.NoProgram());
            const Clock::time_point lastByte = bus.lastImageByte;
            const Clock::time_point t0 = Clock::now();
            try {
                orvane::FinishAcquisition(image, slot, stage);
            } catch (const std::exception& e) {
                err << "finish: " << e.what() << "\n";
            }
            // In process the ".NFO" is published when FinishAcquisition returns; after
            // the hand-off OrvaneRbld publishes it.
            while (handOff && Published(world.Images()).empty() &&
                   Clock::now() - t0 < std::chrono::seconds(30))
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            const Clock::time_point published = Clock::now();
            if (Published(world.Images()).empty()) err << "not published\n";
            correction.push_back(Ms(t0 - lastByte));
            finishing.push_back(Ms(published - t0));
            tail.push_back(Ms(published - lastByte));
            // Outside the measured part: the reconstruction program ends, and the disk
            // writes out what this acquisition left to write, as it does in the seconds
            // between two exposures (without this, each acquisition's file syncs would wait
            // for the previous one's writes).
            (void)orvane::process::WaitForStartedChildren(10000);
            RemoveResults(world.Images());
            SettleDisk(world.Images());
        };
        const int result = orvane::RunHeadlessOnBus(o, false);
        world.Reader().DropPendingImage();
        if (result != 0 || tail.size() != std::size_t(count + 1) || !err.str().empty()) {
            state.SkipWithError(("the run failed: " + err.str()).c_str());
            break;
        }
        correction.erase(correction.begin());
        finishing.erase(finishing.begin());
        tail.erase(tail.begin());
        state.SetIterationTime(Median(tail) / 1000.0);
        state.counters["correction_ms"] = Median(correction);
        state.counters["finishing_ms"] = Median(finishing);
        state.counters["tail_ms"] = Median(tail);
        state.counters["tail_max_ms"] = *std::max_element(tail.begin(), tail.end());
        if (capture) {
            std::error_code e;
            state.counters["capture_mb"] = double(fs::file_size(captureFile, e)) / 1e6;
        }
        std::cerr << (handOff ? "hand-off" : "in-process") << (capture ? ", capture on" : "")
                  << ": tail median " << Median(tail) << " ms = correction " << Median(correction)
                  << " + result files and finishing " << Median(finishing) << " (max "
                  << *std::max_element(tail.begin(), tail.end()) << ")\n";
    }
    world.Link().SetBus(nullptr);
    orvane::settings::SetUsbCapture("");
    std::error_code ignored;
    fs::remove(captureFile, ignored);
}
BENCHMARK(BM_AcquisitionTail)
    ->ArgNames({"handoff", "capture"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The in-process finishing alone (FinishInProcess) of a size-2 picture in the same
// process again and again: the share of the acquisition tail that is the result files
// and the picture's finishing without the sensor.
void BM_FinishInProcess(benchmark::State& state) {
    World& world = TheWorld();
    RemoveResults(world.Images());
    const int w = 1300, h = 1696;
    std::vector<std::uint16_t> samples(std::size_t(w) * h);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::uint16_t(3000 + (i * 37) % 9000);
    orvane::AcquisitionRecord record;
    record.slot = 1;
    record.width = w;
    record.height = h;
    record.serial = 150000;
    orvane::ResultStage stage = orvane::MakeResultStage(world.Link());
    stage.imageFolder = world.Images();
    stage.programFolder = world.NoProgram();
    std::vector<double> times;
    for (auto _ : state) {
        const fs::path working = world.Images() / "LASBENCH.TMP";
        {
            std::ofstream out(working, std::ios::binary);
            out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 2));
        }
        SettleDisk(world.Images());
        const auto t0 = Clock::now();
        (void)orvane::FinishInProcess(working, record, stage);
        const double ms = Ms(Clock::now() - t0);
        times.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
        RemoveResults(world.Images());
    }
    state.counters["median_ms"] = Median(times);
}
BENCHMARK(BM_FinishInProcess)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    TheWorld();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
