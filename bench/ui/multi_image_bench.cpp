// The TWAIN multi-image list on an image folder of 500 acquisitions (size-1 bitmaps,
// 1000 x 1500 8-bit grey, each with its descriptor):
//
//   BM_MultiImageFirstPaint   the window's first paint in multi-image mode, which opens
//                             the folder watch and scans the folder (target < 50 ms);
//                             counters: complete_ms, the time until every thumbnail is
//                             decoded and listed (target < 2 s); thumb_bytes_per_record,
//                             the pixels kept per listed record; rss_kb_per_record, the
//                             growth of the resident memory per record once complete
//                             (first run, after a window on an empty folder).
//   BM_MultiImageRefill       a refill with a folder scan that finds nothing new (what
//                             every poll of a busy folder costs the window's thread).
//
// The folder is written once, before the first run, so the bitmaps are read from the
// page cache. HOME and the XDG folders point into a temporary folder.
#include "config/parameters.h"
#include "config/settings_keys.h"
#include "platform/known_folders.h"
#include "ui/acquisition_folder.h"
#include "ui/main_window.h"
#include "ui/multi_image_list.h"
#include "ui/skin_store.h"
#include "ui/thumbnail_loader.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int kAcquisitions = 500;

long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// A world with an image folder of 500 acquisitions, made once.
struct World {
    World() {
        const std::string root = dir.path().toStdString();
        ::setenv("HOME", root.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        ::setenv("XDG_DOCUMENTS_DIR", (root + "/docs").c_str(), 1);
        orvane::known_folders::OverrideProgramPath(fs::path(ORVANE_BIN_DIR) / "Orvane");
        images = fs::path(root) / "images";
        fs::create_directories(images);
        for (int i = 0; i < kAcquisitions; ++i) {
            const std::string base = "LAS" + std::to_string(1000 + i);
            const fs::path bitmap = images / (base + ".bmp");
            orvane::testing::WriteGreyBitmap(bitmap, QSize(1000, 1500), i % 256, true);
            orvane::testing::WriteDescriptor(images / (base + ".NFO"), bitmap);
            orvane::testing::SetModified(images / (base + ".NFO"), 2 * (kAcquisitions - i));
        }
        orvane::Parameters().TwainMode = true;
        orvane::Parameters().ImageFolderRequest = images.string();
        orvane::settings::SetAcqMultiImages(true);
    }
    orvane::ParametersScope parameters;
    QTemporaryDir dir;
    fs::path images;
};

World& TheWorld() {
    static World world;
    return world;
}

std::unique_ptr<orvane::COrvaneDlg> ListWindow() {
    orvane::ControlWindowParts parts;
    parts.startCycle = false;
    parts.watchDeviceChanges = false;
    parts.rightButtonHeld = [] { return false; };
    auto window = std::make_unique<orvane::COrvaneDlg>(parts);
    window->show();
    window->resize(666, 720);
    QApplication::processEvents();
    return window;
}

void BM_MultiImageFirstPaint(benchmark::State& state) {
    World& world = TheWorld();
    orvane::InstalledSkinStore skins;
    {
        // What every window costs without a record (skin layers, fonts, the loader's
        // threads) is paid once on an empty folder first.
        const fs::path empty = world.images.parent_path() / "empty";
        fs::create_directories(empty);
        orvane::Parameters().ImageFolderRequest = empty.string();
        auto window = ListWindow();
        window->repaint();
        window->EndDialog(0);
        orvane::Parameters().ImageFolderRequest = world.images.string();
    }
    double completeMs = 0, thumbBytes = 0, rssPerRecord = 0;
    bool first = true;
    for (auto _ : state) {
        const long before = ResidentKb();
        auto window = ListWindow();
        orvane::CMultiImageList& list = window->MultiImageList();
        QElapsedTimer clock;
        clock.start();
        window->repaint();
        const double paintSeconds = double(clock.nsecsElapsed()) * 1e-9;
        while (list.Loading() > 0 && clock.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        completeMs = double(clock.nsecsElapsed()) * 1e-6;
        state.SetIterationTime(paintSeconds);
        if (list.Count() != kAcquisitions) state.SkipWithError("not every acquisition was listed");
        qint64 bytes = 0;
        for (const auto& record : list.MultiImages()) {
            if (record->Thumbnail.isNull()) state.SkipWithError("a thumbnail is missing");
            bytes += record->Thumbnail.sizeInBytes();
        }
        thumbBytes = double(bytes) / kAcquisitions;
        // The first run only: later ones reuse what the allocator kept from it.
        if (first) rssPerRecord = double(ResidentKb() - before) / kAcquisitions;
        first = false;
        window->EndDialog(0);
    }
    state.counters["complete_ms"] = completeMs;
    state.counters["thumb_bytes_per_record"] = thumbBytes;
    state.counters["rss_kb_per_record"] = rssPerRecord;
}
BENCHMARK(BM_MultiImageFirstPaint)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// A folder of `count` acquisitions with small bitmaps (40 x 60), made once per count,
// beside the world's folder.
fs::path SmallFolder(int count) {
    const fs::path folder = TheWorld().images.parent_path() / ("small" + std::to_string(count));
    if (fs::exists(folder)) return folder;
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i) {
        const std::string base = "LAS" + std::to_string(10000 + i);
        const fs::path bitmap = folder / (base + ".bmp");
        orvane::testing::WriteGreyBitmap(bitmap, QSize(40, 60), i % 256, true);
        orvane::testing::WriteDescriptor(folder / (base + ".NFO"), bitmap);
        orvane::testing::SetModified(folder / (base + ".NFO"), 2 * (count - i));
    }
    return folder;
}

// The refill of a poll that finds nothing new, on 500 size-1 acquisitions (arg 0) or on
// 100, 500 and 5000 small ones (the growth with the count).
void BM_MultiImageRefill(benchmark::State& state) {
    World& world = TheWorld();
    const int count = int(state.range(0));
    orvane::Parameters().ImageFolderRequest =
        count == 0 ? world.images.string() : SmallFolder(count).string();
    orvane::InstalledSkinStore skins;
    auto window = ListWindow();
    orvane::CMultiImageList& list = window->MultiImageList();
    window->repaint();
    while (list.Loading() > 0) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    if (list.Count() != (count == 0 ? kAcquisitions : count))
        state.SkipWithError("not every acquisition listed");
    for (auto _ : state) list.Refill(true);
    window->EndDialog(0);
    orvane::Parameters().ImageFolderRequest = world.images.string();
}
BENCHMARK(BM_MultiImageRefill)->Arg(0)->Arg(100)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

// One record's thumbnail on the loading thread: the descriptor read, the bitmap read and
// reduced to the list's thumbnail size (arg 0), or to a size given (arg 1: 128 x 128,
// what the PIL comparison uses). The 500 bitmaps are taken in turn, from the page cache.
void BM_MultiImageThumbnail(benchmark::State& state) {
    World& world = TheWorld();
    orvane::InstalledSkinStore skins;
    QSize bound(128, 128);
    if (state.range(0) == 0) {
        auto window = ListWindow();
        bound = window->MultiImageList().ThumbnailBound();
        window->EndDialog(0);
    }
    int i = 0;
    for (auto _ : state) {
        const std::string nfo = (world.images / ("LAS" + std::to_string(1000 + i) + ".NFO")).string();
        const orvane::ThumbnailResult result = orvane::LoadThumbnail(QString::fromStdString(nfo), bound);
        if (result.image.isNull()) state.SkipWithError("no thumbnail");
        benchmark::DoNotOptimize(result.image.constBits());
        i = (i + 1) % kAcquisitions;
    }
    state.counters["width"] = bound.width();
    state.counters["height"] = bound.height();
}
BENCHMARK(BM_MultiImageThumbnail)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
