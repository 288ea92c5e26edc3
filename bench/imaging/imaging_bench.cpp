// Speed of the imaging hot paths on a size-2 sensor picture (1300 x 1700).
#include "imaging/display_conversion.h"
#include "imaging/gaussian_sharpen.h"
#include "imaging/grey_bmp.h"
#include "imaging/grey_dib.h"
#include "imaging/neighbourhood_filter.h"
#include "imaging/point_operations.h"

#include <benchmark/benchmark.h>

#ifdef ORVANE_BENCH_OPENCV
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

void BM_TwoScaleSharpen(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(orvane::TwoScaleSharpen(&GreyPicture()));
}
BENCHMARK(BM_TwoScaleSharpen)->Unit(benchmark::kMillisecond);

void BM_BoxSharpen(benchmark::State& state) {
    const int k = static_cast<int>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(orvane::BoxSharpen(&GreyPicture(), k));
}
BENCHMARK(BM_BoxSharpen)->Arg(3)->Arg(49)->Unit(benchmark::kMillisecond);

void BM_EncodeGreyBmp(benchmark::State& state) {
    const orvane::PicturePtr rgb = orvane::MakeWorkingCopy(GreyPicture());
    for (auto _ : state) benchmark::DoNotOptimize(orvane::EncodeGreyBmp(*rgb));
}
BENCHMARK(BM_EncodeGreyBmp)->Unit(benchmark::kMillisecond);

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

void BM_OpenCvMedian3(benchmark::State& state) {
    cv::Mat plane(kHeight, kWidth, CV_8U);
    for (int y = 0; y < kHeight; ++y) std::memcpy(plane.ptr(y), GreyPicture().Row(y), kWidth);
    cv::Mat out;
    for (auto _ : state) cv::medianBlur(plane, out, 3);
}
BENCHMARK(BM_OpenCvMedian3)->Unit(benchmark::kMillisecond);
#endif

} // namespace
