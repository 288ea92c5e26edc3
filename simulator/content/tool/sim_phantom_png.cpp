// Writes the phantom as the program would show it: X-ray and dark from the simulated
// sensor, dark subtraction, row drop, calibration from the sensor's own file, corner
// fill, 3 x 3 median; then a 2/10000 percentile window to 8 bits, row 0 at the bottom.
//
//   sim_phantom_png <out.png> [size 1|2] [seed] [raw]
// "raw" skips the calibration, to see the gain pattern and the defects.
#include "image/acq_flags.h"
#include "image/calibration_file.h"
#include "image/correction_chain.h"
#include "image/correction_steps.h"
#include "image/pixel_unpack.h"
#include "image/raw_image.h"
#include "simulator/content/phantom_content.h"

#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace orvane;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: sim_phantom_png <out.png> [size 1|2] [seed] [raw]\n");
        return 2;
    }
    const int size = argc > 2 ? std::atoi(argv[2]) : 1;
    const std::uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
    const bool raw = argc > 4 && std::string(argv[4]) == "raw";
    const ImageGeometry g = GeometryOfSlot(size == 2 ? 1 : 0);
    sim::PhantomOptions options;
    options.seed = seed;
    auto content = sim::MakePhantomContent(options);
    const sim::SensorIdentity id{"PHANTOM", 5000, {g.width, g.height}};

    const auto xray = content->XrayImage(id, 0);
    const auto dark = content->DarkImage(id, false);
    RawImage img = RawImage::Allocate(g.width, g.height);
    img.SetEnergy(content->Energy(id));
    std::vector<std::uint16_t> x(g.PixelCount()), d(g.PixelCount());
    PackedReader(xray, x.size(), 0, LostByteReplacement::PreviousGroupLast).ReadAll(x.data());
    PackedReader(dark, d.size(), 0, LostByteReplacement::Zero).ReadAll(d.data());
    SubtractDark(x, d, img.PixelSpan(), false);

    const auto ffcBytes = content->CalibrationFile(id);
    FfcFile ffc;
    const bool haveFfc = ParseFfc(ffcBytes, g.width, g.height - 4, ffc) == FfcStatus::Ok;
    const AcqFlags flags = acq_flags::kDontRotFlip | (raw ? 0 : acq_flags::kApplyFFC) |
                           acq_flags::kAdjustFFC | acq_flags::kApplyMedian3;
    RunCorrectionTail(img, flags, g.cornerSize, id.serial, [&](RawImage& r) {
        if (haveFfc) ApplyCalibration(r.PixelSpan(), r.Width(), r.Height(), ffc, true, r.Energy());
    });

    // Percentile window over the values 1..16383.
    const int w = img.Width(), h = img.Height();
    std::vector<long> hist(16384, 0);
    for (std::size_t i = 0; i < img.PixelCount(); ++i)
        ++hist[std::min<std::uint16_t>(img.Pixels()[i], 16383)];
    const long t = long(img.PixelCount()) * 2 / 10000;
    int lo = 1, hi = 16383;
    for (long s = 0; lo < 16383 && (s += hist[std::size_t(lo)]) < t;) ++lo;
    for (long s = 0; hi > 1 && (s += hist[std::size_t(hi)]) < t;) --hi;
    if (hi <= lo) hi = lo + 1;
    QImage out(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y) {
        uchar* line = out.scanLine(h - 1 - y); // buffer row 0 is the bottom row
        for (int xx = 0; xx < w; ++xx) {
            const int v = img.Pixels()[std::size_t(y) * std::size_t(w) + std::size_t(xx)];
            line[xx] = uchar(std::clamp((v - lo) * 255 / (hi - lo), 0, 255));
        }
    }
    if (!out.save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%dx%d window %d..%d\n", w, h, lo, hi);
    return 0;
}
