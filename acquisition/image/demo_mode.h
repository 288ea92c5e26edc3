#pragma once
// Demo mode's image read: a stored demo file beside the program stands in for the
// sensor. Up to ten files "DEMO_K2_*.RAW" hold already corrected, inverted 16-bit pixels;
// their size tells their geometry. The read waits like a real one (through a sleep hook,
// so that tests stay fast), shows the quick-look picture and orients the image.
#include "image/acq_flags.h"
#include "image/raw_image.h"
#include "image/screen_point.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace orvane {

class QuickLookPreview;

inline constexpr std::size_t kDemoReadBytes = 4422090; // 1300 x 1700 x 2 + 2090
inline constexpr std::size_t kMaxDemoFiles = 10;
inline constexpr std::uint32_t kDemoDefaultEnergy = 4500;
inline constexpr std::uint32_t kDemoIntegrationTime = 100;
inline constexpr const char* kDemoSensorText = "DEMO_ACQ_KAVRO\xC2\xB2";

// The waits of a demo read: the time a real transfer takes, then the correction's.
inline constexpr std::uint32_t kDemoTransferMs = 2000;
inline constexpr std::uint32_t kDemoCorrectionMs = 2500;

// The dose of a demo exposure with an inside sensor: the values of the dose report that
// demo mode writes for the dose balloon (the threshold and energy come from the exposure).
struct DemoDose {
    int kv = 0;        // tube voltage, kV
    int ma = 0;        // tube current, mA
    int timeSet = 0;   // exposure time set, ms
    int timeDone = 0;  // exposure time measured, ms
    int dap = 0;       // dose-area product
    int cone = 0;      // cone: 0 standard, 1..3
    int airDose = 0;   // air dose
    int cutMethod = 0; // 1: the exposure was cut short by the exposure control
};
inline constexpr DemoDose kDemoDose{
    .kv = 70, .ma = 4, .timeSet = 200, .timeDone = 128, .dap = 22, .cone = 1, .airDose = 28, .cutMethod = 1};
// The energy of a demo inside exposure: this much above the exposure-control threshold
// (AXO_K2INSIDE_THRESHOLD).
inline constexpr std::int32_t kDemoEnergyOverThreshold = 1;

struct DemoGeometry {
    int width = 0;
    int height = 0;
    bool operator==(const DemoGeometry&) const = default;
};

// Geometry of a demo file of `bytes` bytes: 4 409 600 -> 1300 x 1696, 2 984 000 ->
// 1000 x 1492, 4 399 200 -> 1300 x 1692, any other -> 1000 x 1496.
DemoGeometry DemoGeometryOfSize(std::uintmax_t bytes);

// The four file sizes of the table, for the demo file generator (each width x height x 2).
inline constexpr std::uintmax_t kDemoSizeT2 = 4409600;
inline constexpr std::uintmax_t kDemoSizeT1Short = 2984000;
inline constexpr std::uintmax_t kDemoSizeT2Short = 4399200;
inline constexpr std::uintmax_t kDemoSizeT1 = 2992000;

// Up to ten regular files of `folder` whose names match "DEMO_K2_*.RAW" (without regard
// to case), in the order the directory listing gives them.
std::vector<std::filesystem::path> CollectDemoFiles(const std::filesystem::path& folder);

// The random generator of the C runtime the program was built with (seeded by the tick
// count): each value 0..32767.
class DemoRandom {
public:
    explicit DemoRandom(std::uint32_t seed) : state_(seed) {}
    int Next() {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<int>((state_ >> 16) & 0x7FFF);
    }

private:
    std::uint32_t state_;
};

// The file index for a random value: rand x count / 32768 rounded, the last file when
// that equals the count.
int DemoFileIndex(int randomValue, int count);

// Quick-look picture bytes of 16-bit pixels (65 536-bin histogram; 2/10000 of the
// pixels cut at each end; each byte the complement of the level).
std::vector<std::uint8_t> DemoQuickLookBytes(std::span<const std::uint16_t> pixels);

struct DemoEnvironment {
    std::filesystem::path folder;                // where the demo files are (the program's folder)
    std::function<std::uint32_t()> tickCount;    // seeds the choice; empty: the clock
    std::function<void(std::uint32_t ms)> sleep; // the waits of a read; empty: real sleeps
    QuickLookPreview* preview = nullptr;         // the quick look's screen; null: none drawn
};

// Reads a demo image into `out`: orientation from `flags` bits 0-3; energy value
// `energyValue` (4500 when below 1) into the header and `energy`; integration time 100.
// Without a usable file the image is the zeroed 1000 x 1496 picture. Returns kReadImageOk.
int ReadDemoImage(AcqFlags flags, std::optional<ScreenPoint> preview, std::int32_t* energy, RawImage& out,
                  std::int32_t energyValue, const DemoEnvironment& env);

} // namespace orvane
