// The simulated bus at the device-object level: raw exchanges, the calibration blocks,
// the image buffer, the flat content and the packed pixel format.
#include "simulator/packed_pixels.h"
#include "simulator/simulated_bus.h"

#include <gtest/gtest.h>

#include <numeric>

namespace orvane::sim {
namespace {

// Content that keeps an archive and otherwise behaves as the flat one.
class ArchiveContent final : public SensorContent {
public:
    explicit ArchiveContent(std::vector<std::uint8_t> archive) : archive_(std::move(archive)) {}
    std::vector<std::uint8_t> XrayImage(const SensorIdentity& id, int e) override {
        return flat_->XrayImage(id, e);
    }
    std::vector<std::uint8_t> DarkImage(const SensorIdentity& id, bool x) override {
        return flat_->DarkImage(id, x);
    }
    std::vector<std::uint8_t> PhotodiodeSamples(const SensorIdentity& id, bool d, bool x) override {
        return flat_->PhotodiodeSamples(id, d, x);
    }
    std::uint16_t IntegrationTime(const SensorIdentity&) override { return 1000; }
    // Four different bytes, so an answer in the wrong byte order cannot pass for the right one.
    std::uint32_t Energy(const SensorIdentity&) override { return 0x01020304; }
    std::vector<std::uint8_t> CalibrationArchive(const SensorIdentity&) override { return archive_; }

private:
    std::vector<std::uint8_t> archive_;
    std::unique_ptr<SensorContent> flat_ = MakeFlatContent();
};

// What came back from one exchange, filled in as far as it got. With sent false the other members
// keep their defaults; sent true with status -1 means that a later transfer failed or the status
// word was not two bytes long.
struct Answer {
    bool sent = false;
    std::vector<std::uint8_t> data;
    int status = -1; // byte 1 of the status word, -1 when it did not come
    int echo = -1;
};

// Holds one bus and one device object on it. Make comes first in a test, then Open, since Exchange
// and Report go straight to the device's endpoints.
class SimulatorTest : public ::testing::Test {
protected:
    void Make(std::vector<SensorConfig> sensors, std::shared_ptr<SensorContent> content = nullptr) {
        SimulatorConfig config;
        config.sensors = std::move(sensors);
        // Without content the sensors get the flat one. The bus reads the time through the lambda,
        // so a test moves time by adding to now_ and does not have to sleep.
        bus_ = std::make_unique<SimulatedBus>(config, content ? content : std::shared_ptr(MakeFlatContent()),
                                              [this] { return now_; });
        device_ = bus_->CreateDevice();
    }

    // One raw exchange on the open device, as the host would do it.
    Answer Exchange(std::uint8_t code, std::uint16_t value, std::uint32_t parameter, std::size_t dataLength) {
        Answer a;
        // The sequence byte is raised before use, so the first command carries 1 and seq_
        // afterwards still equals the byte just sent, which is what the echo is compared with.
        // Value and parameter go high byte first: value 256 with parameter 2 becomes 01 00 00 00
        // 00 02.
        std::uint8_t out[8] = {++seq_,
                               code,
                               std::uint8_t(value >> 8),
                               std::uint8_t(value),
                               std::uint8_t(parameter >> 24),
                               std::uint8_t(parameter >> 16),
                               std::uint8_t(parameter >> 8),
                               std::uint8_t(parameter)};
        std::size_t n = 8;
        a.sent = device_->EndPointOf(0x06)->XferData(out, n);
        if (!a.sent) return a;
        if (dataLength > 0) {
            // The filler keeps bytes that the transfer did not write from looking like zeros in
            // the answer. n goes in as the room available and comes back as the count received, to
            // which the data is then cut.
            a.data.assign(dataLength, 0xCC);
            n = dataLength;
            if (!device_->EndPointOf(0x88)->XferData(a.data.data(), n)) return a;
            a.data.resize(n);
        }
        // The start value 0x42 is none of the status codes the tests expect. Both bytes must
        // arrive before echo and status are taken over.
        std::uint8_t st[2] = {0, 0x42};
        n = 2;
        if (device_->EndPointOf(0x88)->XferData(st, n) && n == 2) {
            a.echo = st[0];
            a.status = st[1];
        }
        return a;
    }

    std::array<std::uint8_t, 64> Report() {
        std::array<std::uint8_t, 64> r{};
        std::size_t n = r.size();
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. The caller then goes on with whatever the buffer holds.
        EXPECT_TRUE(device_->EndPointOf(0x81)->XferData(r.data(), n));
        return r;
    }

    std::uint32_t now_ = 0;
    std::uint8_t seq_ = 0;
    std::unique_ptr<SimulatedBus> bus_;
    // Declared after bus_, so it is destroyed before the bus that created it.
    std::unique_ptr<UsbDevice> device_;
};

SensorConfig Config(int size, std::uint32_t serial) {
    SensorConfig c;
    c.size = size;
    c.serial = serial;
    return c;
}

TEST_F(SimulatorTest, EchoesTheSequenceByteAndAnswersTheSizeByte) {
    Make({Config(1, 100001), Config(2, 100002)});
    ASSERT_TRUE(device_->Open(0));
    Answer a = Exchange(0x84, 1, 0, 1);
    EXPECT_EQ(a.echo, seq_);
    EXPECT_EQ(a.status, 0);
    ASSERT_EQ(a.data.size(), 1u);
    // Bit 7 tells the sizes apart: set for size 1, clear for size 2. The other bits are not
    // checked.
    EXPECT_NE(a.data[0] & 0x80, 0);
    ASSERT_TRUE(device_->Open(1));
    EXPECT_EQ(Exchange(0x84, 1, 0, 1).data[0] & 0x80, 0);
    EXPECT_EQ(Exchange(0x42, 0, 0, 0).status, 0xFF) << "unknown command";
}

TEST_F(SimulatorTest, StatusMachineAndAutomaticExposure) {
    auto c = Config(1, 100001);
    c.exposureDelayMs = 300;
    Make({c});
    ASSERT_TRUE(device_->Open(0));
    EXPECT_EQ(Report()[0], 0x10);
    // Before command 0x01 both arming (0x03) and the dark image (0x89) are refused with status 3.
    // Report byte 0 then follows the state: 0x10 before initialisation, 0x48 ready, 0x44 armed,
    // 0x45 image waiting.
    EXPECT_EQ(Exchange(0x03, 0, 0, 0).status, 3) << "not initialised";
    EXPECT_EQ(Exchange(0x89, 0, 100, 0).status, 3);
    EXPECT_EQ(Exchange(0x01, 0, 0, 0).status, 0);
    EXPECT_EQ(Report()[0], 0x48);
    EXPECT_EQ(Exchange(0x03, 0, 0, 0).status, 0);
    auto r = Report();
    EXPECT_EQ(r[0], 0x44);
    EXPECT_EQ(r[1], 0xFF);
    EXPECT_EQ(r[4], 0x1A);
    // The delay runs from arming at time 0: at 299 ms the sensor is still armed, at 300 ms the
    // exposure has happened without a trigger call.
    now_ += 299;
    EXPECT_EQ(Report()[0], 0x44);
    now_ += 1;
    EXPECT_EQ(Report()[0], 0x45);
    EXPECT_EQ(bus_->Exposures(0), 1);
    EXPECT_EQ(Exchange(0x03, 0, 0, 0).status, 3) << "the image waits to be read";
    // Command 0x03 arms with parameter 0 and disarms with parameter 1.
    EXPECT_EQ(Exchange(0x03, 0, 1, 0).status, 0) << "disarm drops it";
    EXPECT_EQ(Report()[0], 0x48);
    EXPECT_EQ(Report()[1], 0x00);
}

TEST_F(SimulatorTest, ValuesOfTheLastImage) {
    Make({Config(2, 250000)}, std::make_shared<ArchiveContent>(std::vector<std::uint8_t>{}));
    ASSERT_TRUE(device_->Open(0));
    Exchange(0x01, 0, 0, 0);
    Exchange(0x03, 0, 0, 0);
    ASSERT_TRUE(bus_->TriggerExposure(0));
    EXPECT_FALSE(bus_->TriggerExposure(0)) << "one exposure per arming";
    // Numbers come high byte first: the content's integration time of 1000 is 0x03E8.
    EXPECT_EQ(Exchange(0x82, 2, 0, 2).data, (std::vector<std::uint8_t>{0x03, 0xE8}));
    EXPECT_EQ(Exchange(0x8E, 4, 0, 4).data, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(Exchange(0x90, 2, 0, 2).data, (std::vector<std::uint8_t>{0, 64}));
    Answer samples = Exchange(0x91, 1024, 0, 1024);
    ASSERT_EQ(samples.data.size(), 1024u);
    EXPECT_EQ(samples.data[100], 0);
    // 0x04D3 is 4 * 256 + 211 = 1235.
    EXPECT_EQ(Exchange(0x87, 4, 0, 4).data, (std::vector<std::uint8_t>{0, 0, 0x04, 0xD3}))
        << "1235 exposures";
    EXPECT_EQ(Exchange(0x83, 10, 0, 10).data,
              (std::vector<std::uint8_t>{'F', 'W', ' ', '2', '.', '1', '0', '.', '0', '3'}));
}

TEST_F(SimulatorTest, CalibrationArchiveInBlocks) {
    std::vector<std::uint8_t> archive(1000);
    // Byte k holds k modulo 256, as the counter wraps after 255.
    std::iota(archive.begin(), archive.end(), std::uint8_t(0));
    auto c = Config(1, 100001);
    c.infoLength = 256;
    Make({c}, std::make_shared<ArchiveContent>(archive));
    ASSERT_TRUE(device_->Open(0));
    // Parameter 0 asks for the header; the archive's own blocks count from 1.
    Answer header = Exchange(0x8D, 256, 0, 256);
    ASSERT_EQ(header.data.size(), 256u);
    // Unlike the command's numbers, those in the header are low byte first: E8 03 is the archive
    // length 1000, and 4 is the number of 256-byte blocks that it needs, rounded up.
    EXPECT_EQ(std::vector<std::uint8_t>(header.data.begin(), header.data.begin() + 12),
              (std::vector<std::uint8_t>{42, 0, 0, 0, 0xE8, 0x03, 0, 0, 4, 0, 0, 0}));
    std::vector<std::uint8_t> joined;
    for (std::uint32_t j = 1; j <= 4; ++j) {
        Answer block = Exchange(0x8D, 256, j, 256);
        ASSERT_EQ(block.status, 0);
        ASSERT_EQ(block.data.size(), 256u);
        joined.insert(joined.end(), block.data.begin(), block.data.end());
    }
    EXPECT_EQ(std::vector<std::uint8_t>(joined.begin(), joined.begin() + 1000), archive);
    // Block 4 carries the last 1000 - 768 = 232 archive bytes and 24 bytes of padding. Had the
    // counting pattern run on, this byte would be 232.
    EXPECT_EQ(joined[1000], 0) << "the last block is padded";
    EXPECT_EQ(Exchange(0x8D, 256, 5, 256).status, 2) << "past the last block";
}

TEST_F(SimulatorTest, FlatContentHasNoArchive) {
    Make({Config(1, 100001)});
    ASSERT_TRUE(device_->Open(0));
    Answer header = Exchange(0x8D, 256, 0, 256);
    // A missing archive is not an error status: the header arrives in full length, and its first
    // byte alone shows that there is nothing to read.
    EXPECT_EQ(header.status, 0);
    EXPECT_EQ(header.data, std::vector<std::uint8_t>(256, 0)) << "no magic 42";
}

TEST_F(SimulatorTest, ImageOnTheBulkEndpoint) {
    auto c = Config(1, 100001);
    // Lets the sensor be armed without command 0x01 first.
    c.needsInit = false;
    c.faults.lostImageBytes = 3;
    Make({c});
    ASSERT_TRUE(device_->Open(0));
    Exchange(0x03, 0, 0, 0);
    bus_->TriggerExposure(0);
    UsbEndpoint* bulk = device_->EndPointOf(0x82);
    ASSERT_NE(bulk, nullptr);
    // 2625000 bytes are 375000 groups of 7. The fill value 0xEE shows afterwards where writing
    // stopped.
    std::vector<std::uint8_t> image(2625000, 0xEE);
    ASSERT_TRUE(bulk->BeginDataXfer(image.data(), image.size()));
    EXPECT_TRUE(bulk->WaitForXfer(20000));
    std::size_t received = 0;
    EXPECT_TRUE(bulk->FinishDataXfer(received));
    EXPECT_EQ(received, image.size() - 3);
    // The three bytes are missing at byte 875 (pixel 500): what follows moved up by three.
    const auto group = PackGroup(9000, 9000, 9000, 9000);
    // 874 % 7 is 6, the last byte of its group. The next one received should have been byte 0 of a
    // new group, but with three lost it is byte 3, as 878 % 7 gives. All groups are equal in a
    // flat image, so one group serves for both checks.
    EXPECT_EQ(image[874], group[874 % 7]);
    EXPECT_EQ(image[875], group[878 % 7]);
    EXPECT_EQ(image[image.size() - 3], 0xEE) << "nothing written past what was received";
    EXPECT_EQ(Report()[0], 0x48) << "ready again once delivered";

    // Nothing waiting: the transfer does not complete.
    ASSERT_TRUE(bulk->BeginDataXfer(image.data(), image.size()));
    EXPECT_FALSE(bulk->WaitForXfer(20000));
    // received still holds 2624997 from the first transfer, so the zero below shows that a failed
    // finish sets it too.
    EXPECT_FALSE(bulk->FinishDataXfer(received));
    EXPECT_EQ(received, 0u);
}

TEST_F(SimulatorTest, DarkImageWithAndWithoutXrays) {
    auto c = Config(2, 100002);
    c.needsInit = false;
    c.faults.xraysDuringDark = 1;
    Make({c});
    ASSERT_TRUE(device_->Open(0));
    // Takes one dark image and returns its highest photodiode sample. The image is read off the
    // bulk endpoint before the samples are asked for, and the second call relies on that to find
    // the sensor ready for another 0x89.
    auto darkSamplesMax = [&] {
        EXPECT_EQ(Exchange(0x89, 0, 100, 0).status, 0);
        std::vector<std::uint8_t> dark(3867500);
        std::size_t n = dark.size();
        EXPECT_TRUE(device_->EndPointOf(0x82)->XferData(dark.data(), n));
        EXPECT_EQ(n, dark.size());
        auto samples = Exchange(0x91, 1024, 0, 1024).data;
        return *std::max_element(samples.begin(), samples.end());
    };
    // 111 is the dividing line: samples of a dark without X-rays stay below it, as the flat
    // content test also checks.
    EXPECT_GE(darkSamplesMax(), 111);
    EXPECT_LT(darkSamplesMax(), 111) << "only the first dark saw X-rays";
}

TEST_F(SimulatorTest, OneHandlePerSensorAndUnplug) {
    Make({Config(1, 100001), Config(2, 100002)});
    int changes = 0;
    // The callback holds a reference to the local counter while the bus belongs to the fixture and
    // outlives it, hence the reset at the end of the test.
    bus_->SetDeviceChangeCallback([&] { ++changes; });
    ASSERT_TRUE(device_->Open(0));
    auto second = bus_->CreateDevice();
    EXPECT_EQ(second->DeviceCount(), 2);
    EXPECT_FALSE(second->Open(0)) << "held by the first object";
    EXPECT_EQ(second->VendorId(), 0x04B4) << "but its identity is readable";
    EXPECT_TRUE(second->Open(1));
    bus_->Unplug(0);
    EXPECT_FALSE(device_->IsHandleValid());
    EXPECT_FALSE(Exchange(0x00, 0, 0, 0).sent);
    EXPECT_EQ(second->DeviceCount(), 1);
    // Removing sensor 0 lowers the count to 1 but leaves the handle open on the other sensor
    // intact.
    EXPECT_TRUE(second->IsHandleValid());
    bus_->Plug(0);
    EXPECT_FALSE(device_->IsHandleValid()) << "a replugged sensor needs a new open";
    EXPECT_EQ(changes, 2);
    // The second object still holds sensor 1.
    EXPECT_TRUE(device_->Open(1) == false);
    EXPECT_TRUE(device_->Open(0));
    // The reset succeeds and yet costs the handle. It counts as one device change, after the
    // unplug and the plug.
    EXPECT_TRUE(device_->ResetPort());
    EXPECT_FALSE(device_->IsHandleValid()) << "re-enumerated";
    EXPECT_EQ(changes, 3);
    bus_->SetDeviceChangeCallback({});
}

TEST_F(SimulatorTest, InformationTextAndDoseRecord) {
    auto c = Config(2, 300001);
    c.name = "KV300001";
    c.inside = true;
    c.infoLength = 40;
    Make({c});
    ASSERT_TRUE(device_->Open(0));
    // The last two bytes give the configured information length, 40, which is then the length to
    // ask for with 0x86.
    EXPECT_EQ(Exchange(0x88, 4, 0, 4).data, (std::vector<std::uint8_t>{0x02, 0x01, 0, 40}));
    auto text = Exchange(0x86, 40, 0, 40).data;
    ASSERT_EQ(text.size(), 40u);
    // The text has 31 characters and zeros fill the rest of the 40 bytes, so it is compared up to
    // the first zero.
    EXPECT_EQ(std::string(text.begin(), std::find(text.begin(), text.end(), 0)),
              "KV300001;KAVRO II;T2;300001;SIM");
    EXPECT_EQ(Exchange(0x99, 14, 0, 14).data.size(), 14u);
    // From here one read answers not ready, with zeros in bytes 0 and 1 and 6 in the last byte.
    // The read after it gives the record again.
    bus_->SetDoseBehaviour(0, 1, 0);
    auto notReady = Exchange(0x99, 14, 0, 14).data;
    EXPECT_EQ(notReady[0], 0);
    EXPECT_EQ(notReady[1], 0);
    EXPECT_EQ(notReady[13], 6);
    EXPECT_EQ(Exchange(0x99, 14, 0, 14).data[0], 70) << "ready again";
}

TEST(PackedPixels, FormatAndFlatContent) {
    // Four 14-bit pixels fill 56 bits, exactly 7 bytes, so four times the maximum 16383 leaves no
    // bit clear.
    const std::array<std::uint8_t, 7> ones{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(UnpackGroup(ones), (std::array<std::uint16_t, 4>{16383, 16383, 16383, 16383}));
    EXPECT_EQ(PackGroup(16383, 16383, 16383, 16383), ones);
    EXPECT_EQ(PackGroup(0, 0, 0, 0), (std::array<std::uint8_t, 7>{}));
    // Four different values show that the pixels keep their order, which equal ones cannot.
    const auto g = PackGroup(1, 2, 3, 12345);
    EXPECT_EQ(UnpackGroup(g), (std::array<std::uint16_t, 4>{1, 2, 3, 12345}));
    EXPECT_EQ(PackGroup(0x8000 | 5, 0, 0, 0), PackGroup(5, 0, 0, 0)) << "14 bits only";

    auto content = MakeFlatContent();
    SensorConfig c;
    c.size = 2;
    const SensorIdentity id = IdentityOf(c);
    auto image = content->XrayImage(id, 0);
    ASSERT_EQ(image.size(), id.geometry.PackedBytes());
    EXPECT_EQ(image.size(), 3867500u);
    // Steps of 7 * 9973 bytes land on group starts and sample 56 of the 552500 groups. The limit i
    // + 7 keeps the last span inside the image.
    for (std::size_t i = 0; i + 7 <= image.size(); i += 7 * 9973)
        EXPECT_EQ(UnpackGroup(std::span<const std::uint8_t, 7>(image.data() + i, 7)),
                  (std::array<std::uint16_t, 4>{9000, 9000, 9000, 9000}));
    auto dark = content->DarkImage(id, false);
    EXPECT_EQ(UnpackGroup(std::span<const std::uint8_t, 7>(dark.data(), 7))[0], 3200);
    auto quiet = content->PhotodiodeSamples(id, true, false);
    EXPECT_TRUE(std::all_of(quiet.begin(), quiet.end(), [](std::uint8_t b) { return b < 111; }));
    EXPECT_TRUE(content->CalibrationArchive(id).empty());
}

} // namespace
} // namespace orvane::sim
