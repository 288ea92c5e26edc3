// The queue against bad entries and bad PACS behaviour: an entry that can never be sent
// goes to failed/ with one log line and never holds up the others; DCMTK's messages go
// to our log, held to a rate; the end of a run aborts a store that the PACS stalls or
// reads at a trickle, and the entry stays queued.
#include "config/parameters.h"
#include "config/settings_store.h"
#include "dicom/dcmtk_log.h"
#include "dicom/dicom_export.h"
#include "dicom/dicom_settings.h"
#include "dicom/store_queue.h"
#include "dicom/store_sender.h"
#include "dicom_fixture.h"
#include "fake_pacs.h"
#include "program/dicom_sender.h"
#include "support/env_guard.h"
#include "support/file_bytes.h"
#include "support/xdg_world.h"

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/oflog/oflog.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <ostream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::dicom {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace orvane::dicom::testing;

class DicomQueue : public ::testing::Test {
protected:
    void SetUp() override {
        images = dir.path() / "images";
        fs::create_directories(images);
        settings = dir.path() / "Orvane" / "Orvane.INI";
        fs::create_directories(settings.parent_path());
        pending = PendingFolder(settings);
        port = FreePort();
        SetExportToPacs(settings, port);
    }

    // One published acquisition exported and queued; its entry.
    fs::path QueueOne(const AcquisitionSpec& spec = {}) {
        const fs::path folder = images / std::to_string(counter++);
        fs::create_directories(folder);
        const ExportResult r =
            ExportDicomForDescriptor(PublishAcquisition(folder, spec).nfo, settings, false, {});
        EXPECT_TRUE(r.queued) << r.message;
        files.push_back(r.file);
        std::vector<fs::path> entries = PendingEntries(pending);
        return entries.empty() ? fs::path() : entries.back();
    }

    SenderOptions Options() {
        SenderOptions o;
        o.settingsFile = settings;
        o.log = log.Sink();
        o.poll = 50ms;
        o.firstRetry = 100ms;
        o.maxRetry = 200ms;
        o.timeouts = StoreTimeouts{5, 10, 30};
        return o;
    }

    orvane::testing::TempDir dir;
    fs::path images;
    fs::path settings;
    fs::path pending;
    std::uint16_t port = 0;
    int counter = 0;
    std::vector<fs::path> files;
    LogLines log;
};

// An entry name that sorts before every real one, so that a bad entry comes first.
fs::path EarlyName(const fs::path& pending, const std::string& what) {
    return pending / ("0000000000001-1-" + what + ".dcm");
}

void Truncate(const fs::path& file, off_t size) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

TEST_F(DicomQueue, EntriesThatCanNeverBeSentGoToFailedAndTheOthersAreSent) {
    const fs::path good = QueueOne();
    const std::string valid = orvane::testing::ReadFileBytes(good);
    ASSERT_GT(valid.size(), 1000u);
    // A second file, queued below as a padded copy.
    const fs::path second = QueueOne();
    const std::string other = orvane::testing::ReadFileBytes(second);
    fs::remove(second);
    fs::create_directories(pending);
    struct Bad {
        std::string name;
        std::function<void(const fs::path&)> make;
    };
    const std::vector<Bad> bad = {
        // A valid file padded with zeros to 300 MB (sparse: cheap to make).
        {"padded-300MB",
         [&](const fs::path& p) {
             std::ofstream(p, std::ios::binary) << valid;
             Truncate(p, off_t(300) << 20);
         }},
        {"sparse-4GB", [](const fs::path& p) { Truncate(p, off_t(4) << 30); }},
        {"sparse-3GB", [](const fs::path& p) { Truncate(p, off_t(3) << 30); }},
        // Zeros where the data set should begin.
        {"zeros-after-meta",
         [&](const fs::path& p) {
             std::ofstream(p, std::ios::binary) << valid.substr(0, 400);
             Truncate(p, off_t(1) << 20);
         }},
        {"no-preamble", [](const fs::path& p) { std::ofstream(p) << std::string(5000, 'x'); }},
        {"empty", [](const fs::path& p) { std::ofstream{p}; }},
        // Cut inside the pixel data.
        {"truncated",
         [&](const fs::path& p) {
             std::ofstream(p, std::ios::binary) << valid.substr(0, valid.size() - 500);
         }},
        {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"link-to-zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
        {"link-to-valid", [&](const fs::path& p) { fs::create_symlink(good, p); }},
        {"folder", [](const fs::path& p) { fs::create_directories(p); }},
    };
    for (const Bad& b : bad) b.make(EarlyName(pending, b.name));
    // A valid file with zeros after it, within the bound, is sent as what it holds.
    const fs::path padded = EarlyName(pending, "padded-small");
    std::ofstream(padded, std::ios::binary) << other;
    Truncate(padded, off_t(other.size()) + (off_t(2) << 20));

    Receiver receiver(port, dir.path() / "received");
    StoreSender sender(Options());
    const PassReport report = sender.RunPass(false);
    EXPECT_EQ(report.setAside, static_cast<int>(bad.size()));
    EXPECT_EQ(report.sent, 2);
    EXPECT_EQ(report.failed, 0);
    EXPECT_TRUE(PendingEntries(pending).empty());
    for (const Bad& b : bad) {
        EXPECT_TRUE(
            fs::exists(fs::symlink_status(FailedFolder(pending) / EarlyName(pending, b.name).filename())))
            << b.name;
        // One log line each, naming it.
        int lines = 0;
        for (const std::string& line : log.Lines()) lines += line.find(b.name) != std::string::npos;
        EXPECT_EQ(lines, 1) << b.name;
    }
    // The link's target is left alone.
    EXPECT_TRUE(fs::exists(files[0]));
    ASSERT_TRUE(WaitFor([&] { return receiver.Files().size() == 2; }, 10s));
    std::set<std::string> sent, written;
    for (const fs::path& received : receiver.Files()) sent.insert(DatasetBytes(received));
    for (const fs::path& file : files) written.insert(DatasetBytes(file));
    EXPECT_TRUE(sent == written) << "the received data sets differ from the written ones";

    // A failed entry of the same name later goes beside the first one.
    std::ofstream(EarlyName(pending, "empty"));
    EXPECT_EQ(sender.RunPass(false).setAside, 1);
    EXPECT_TRUE(fs::exists(FailedFolder(pending) / (EarlyName(pending, "empty").stem().string() + "-1.dcm")));
}

TEST_F(DicomQueue, TheSentPartEndsWithThePixelData) {
    const std::string valid = orvane::testing::ReadFileBytes(QueueOne());
    std::string problem;
    ASSERT_EQ(SentExtent(valid, problem), std::optional<std::size_t>(valid.size())) << problem;
    // The pixel data of a file of ours are placed from its first bytes, ending where
    // the sent part ends; it names its class in its meta group.
    const std::optional<PixelDataPlace> place = PixelDataOfHead(valid.substr(0, kHeadBytes), valid.size());
    ASSERT_TRUE(place.has_value());
    EXPECT_EQ(*place, (PixelDataPlace{valid.size() - 64 * 48 * 2 - 12, valid.size() - 64 * 48 * 2,
                                      valid.size(), true}));
    EXPECT_EQ(valid.substr(place->element, 6), std::string("\xE0\x7F\x10\x00OW", 6));
    EXPECT_EQ(MetaSopClass(valid.substr(0, kHeaderBytes)), "1.2.840.10008.5.1.4.1.1.1.3");
    EXPECT_EQ(MetaSopClass(std::string(200, '\0')), "");
    // An entry grown beyond the bound after it was claimed is not sent from its head.
    EXPECT_FALSE(PixelDataOfHead(valid.substr(0, kHeadBytes), kMaxEntryBytes + 1));
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::size_t> extent;
        bool placed; // PixelDataOfHead places the pixel data (then ending at `extent`)
    };
    std::string swapped = valid;
    // The first data set element's group (0008) made 0001: out of order after the meta group.
    const std::size_t dataset =
        144 + static_cast<unsigned char>(valid[140]) + (static_cast<unsigned char>(valid[141]) << 8);
    swapped[dataset] = 0x01;
    std::string badVr = valid;
    badVr[dataset + 4] = 'a';
    const std::vector<Case> cases = {
        {"padded", valid + std::string(4096, '\0'), valid.size(), true},
        {"junk after", valid + std::string(100, 'x'), valid.size(), true},
        {"cut in the pixel data", valid.substr(0, valid.size() - 1), std::nullopt, false},
        {"cut in an element header", valid.substr(0, dataset + 5), std::nullopt, false},
        {"zeros for the data set", valid.substr(0, dataset) + std::string(64, '\0'), std::nullopt, false},
        {"group out of order", swapped, std::nullopt, false},
        {"lower-case VR", badVr, std::nullopt, false},
        {"no DICM", std::string(200, '\0'), std::nullopt, false},
    };
    for (const Case& c : cases) {
        problem.clear();
        EXPECT_EQ(SentExtent(c.bytes, problem), c.extent) << c.name << ": " << problem;
        EXPECT_EQ(problem.empty(), c.extent.has_value()) << c.name;
        const std::optional<PixelDataPlace> placed =
            PixelDataOfHead(c.bytes.substr(0, kHeadBytes), c.bytes.size());
        EXPECT_EQ(placed.has_value(), c.placed) << c.name;
        if (placed) {
            EXPECT_EQ(std::optional<std::size_t>(placed->end), c.extent) << c.name;
        }
    }
}

// Entries whose first bytes do not place their pixel data are read whole and sent as
// they are: one in implicit VR little endian, one with an element before the pixel data
// longer than the bytes looked at first.
TEST_F(DicomQueue, AnEntryWhoseHeadDoesNotPlaceItsPixelDataIsReadWholeAndSent) {
    QueueOne();
    QueueOne();
    for (const fs::path& e : PendingEntries(pending)) fs::remove(e);
    DcmFileFormat implicitFile;
    ASSERT_TRUE(implicitFile.loadFile(files[0].c_str()).good());
    ASSERT_TRUE(
        implicitFile.saveFile(EarlyName(pending, "implicit").c_str(), EXS_LittleEndianImplicit).good());
    DcmFileFormat longFile;
    ASSERT_TRUE(longFile.loadFile(files[1].c_str()).good());
    const std::vector<Uint8> profile(kHeadBytes + 1000, 0x5A);
    ASSERT_TRUE(longFile.getDataset()
                    ->putAndInsertUint8Array(DCM_ICCProfile, profile.data(),
                                             static_cast<unsigned long>(profile.size()))
                    .good());
    const fs::path longEntry = EarlyName(pending, "long");
    ASSERT_TRUE(longFile.saveFile(longEntry.c_str(), EXS_LittleEndianExplicit, EET_ExplicitLength).good());
    for (const fs::path& e : PendingEntries(pending)) {
        const std::string bytes = orvane::testing::ReadFileBytes(e);
        EXPECT_FALSE(PixelDataOfHead(bytes.substr(0, kHeadBytes), bytes.size())) << e.filename();
    }

    const std::string longDataset = DatasetBytes(longEntry);

    Receiver receiver(port, dir.path() / "received");
    StoreSender sender(Options());
    const PassReport report = sender.RunPass(false);
    EXPECT_EQ(report.sent, 2);
    EXPECT_EQ(report.setAside + report.failed, 0);
    EXPECT_TRUE(PendingEntries(pending).empty());
    ASSERT_TRUE(WaitFor([&] { return receiver.Files().size() == 2; }, 10s));
    // The implicit entry arrives in explicit VR as the file it was made from; the long
    // one as it is.
    std::set<std::string> sent;
    for (const fs::path& received : receiver.Files()) sent.insert(DatasetBytes(received));

    EXPECT_TRUE(sent == (std::set<std::string>{DatasetBytes(files[0]), longDataset}))
        << "the received data sets differ from the entries'";
}

TEST(DcmtkLog, LinesAreHeldToTheirRate) {
    std::vector<std::string> lines;
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    RateLimitedLog limited([&](const std::string& line) { lines.push_back(line); }, LogLimit{3, 10s},
                           [&] { return now; });
    for (int i = 0; i < 1000; ++i) limited("w" + std::to_string(i));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "w0");
    EXPECT_EQ(lines[2], "w2");
    EXPECT_NE(lines[3].find("left out"), std::string::npos);
    now += 10s;
    limited("next");
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[4], "DCMTK: 997 more message(s) were left out");
    EXPECT_EQ(lines[5], "next");
}

TEST(DcmtkLog, DcmtkMessagesGoToOurLog) {
    LogLines log;
    RouteDcmtkLog(log.Sink(), LogLimit{5, 1h});
    OFLogger logger = OFLog::getLogger("dcmtk.dcmdata");
    for (int i = 0; i < 500; ++i) OFLOG_WARN(logger, "Element (0000,0000) found twice " << i);
    EXPECT_EQ(log.Lines().size(), 6u);
    EXPECT_TRUE(log.Contains("DCMTK warning: Element (0000,0000) found twice 0"));
    // Back to a route that says nothing, for the other tests of this program.
    RouteDcmtkLog({}, LogLimit{0, 1h});
}

struct StallCase {
    const char* name;
    FakePacs::Mode mode;
    int width; // a picture large enough that the trickle holds the send itself up
    int height;
};
void PrintTo(const StallCase& c, std::ostream* os) {
    *os << c.name;
}

class DicomQueueStall : public DicomQueue, public ::testing::WithParamInterface<StallCase> {};

TEST_P(DicomQueueStall, TheEndAbortsTheStoreAndKeepsTheEntry) {
    FakePacs pacs(GetParam().mode);
    SetDicomKey(settings, "StorePort", std::to_string(pacs.Port()));
    AcquisitionSpec spec;
    spec.width = GetParam().width;
    spec.height = GetParam().height;
    const fs::path entry = QueueOne(spec);
    const std::string bytes = orvane::testing::ReadFileBytes(entry);

    StoreSender sender(Options());
    sender.Start();
    sender.Wake();
    ASSERT_TRUE(WaitFor([&] { return pacs.Associations() == 1; }, 20s)) << log.Lines().size();
    EXPECT_FALSE(sender.Drain(1s));
    const auto start = std::chrono::steady_clock::now();
    sender.StopNow();
    // Well within the time-outs the store would otherwise wait (30 s, or without end).
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_TRUE(log.Contains("the send was stopped")) << (log.Lines().empty() ? "" : log.Lines().back());
    EXPECT_EQ(PendingEntries(pending), std::vector<fs::path>{entry});
    EXPECT_TRUE(orvane::testing::ReadFileBytes(entry) == bytes);
    EXPECT_FALSE(fs::exists(FailedFolder(pending)));
    if (GetParam().mode == FakePacs::Mode::Trickle) {
        EXPECT_GT(pacs.BytesRead(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Pacs, DicomQueueStall,
                         ::testing::Values(StallCase{"NeverAnswers", FakePacs::Mode::Stall, 64, 48},
                                           StallCase{"ReadsAt200BytesPerSecond", FakePacs::Mode::Trickle,
                                                     2000, 2000}),
                         [](const auto& info) { return std::string(info.param.name); });

// The acquisition program's end of run: its documented wait holds with a PACS that
// never answers the store.
TEST(DicomSenderEnd, TheEndOfTheRunWaitsNoLongerThanItsLimit) {
    orvane::testing::TempDir dir;
    orvane::testing::EnvGuard env;
    env.Set("HOME", dir.path().c_str());
    orvane::testing::xdg::Point(env, dir.path());
    ParametersScope parameters;
    const fs::path settings = GetIniPath();
    FakePacs pacs(FakePacs::Mode::Stall);
    SetExportToPacs(settings, pacs.Port());
    fs::create_directories(dir.path() / "images");
    StartupHooks hooks;
    std::chrono::steady_clock::time_point ranAt;
    hooks.run = [&] {
        const ExportResult r =
            ExportDicomForDescriptor(PublishAcquisition(dir.path() / "images").nfo, settings, false, {});
        ranAt = std::chrono::steady_clock::now();
        return r.queued ? 7 : 1;
    };
    EXPECT_EQ(WithDicomSender(std::move(hooks)).run(), 7);
    const auto waited = std::chrono::steady_clock::now() - ranAt;
    EXPECT_EQ(pacs.Associations(), 1);
    // The limit, and a little for the abort; the store alone would wait its 30 s.
    EXPECT_LT(waited, kDicomDrainLimit + 5s);
    EXPECT_EQ(PendingEntries(PendingFolder(settings)).size(), 1u);
}

// The queue belongs to its settings file: the user's settings file has its queue in the
// state folder of the same name, any other settings file beside it.
TEST(QueueFolder, BelongsToItsSettingsFile) {
    orvane::testing::TempDir dir;
    orvane::testing::EnvGuard env;
    env.Set("HOME", dir.path().c_str());
    orvane::testing::xdg::Point(env, dir.path());
    EXPECT_EQ(AcquisitionSettingsFile(), orvane::testing::xdg::SettingsFile(dir.path()));
    EXPECT_EQ(PendingFolder(orvane::testing::xdg::SettingsFile(dir.path())),
              orvane::testing::xdg::DicomQueue(dir.path()));
    EXPECT_EQ(PendingFolder(orvane::testing::xdg::ConfigHome(dir.path()) / "Other" / "Other.INI"),
              orvane::testing::xdg::StateHome(dir.path()) / "Other" / "dicom" / "pending");
    EXPECT_EQ(PendingFolder(dir.path() / "elsewhere" / "Orvane.INI"),
              dir.path() / "elsewhere" / "dicom" / "pending");
    env.Set("XDG_CONFIG_HOME", nullptr);
    env.Set("XDG_STATE_HOME", nullptr);
    EXPECT_EQ(PendingFolder(dir.path() / ".config" / "Orvane" / "Orvane.INI"),
              dir.path() / ".local" / "state" / "Orvane" / "dicom" / "pending");
}

} // namespace
} // namespace orvane::dicom
