// The USB capture: the pcapng blocks read back, a simulated session seen through the
// capturing layer (its transfers against the protocol trace, and as tshark reads them),
// the size limit, and a file cut inside a block.
#include "capture_check.h"
#include "link_fixture.h"
#include "sensor/capturing_bus.h"
#include "sensor/pcapng_reader.h"
#include "sensor/pcapng_writer.h"
#include "support/process_runner.h"

#include <cerrno>
#include <map>

namespace orvane::test {
namespace {

std::vector<std::uint8_t> FileData(const std::filesystem::path& path) {
    const std::string s = testing::ReadFileBytes(path);
    return {s.begin(), s.end()};
}

UsbmonRecord Sample(std::uint64_t id, UsbmonEvent event, std::uint8_t endpoint,
                    std::vector<std::uint8_t> data) {
    UsbmonRecord r;
    r.id = id;
    r.event = event;
    r.endpoint = endpoint;
    r.seconds = 1700000000 + std::int64_t(id);
    r.microseconds = 123456;
    r.status = event == UsbmonEvent::Submit ? -EINPROGRESS : 0;
    r.length = std::uint32_t(data.size());
    r.data = std::move(data);
    return r;
}

TEST(PcapngTest, RecordsReadBackAndACutFileKeepsTheWholeBlocks) {
    std::vector<UsbmonRecord> records = {
        Sample(1, UsbmonEvent::Submit, 0x06, {1, 0x84, 0, 1, 0, 0, 0, 0}),
        Sample(1, UsbmonEvent::Complete, 0x06, {}), Sample(2, UsbmonEvent::Submit, 0x88, {}),
        Sample(2, UsbmonEvent::Complete, 0x88, {0x80, 0x11, 0x22}), // a length that needs padding
    };
    records[2].length = 64;
    records[3].status = -EPIPE;
    UsbmonRecord control = Sample(3, UsbmonEvent::Submit, 0x80, {});
    control.type = UsbXferType::Control;
    control.hasSetup = true;
    const std::uint8_t setup[8] = {0x80, 0x06, 0x00, 0x01, 0, 0, 18, 0};
    std::copy(setup, setup + 8, control.setup);
    records.push_back(control);

    std::vector<std::uint8_t> file = PcapngSectionHeader("a comment");
    const auto interface = PcapngUsbInterface(65535, "usbmon1");
    file.insert(file.end(), interface.begin(), interface.end());
    std::vector<std::size_t> ends;
    for (const UsbmonRecord& r : records) {
        const auto block = PcapngUsbPacket(r);
        EXPECT_EQ(block.size() % 4, 0u);
        file.insert(file.end(), block.begin(), block.end());
        ends.push_back(file.size());
    }
    const PcapngContents all = ReadPcapng(file);
    ASSERT_TRUE(all.valid) << all.problem;
    EXPECT_FALSE(all.cut);
    EXPECT_EQ(all.comment, "a comment");
    ASSERT_EQ(all.records.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const UsbmonRecord& a = records[i];
        const UsbmonRecord& b = all.records[i];
        EXPECT_EQ(b.id, a.id);
        EXPECT_EQ(b.event, a.event);
        EXPECT_EQ(b.type, a.type);
        EXPECT_EQ(b.endpoint, a.endpoint);
        EXPECT_EQ(b.status, a.status);
        EXPECT_EQ(b.length, a.length);
        EXPECT_EQ(b.data, a.data);
        EXPECT_EQ(b.hasSetup, a.hasSetup);
        EXPECT_EQ(b.MicrosecondsSinceEpoch(), a.MicrosecondsSinceEpoch());
        EXPECT_TRUE(std::equal(a.setup, a.setup + 8, b.setup));
    }
    // Cut anywhere inside the last block, or right after the one before it.
    for (std::size_t cutAt : {ends[3] + 1, ends[3] + 20, ends[4] - 1, ends[3]}) {
        const PcapngContents part = ReadPcapng({file.begin(), file.begin() + std::ptrdiff_t(cutAt)});
        EXPECT_TRUE(part.valid);
        EXPECT_EQ(part.cut, cutAt != ends[3]) << cutAt;
        EXPECT_EQ(part.records.size(), 4u) << cutAt;
    }
    EXPECT_FALSE(ReadPcapng({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}).valid);
}

class CaptureTest : public LinkTest {
protected:
    // The simulated sensor seen through the capturing layer, the slots on that layer.
    void Capture(CaptureFileOptions options = {}) {
        MakeBus({Sensor(1, 123456)});
        if (!options.log) options.log = [this](const std::string& line) { logged_.push_back(line); };
        file_ = std::make_shared<CaptureFile>(path_, options);
        ASSERT_TRUE(file_->Open());
        capturing_ = std::make_unique<CapturingBus>(*bus_, file_);
        link_.SetBus(capturing_.get());
    }
    void TearDown() override {
        link_.ForceCloseDevice(T1);
        link_.SetBus(bus_.get());
        capturing_.reset();
        file_.reset();
        LinkTest::TearDown();
    }

    std::filesystem::path path_ = home_.Dir() / "session.pcapng";
    std::shared_ptr<CaptureFile> file_;
    std::unique_ptr<CapturingBus> capturing_;
    std::vector<std::string> logged_;
};

TEST_F(CaptureTest, EveryTransferOfTheSessionAsTheTraceShowsItAndAsTsharkReadsIt) {
    Capture();
    ClearTrace();
    std::uint32_t serial = 0;
    ASSERT_TRUE(ReadSerialNumber(link_, T1, serial));
    EXPECT_EQ(serial, 123456u);
    std::uint8_t acq = 0, flags = 0, aux = 0;
    ASSERT_EQ(GetStatus(link_, T1, acq, flags, aux), 0);
    const std::string trace = TakeTrace();
    link_.ForceCloseDevice(T1);
    file_->Close();

    const PcapngContents c = ReadCaptureFile(path_);
    ASSERT_TRUE(c.valid) << c.problem;
    EXPECT_FALSE(c.cut);
    // Submissions and completions pair up, in order.
    std::map<std::uint64_t, const UsbmonRecord*> submitted;
    int statusReads = 0;
    for (const UsbmonRecord& r : c.records) {
        if (r.event == UsbmonEvent::Submit) {
            EXPECT_TRUE(submitted.emplace(r.id, &r).second);
            continue;
        }
        ASSERT_TRUE(submitted.contains(r.id));
        const UsbmonRecord& s = *submitted.at(r.id);
        EXPECT_EQ(s.endpoint, r.endpoint);
        EXPECT_EQ(r.status, 0);
        EXPECT_LE(r.length, s.length);
        if (r.In()) {
            EXPECT_EQ(r.data.size(), r.length);
        }
        if (r.endpoint == 0x81) {
            EXPECT_EQ(r.length, 64u);
            ++statusReads;
        }
        submitted.erase(r.id);
    }
    EXPECT_TRUE(submitted.empty());
    // Every command the trace shows is on the wire, byte for byte (the open's 0x84 included).
    const auto traced = TracedOutBuffers(trace);
    ASSERT_GE(traced.size(), 4u);
    EXPECT_EQ(CapturedCommands(c), traced);
    EXPECT_EQ(statusReads, 1);

    // tshark dissects the file as USB: as many packets, the same endpoints and lengths.
    const std::filesystem::path tshark = ORVANE_TSHARK;
    if (tshark.empty()) GTEST_SKIP() << "tshark not found (Debian package tshark)";
    EXPECT_TRUE(TsharkAgrees(tshark, path_, c, home_.Dir()));
}

TEST_F(CaptureTest, TheLimitEndsTheCaptureWithOneLogLineAndAValidFile) {
    CaptureFileOptions options;
    options.limitBytes = 1500;
    Capture(options);
    for (int i = 0; i < 10; ++i) {
        std::uint8_t acq = 0, flags = 0, aux = 0;
        ASSERT_EQ(GetStatus(link_, T1, acq, flags, aux), 0);
    }
    file_->Close();
    EXPECT_TRUE(file_->LimitReached());
    EXPECT_LE(file_->BytesWritten(), 1500u);
    EXPECT_EQ(std::filesystem::file_size(path_), file_->BytesWritten());
    ASSERT_EQ(logged_.size(), 1u);
    EXPECT_NE(logged_[0].find("reached its limit"), std::string::npos) << logged_[0];
    const PcapngContents c = ReadPcapng(FileData(path_));
    EXPECT_TRUE(c.valid);
    EXPECT_FALSE(c.cut);
    EXPECT_GT(c.records.size(), 2u);
    EXPECT_LT(c.records.size(), 40u);
}

TEST_F(CaptureTest, AFailedTransferCarriesItsStatusAndTheUnplugSyncsTheFile) {
    Capture();
    std::unique_ptr<UsbDevice> device = capturing_->CreateDevice();
    ASSERT_TRUE(device && device->Open(0));
    UsbEndpoint* status = device->EndPointOf(0x81);
    ASSERT_NE(status, nullptr);
    std::uint8_t report[64] = {};
    std::size_t length = sizeof report;
    ASSERT_TRUE(status->XferData(report, length));
    bus_->Unplug(0);
    length = sizeof report;
    EXPECT_FALSE(status->XferData(report, length));
    // Synced at the unplug: the file holds the failed transfer before it is closed.
    const PcapngContents c = ReadPcapng(FileData(path_));
    ASSERT_EQ(c.records.size(), 4u);
    EXPECT_EQ(c.records[1].status, 0);
    EXPECT_EQ(c.records[1].data.size(), 64u);
    EXPECT_EQ(c.records[3].event, UsbmonEvent::Complete);
    EXPECT_EQ(c.records[3].status, -ENODEV);
    EXPECT_TRUE(c.records[3].data.empty());
}

} // namespace
} // namespace orvane::test
