// Speed of the imaging hot paths on a size-2 sensor picture (1300 x 1700), and of the
// finishing chain both programs run.
#include "imaging/byte_planes.h"
#include "imaging/display_conversion.h"
#include "imaging/finishing_chain.h"
#include "imaging/gauss_blur.h"
#include "imaging/gaussian_sharpen.h"
#include "imaging/grey_bmp.h"
#include "imaging/grey_dib.h"
#include "imaging/neighbourhood_filter.h"
#include "imaging/point_operations.h"
#include "imaging/skin_layer.h"
#include "imaging/stamping.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#ifdef ORVANE_BENCH_OPENCV
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int kWidth = 1300;
constexpr int kHeight = 1700;

// A smooth anatomy-like field with noise, in the sensor's 14-bit range.
const std::vector<std::uint16_t>& Samples16() {
    static const std::vector<std::uint16_t> samples = [] {
        std::vector<std::uint16_t> s(static_cast<std::size_t>(kWidth) * kHeight);
        std::mt19937 random(1);
        std::normal_distribution<double> noise(0.0, 120.0);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const double base = 6000 + 3000 * std::sin(x * 0.01) * std::cos(y * 0.007) + 2 * x;
                s[static_cast<std::size_t>(y) * kWidth + x] =
                    static_cast<std::uint16_t>(std::clamp(base + noise(random), 0.0, 16383.0));
            }
        }
        return s;
    }();
    return samples;
}

const orvane::Picture& GreyPicture() {
    static const orvane::PicturePtr picture = [] {
        std::vector<std::uint16_t> s = Samples16();
        std::uint8_t* grey = orvane::ConvertTo8Bit(s.data(), kWidth, kHeight, false);
        return orvane::MakeGreyBitmap(grey, kWidth, kHeight);
    }();
    return *picture;
}

void BM_ConvertTo8Bit(benchmark::State& state) {
    const bool percentile = state.range(0) != 0;
    std::vector<std::uint16_t> buffer(Samples16().size());
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(buffer.data(), Samples16().data(), buffer.size() * sizeof(std::uint16_t));
        state.ResumeTiming();
        benchmark::DoNotOptimize(orvane::ConvertTo8Bit(buffer.data(), kWidth, kHeight, percentile));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ConvertTo8Bit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The display conversion straight into the 8-bit grey picture (the finishing chain's
// first step; the samples are only read).
void BM_ConvertForDisplay(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(orvane::ConvertForDisplay(Samples16().data(), kWidth, kHeight, false));
}
BENCHMARK(BM_ConvertForDisplay)->Unit(benchmark::kMillisecond);

// The finishing chain of the acquisition program without display settings (conversion,
// sensor mark) and of OrvaneRbld with "/F:63 /V:3" (conversion, filter, "KAVRO").
void BM_FinishingChain(benchmark::State& state) {
    const bool rebuild = state.range(0) != 0;
    const orvane::Picture* mark = orvane::LoadSkinLayer(orvane::kMarkSensor2G);
    orvane::DisplaySettings display;
    if (rebuild) {
        display.filterLevel = 63;
        display.filterType = 3;
    }
    for (auto _ : state) {
        orvane::PicturePtr picture = orvane::ConvertForDisplay(Samples16().data(), kWidth, kHeight, false);
        orvane::ApplyDisplaySettings(picture, display);
        orvane::FinishedPicture finished = rebuild
                                               ? orvane::StampProductText(std::move(picture))
                                               : orvane::StampSensorMark(std::move(picture), mark, "KAVRO");
        orvane::GiveBitmapResolution(finished);
        benchmark::DoNotOptimize(finished.picture.get());
    }
}
BENCHMARK(BM_FinishingChain)->ArgName("rebuild")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_MakeGreyBitmap(benchmark::State& state) {
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(kWidth) * kHeight, 77);
    for (auto _ : state) benchmark::DoNotOptimize(orvane::MakeGreyBitmap(grey.data(), kWidth, kHeight));
}
BENCHMARK(BM_MakeGreyBitmap)->Unit(benchmark::kMillisecond);

void BM_ApplyLuminosityContrast(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(orvane::ApplyLuminosityContrast(&GreyPicture(), 20, 30));
}
BENCHMARK(BM_ApplyLuminosityContrast)->Unit(benchmark::kMillisecond);

void BM_ApplyGamma(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(orvane::ApplyGamma(&GreyPicture(), 150));
}
BENCHMARK(BM_ApplyGamma)->Unit(benchmark::kMillisecond);

void BM_GaussianSharpen(benchmark::State& state) {
    const int type = static_cast<int>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(orvane::GaussianSharpen(&GreyPicture(), 60, type));
}
BENCHMARK(BM_GaussianSharpen)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

// The same filter in place on the 8-bit grey picture (what the finishing chain runs).
void BM_GaussianSharpenGrey(benchmark::State& state) {
    const int type = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        orvane::PicturePtr grey = orvane::ClonePicture(GreyPicture());
        state.ResumeTiming();
        benchmark::DoNotOptimize(orvane::GaussianSharpenGrey(*grey, 60, type));
    }
}
BENCHMARK(BM_GaussianSharpenGrey)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_TwoScaleSharpen(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(orvane::TwoScaleSharpen(&GreyPicture()));
}
BENCHMARK(BM_TwoScaleSharpen)->Unit(benchmark::kMillisecond);

void BM_BoxSharpen(benchmark::State& state) {
    const int k = static_cast<int>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(orvane::BoxSharpen(&GreyPicture(), k));
}
BENCHMARK(BM_BoxSharpen)->Arg(3)->Arg(49)->Unit(benchmark::kMillisecond);

// The 8-bit grey bitmap file of the picture, in memory: from the 8-bit grey picture
// (arg 0) and from its 24-bit working copy (arg 1).
void BM_EncodeGreyBmp(benchmark::State& state) {
    const orvane::PicturePtr rgb = orvane::MakeWorkingCopy(GreyPicture());
    const orvane::Picture& source = state.range(0) == 0 ? GreyPicture() : *rgb;
    for (auto _ : state) benchmark::DoNotOptimize(orvane::EncodeGreyBmp(source));
}
BENCHMARK(BM_EncodeGreyBmp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The filter's blur alone (sigma 8, both passes over a plane of doubles) and its 3 x 3
// median over a byte plane: what the OpenCV comparisons below do.
void BM_GaussBlurPlane(benchmark::State& state) {
    std::vector<double> source(static_cast<std::size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            source[static_cast<std::size_t>(y) * kWidth + x] = GreyPicture().Row(y)[x];
    std::vector<double> plane(source.size());
    for (auto _ : state) {
        state.PauseTiming();
        plane = source;
        state.ResumeTiming();
        orvane::GaussBlurPass(plane.data(), kWidth, kHeight, orvane::BlurAxis::Rows, 8.0, 0.01);
        orvane::GaussBlurPass(plane.data(), kWidth, kHeight, orvane::BlurAxis::Columns, 8.0, 0.01);
        benchmark::DoNotOptimize(plane.data());
    }
}
BENCHMARK(BM_GaussBlurPlane)->Unit(benchmark::kMillisecond);

void BM_Median3Plane(benchmark::State& state) {
    std::vector<std::uint8_t> source(static_cast<std::size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        std::memcpy(source.data() + static_cast<std::size_t>(y) * kWidth, GreyPicture().Row(y), kWidth);
    std::vector<std::uint8_t> plane(source.size());
    for (auto _ : state) {
        state.PauseTiming();
        plane = source;
        state.ResumeTiming();
        orvane::Median3Plane(plane.data(), kWidth, kHeight);
        benchmark::DoNotOptimize(plane.data());
    }
}
BENCHMARK(BM_Median3Plane)->Unit(benchmark::kMillisecond);

#ifdef ORVANE_BENCH_OPENCV
// The same separable blur (sigma 8, 51 taps) on doubles, and a 3 x 3 median.
void BM_OpenCvGaussianBlur(benchmark::State& state) {
    cv::Mat plane(kHeight, kWidth, CV_64F);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) plane.at<double>(y, x) = GreyPicture().Row(y)[x];
    cv::Mat out;
    for (auto _ : state) cv::GaussianBlur(plane, out, cv::Size(51, 51), 8.0, 8.0, cv::BORDER_REPLICATE);
}
BENCHMARK(BM_OpenCvGaussianBlur)->Unit(benchmark::kMillisecond);

// The blur as two explicit 1-D passes with the filter's own 26-tap half kernel (51 taps).
void BM_OpenCvSepFilter2D(benchmark::State& state) {
    cv::Mat plane(kHeight, kWidth, CV_64F);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) plane.at<double>(y, x) = GreyPicture().Row(y)[x];
    const orvane::GaussKernel half = orvane::MakeGaussKernel(8.0, 0.01, kWidth);
    const int n = half.Length();
    cv::Mat kernel(2 * n - 1, 1, CV_64F);
    for (int i = 0; i < n; ++i) kernel.at<double>(n - 1 + i) = kernel.at<double>(n - 1 - i) = half.taps[i];
    cv::Mat out;
    for (auto _ : state)
        cv::sepFilter2D(plane, out, CV_64F, kernel, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
}
BENCHMARK(BM_OpenCvSepFilter2D)->Unit(benchmark::kMillisecond);

// OpenCV's BMP encoder on the same 8-bit grey picture, into a buffer kept between runs.
void BM_OpenCvImencodeBmp(benchmark::State& state) {
    cv::Mat plane(kHeight, kWidth, CV_8U);
    for (int y = 0; y < kHeight; ++y) std::memcpy(plane.ptr(y), GreyPicture().Row(y), kWidth);
    std::vector<uchar> buffer;
    for (auto _ : state) {
        cv::imencode(".bmp", plane, buffer);
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(BM_OpenCvImencodeBmp)->Unit(benchmark::kMillisecond);

void BM_OpenCvMedian3(benchmark::State& state) {
    cv::setNumThreads(1);
    cv::Mat plane(kHeight, kWidth, CV_8U);
    for (int y = 0; y < kHeight; ++y) std::memcpy(plane.ptr(y), GreyPicture().Row(y), kWidth);
    cv::Mat out;
    for (auto _ : state) cv::medianBlur(plane, out, 3);
}
BENCHMARK(BM_OpenCvMedian3)->Unit(benchmark::kMillisecond);
#endif

} // namespace

// The text stamp needs the font database of a GUI application.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
