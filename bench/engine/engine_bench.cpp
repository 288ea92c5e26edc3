// Speed of each correction stage and of the default chain (one dark, calibration,
// 3 x 3 median, orientation) on size-1 (arg 0) and size-2 (arg 1) images.
#include "image/acq_flags.h"
#include "image/calibration_file.h"
#include "image/correction_chain.h"
#include "image/correction_steps.h"
#include "image/neighbourhood_filters.h"
#include "image/orientation.h"
#include "image/pixel_unpack.h"
#include "image/quick_look.h"
#include "image/raw_image.h"
#include "imaging/sample_turns.h"
#include "support/reference_filters.h"

#include <benchmark/benchmark.h>

#ifdef ORVANE_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

namespace orvane {
namespace {

// A smooth picture with noise, like a radiograph, values inside the aligned range.
std::vector<std::uint16_t> Picture(int w, int h, unsigned seed, int base) {
    // A fixed seed repeats the same picture in each run of a build, so timings are taken on equal
    // data.
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 40.0);
    std::vector<std::uint16_t> p(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The wave swings by up to 3000 around base, with noise of standard deviation 40 on
            // top. Base 9000 gives about 6000 to 12000, clear of the limits below, while base 3500
            // would fall to about 500, so its low parts are held at 3001.
            const double v = base + 3000.0 * std::sin(x * 0.01) * std::cos(y * 0.013) + noise(rng);
            p[std::size_t(y) * std::size_t(w) + std::size_t(x)] =
                std::uint16_t(std::clamp(v, 3001.0, 14999.0));
        }
    return p;
}

// Four samples go into 7 bytes, 14 bits each: 8 samples make 2 groups and 14 bytes. The division
// drops a last group of fewer than four, so the pixel count should be a multiple of 4.
std::vector<std::uint8_t> Pack(const std::vector<std::uint16_t>& p) {
    std::vector<std::uint8_t> out(p.size() / 4 * 7);
    for (std::size_t g = 0; g < p.size() / 4; ++g) PackGroup(&p[g * 4], &out[g * 7]);
    return out;
}

// Makes a calibration in memory for a picture of w by h, with one class byte per pixel and a fixed
// seed, so that both the in-memory and the file benchmark work on the same map.
FfcFile Calibration(int w, int h) {
    FfcFile f;
    f.header.width = w;
    f.header.height = h;
    f.header.gainDivisor = 1;
    f.header.neutralClass = 100;
    f.header.referenceEnergy = 4000;
    f.classes.resize(std::size_t(w) * std::size_t(h));
    std::mt19937 rng(5);
    // rng() % 21 is 0 to 20, so the classes run from 90 to 110, evenly around the neutral class of
    // 100.
    for (auto& c : f.classes) c = std::uint8_t(90 + rng() % 21);
    // Scatters the value 255, outside the range above, over the map. Positions may repeat, so at
    // most 800 pixels get it.
    for (int i = 0; i < 800; ++i) f.classes[rng() % f.classes.size()] = 255;
    return f;
}

// Holds the inputs for one image size, built once and shared by the benchmarks: packed pictures
// for the unpacking stages, plain samples for the later ones, and the calibration both in memory
// and as a file. The benchmarks work on copies or separate outputs, because a change made here
// would carry over into those that run later. The file lives as long as the object.
struct Fixture {
    ImageGeometry g;
    std::vector<std::uint8_t> xrayPacked, darkPacked;
    std::vector<std::uint16_t> corrected; // delivered size, inverted
    FfcFile ffc;
    std::filesystem::path ffcPath;

    explicit Fixture(int slot) : g(GeometryOfSlot(slot)) {
        // Different seeds keep the noise of the X-ray and the dark independent, and the higher
        // base keeps the X-ray mostly above the dark.
        xrayPacked = Pack(Picture(g.width, g.height, 1, 9000));
        darkPacked = Pack(Picture(g.width, g.height, 2, 3500));
        corrected = Picture(g.width, g.height, 3, 8000);
        // The calibration has four rows fewer than the picture, so code that applies it must use
        // height - 4 as well.
        ffc = Calibration(g.width, g.height - 4);
        // The process id and the slot keep two runs at once, and the two sizes in one run, from
        // writing the same file.
        ffcPath = std::filesystem::temp_directory_path() /
                  ("orvane_bench_" + std::to_string(::getpid()) + "_" + std::to_string(slot) + ".FFC");
        // The file is a 128-byte header followed by the class bytes, so its size is 128 + width *
        // (height - 4). Header bytes not set below stay zero, and the numbers are stored in the
        // byte order of the machine.
        std::vector<std::uint8_t> bytes(128, 0);
        std::memcpy(&bytes[0], &ffc.header.width, 4);
        std::memcpy(&bytes[4], &ffc.header.height, 4);
        std::memcpy(&bytes[8], &ffc.header.referenceEnergy, 2);
        std::memcpy(&bytes[16], &ffc.header.gainDivisor, 4);
        std::memcpy(&bytes[20], &ffc.header.neutralClass, 1);
        bytes.insert(bytes.end(), ffc.classes.begin(), ffc.classes.end());
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before a benchmark opens it.
        std::ofstream(ffcPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    ~Fixture() { std::filesystem::remove(ffcPath); }
};

// The first call builds both sizes, whichever slot it asks for, and later calls return the same
// objects. Benchmarks call it before their loop, so the building is not timed. A slot other than 0
// gives size 2.
Fixture& Get(int slot) {
    static Fixture size1(0), size2(1);
    return slot == 0 ? size1 : size2;
}

void BM_Unpack(benchmark::State& state) {
    Fixture& f = Get(int(state.range(0)));
    std::vector<std::uint16_t> out(f.g.PixelCount());
    for (auto _ : state) {
        // A new reader is made in each iteration, so its construction is part of the measured
        // time.
        PackedReader r(f.xrayPacked, out.size(), 0, LostByteReplacement::PreviousGroupLast);
        r.ReadAll(out.data());
        // Makes the compiler treat the result as used, so it cannot drop the work as dead code.
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_UnpackWithLostBytes(benchmark::State& state) {
    Fixture& f = Get(int(state.range(0)));
    std::vector<std::uint16_t> out(f.g.PixelCount());
    for (auto _ : state) {
        // Differs from BM_Unpack in the third argument alone, 1000000 instead of 0, so the gap
        // between the two results is the cost of that case.
        PackedReader r(f.xrayPacked, out.size(), 1000000, LostByteReplacement::PreviousGroupLast);
        r.ReadAll(out.data());
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_SubtractDark(benchmark::State& state) {
    Fixture& f = Get(int(state.range(0)));
    std::vector<std::uint16_t> x(f.g.PixelCount()), d(f.g.PixelCount()), out(f.g.PixelCount());
    // Both pictures are unpacked once before the loop, which then times the subtraction alone. The
    // result goes to a third buffer, so each iteration sees the same inputs.
    PackedReader(f.xrayPacked, x.size(), 0, LostByteReplacement::PreviousGroupLast).ReadAll(x.data());
    PackedReader(f.darkPacked, d.size(), 0, LostByteReplacement::Zero).ReadAll(d.data());
    for (auto _ : state) {
        SubtractDark(x, d, out, false);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_FiveDarkMedian(benchmark::State& state) {
    Fixture& f = Get(int(state.range(0)));
    std::vector<std::uint16_t> d(f.g.PixelCount());
    PackedReader(f.darkPacked, d.size(), 0, LostByteReplacement::Zero).ReadAll(d.data());
    // All five darks hold the same samples, so this times the median on equal values, not on darks
    // that differ by noise.
    std::vector<std::uint16_t> a = d, b = d, c = d, e = d, work(d.size());
    for (auto _ : state) {
        // work is both an input and the buffer of the result, so it is filled again each time;
        // that copy is timed too.
        work = d;
        MedianOfFiveDarks(work, a, b, c, e);
        benchmark::DoNotOptimize(work.data());
    }
}

void BM_Calibration(benchmark::State& state) {
    Fixture& f = Get(int(state.range(0)));
    // Must match the height the fixture gave its calibration, which has one class per pixel of
    // this smaller picture.
    const int w = f.g.width, h = f.g.height - 4;
    std::vector<std::uint16_t> px(f.corrected.begin(), f.corrected.begin() + std::ptrdiff_t(w * h));
    for (auto _ : state) {
        // The calibration changes the samples in place, so each iteration starts from a fresh
        // copy; its allocation and copying are in the measured time.
        auto work = px;
        // 4400 is 10 percent above the reference energy of 4000 in the fixture, so the two
        // energies differ.
        ApplyCalibration(work, w, h, f.ffc, true, 4400);
        benchmark::DoNotOptimize(work.data());
    }
}

void BM_CalibrationFromFile(benchmark::State& state) {
    Fixture& f = Get(int(state.range(0)));
    // Four rows shorter than the picture, to match the size written in the calibration file.
    RawImage img = RawImage::Allocate(f.g.width, f.g.height - 4);
    img.SetEnergy(4400);
    for (auto _ : state) {
        // Puts the uncorrected samples back, since the step below works in place. The copy is
        // timed, as is the reading of the file.
        std::copy(f.corrected.begin(), f.corrected.begin() + std::ptrdiff_t(img.PixelCount()), img.Pixels());
        CorrectWithCalibrationFile(img, f.ffcPath, true);
        benchmark::DoNotOptimize(img.Pixels());
    }
}

void BM_FillLevelAndCorners(benchmark::State& state) {
    Fixture& f = Get(int(state.range(0)));
    auto px = f.corrected;
    for (auto _ : state) {
        // FillLevel is an argument, so it has read the whole picture before FillCorners changes a
        // sample. px is a copy, which keeps the shared picture unchanged.
        FillCorners(px, f.g.width, f.g.height, f.g.cornerSize, FillLevel(px));
        benchmark::DoNotOptimize(px.data());
    }
}

// The filter is a template argument, so each one gets the same loop and the results can be
// compared directly.
template <void (*Filter)(std::span<std::uint16_t>, int, int, int)> void BM_Filter(benchmark::State& state) {
    Fixture& f = Get(int(state.range(0)));
    std::vector<std::uint16_t> work(f.corrected.size());
    for (auto _ : state) {
        // The filters work in place, and without a fresh copy each iteration would filter the
        // output of the one before. The pause keeps that copy out of the time.
        state.PauseTiming();
        work = f.corrected;
        state.ResumeTiming();
        Filter(work, f.g.width, f.g.height, f.g.cornerSize);
        benchmark::DoNotOptimize(work.data());
    }
}

void BM_Orientation(benchmark::State& state) {
    // One argument carries two values, the size slot in the tens and the orientation in the ones:
    // 12 is slot 1, orientation 2.
    Fixture& f = Get(int(state.range(0) / 10));
    const int orientation = int(state.range(0) % 10);
    RawImage img = RawImage::Allocate(f.g.width, f.g.height);
    std::copy(f.corrected.begin(), f.corrected.end(), img.Pixels());
    for (auto _ : state) {
        OrientImage(img, OrientationOf(AcqFlags(orientation)));
        // Orientations 1 and 3 swap width and height, so the size is put back for the next
        // iteration to start from the same shape. The samples are not put back.
        if (orientation == 1 || orientation == 3) img.SetSize(f.g.width, f.g.height);
        benchmark::DoNotOptimize(img.Pixels());
    }
}

// A quarter turn into a separate buffer (what cv::rotate does): arg 1 clockwise, 2 the
// anti-transpose, 3 the transpose, tens the image size.
void BM_TurnSamples(benchmark::State& state) {
    Fixture& f = Get(int(state.range(0) / 10));
    const SampleTurn turns[] = {SampleTurn::Clockwise, SampleTurn::AntiTranspose, SampleTurn::Transpose};
    // The ones digit must be 1 to 3, as it is lowered by one to index the table: 12 takes slot 1
    // and turns[1], the anti-transpose.
    const SampleTurn turn = turns[state.range(0) % 10 - 1];
    std::vector<std::uint16_t> out(f.corrected.size());
    for (auto _ : state) {
        TurnSamples(f.corrected.data(), f.g.width, f.g.height, turn, out.data());
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_QuickLook(benchmark::State& state) {
    Fixture& f = Get(int(state.range(0)));
    // The returned bytes live until the end of the full expression, so the pointer is still valid
    // inside DoNotOptimize.
    for (auto _ : state) benchmark::DoNotOptimize(QuickLookBytes(f.corrected).data());
}

// The default chain after the transfer: unpack the X-ray and the dark, subtract, drop
// the rows, calibrate (file read included), fill, 3 x 3 median, orientation 0.
void BM_DefaultChain(benchmark::State& state) {
    Fixture& f = Get(int(state.range(0)));
    // The leading 0 is the orientation; the other flags switch on the calibration, its adjustment
    // and the 3 x 3 median.
    const AcqFlags flags = 0 | acq_flags::kApplyFFC | acq_flags::kAdjustFFC | acq_flags::kApplyMedian3;
    std::vector<std::uint16_t> dark(f.g.PixelCount());
    for (auto _ : state) {
        RawImage img = RawImage::Allocate(f.g.width, f.g.height);
        PackedReader(f.xrayPacked, dark.size(), 0, LostByteReplacement::PreviousGroupLast)
            .ReadAll(img.Pixels());
        PackedReader(f.darkPacked, dark.size(), 0, LostByteReplacement::Zero).ReadAll(dark.data());
        // The X-ray is both input and output here, so the chain needs no third buffer, unlike
        // BM_SubtractDark.
        SubtractDark(img.PixelSpan(), dark, img.PixelSpan(), false);
        img.SetEnergy(4400);
        // The calibration is handed in as a callback that the tail calls at its place in the
        // chain. Its file has height - 4 rows while img starts with the full height, so the rows
        // have to be dropped before it runs.
        RunCorrectionTail(img, flags, f.g.cornerSize, 5000,
                          [&](RawImage& r) { CorrectWithCalibrationFile(r, f.ffcPath, true); });
        benchmark::DoNotOptimize(img.Pixels());
    }
}

#ifdef ORVANE_BENCH_OPENCV
// OpenCV on the same 16-bit pictures, one thread: its median and box filters (each
// window read from the original, not the sequential rule above) and its quarter turn.
template <typename Run> void OpenCvOn(benchmark::State& state, Run run) {
    // OpenCV may otherwise spread a filter over several threads, which would not compare with the
    // single-threaded loops here.
    cv::setNumThreads(1);
    Fixture& f = Get(int(state.range(0)));
    // cv::Mat takes rows before columns. src refers to the fixture's samples without copying them,
    // so run must not write to it; dst is allocated by the first call and reused after that, as
    // its size and type stay the same.
    cv::Mat src(f.g.height, f.g.width, CV_16U, f.corrected.data()), dst;
    for (auto _ : state) {
        run(src, dst);
        benchmark::DoNotOptimize(dst.data);
    }
}
void BM_OpenCvMedianBlur3(benchmark::State& state) {
    OpenCvOn(state, [](const cv::Mat& s, cv::Mat& d) { cv::medianBlur(s, d, 3); });
}
void BM_OpenCvMedianBlur5(benchmark::State& state) {
    OpenCvOn(state, [](const cv::Mat& s, cv::Mat& d) { cv::medianBlur(s, d, 5); });
}
void BM_OpenCvBlur5(benchmark::State& state) {
    OpenCvOn(state, [](const cv::Mat& s, cv::Mat& d) { cv::blur(s, d, cv::Size(5, 5)); });
}
// The counterpart of BM_TurnSamples with argument 11.
void BM_OpenCvRotate(benchmark::State& state) {
    OpenCvOn(state, [](const cv::Mat& s, cv::Mat& d) { cv::rotate(s, d, cv::ROTATE_90_CLOCKWISE); });
}
// The counterpart of BM_TurnSamples with argument 13.
void BM_OpenCvTranspose(benchmark::State& state) {
    OpenCvOn(state, [](const cv::Mat& s, cv::Mat& d) { cv::transpose(s, d); });
}
BENCHMARK(BM_OpenCvMedianBlur3)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvMedianBlur5)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvBlur5)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvRotate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvTranspose)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#endif

BENCHMARK(BM_Unpack)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnpackWithLostBytes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SubtractDark)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FiveDarkMedian)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Calibration)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalibrationFromFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillLevelAndCorners)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// Name replaces the name that would be made from the template expression, so the results list
// stays readable.
BENCHMARK(BM_Filter<Mean5x5InPlace>)->Name("BM_Mean5x5")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Filter<Median3x3InPlace>)->Name("BM_Median3x3")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Filter<Median5x5InPlace>)->Name("BM_Median5x5")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// Runs through the same loop as BM_Median3x3, so its size-2 result compares directly with that
// one.
BENCHMARK(BM_Filter<reference::Median3x3InPlace>)
    ->Name("BM_Median3x3Reference")
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
// The tens digit is 1 in all four, so the orientations 0 to 3 are timed on size 2.
BENCHMARK(BM_Orientation)->Arg(10)->Arg(11)->Arg(12)->Arg(13)->Unit(benchmark::kMillisecond);
// Starts at 11 because the ones digit 0 has no entry in the table of turns.
BENCHMARK(BM_TurnSamples)->Arg(11)->Arg(12)->Arg(13)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuickLook)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DefaultChain)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace orvane
