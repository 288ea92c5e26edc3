// The libusb backend of this process against the simulated sensor behind usbfs:
// enumeration, open and claim, the command exchange, the asynchronous image read in
// many URBs, short and endless images, device changes and the port reset, through the
// real libusb and the same sensor link the program uses.
#include "support/xdg_world.h"
#include "usbfs/usbfs_test_support.h"

#include "image/read_image.h"
#include "sensor/libusb_device.h"
#include "sensor/sensor_link.h"
#include "sensor/sensor_protocol.h"
#include "simulator/content/phantom_content.h"
#include "simulator/usbfs/usbfs_sensor_bus.h"
#include "support/env_guard.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <ostream>
#include <vector>

namespace orvane::usbfs::testing {
namespace {

// Bits of the flags byte that GetStatus fills in. Together with 0x40, kReady makes the 0x48 that
// the reconnect test waits for.
constexpr std::uint8_t kReady = 0x08;
constexpr std::uint8_t kNeedsInit = 0x10;

// Keeps one link and up to two buses built from the same setup: libusb on top of the emulated
// usbfs sensors, and the simulated bus for comparison. The link talks to whichever bus was set
// last, so a test can repeat the same calls on both.
class UsbfsBackend : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(UsbfsSensorBus::InMockEnvironment()) << "this test program runs under umockdev-wrapper";
        // The hardware logs of the link go into the test's own folders.
        env_.Set("HOME", (root_.path() / "home").c_str());
        orvane::testing::xdg::Point(env_, root_.path());
    }
    void TearDown() override {
        // The order matters: the slots let go of their devices, the link forgets the bus, and only
        // then are the libusb backend and the emulated sensors beneath it destroyed.
        link_.ForceCloseDevice(T1);
        link_.ForceCloseDevice(T2);
        link_.SetBus(nullptr);
        libusb_.reset();
        emulated_.reset();
    }

    // The emulated sensors on the bus and the libusb backend installed for the link.
    void Start(UsbfsSetup setup) {
        // This copy has to be taken before the move below; UseSimulatedBus builds its sensors from
        // it.
        setup_ = setup;
        emulated_ = std::make_unique<UsbfsSensorBus>(std::move(setup));
        ASSERT_TRUE(emulated_->Ready());
        libusb_ = std::make_unique<LibusbBus>(link_.VendorId());
        link_.SetBus(libusb_.get());
    }

    // The same sensors on the simulated bus of "/simulator" instead, for comparison.
    void UseSimulatedBus() {
        // An open slot would still hold a device of the bus being replaced, so both are closed
        // before the switch.
        link_.ForceCloseDevice(T1);
        link_.ForceCloseDevice(T2);
        sim::PhantomOptions options;
        // The same seed gives both buses the same image content, without which a comparison byte
        // for byte would fail.
        options.seed = setup_.seed;
        simulated_ = std::make_unique<sim::SimulatedBus>(setup_.config, sim::MakePhantomContent(options),
                                                         [this] { return clock_.TickCount(); });
        link_.SetBus(simulated_.get());
    }
    void UseLibusb() {
        link_.ForceCloseDevice(T1);
        link_.ForceCloseDevice(T2);
        link_.SetBus(libusb_.get());
    }

    static UsbfsSetup OneSensor(int size, bool needsInit = false) {
        UsbfsSetup setup;
        // The serial number tells the size: 100001 for a size 1 sensor and 100002 for a size 2,
        // which the tests check after reading it back.
        setup.config.sensors = {Sensor(size, 100000 + std::uint32_t(size), -1, needsInit)};
        return setup;
    }

    orvane::testing::TempDir root_;
    orvane::testing::EnvGuard env_;
    BriefPauseClock clock_;
    // Built from clock_, which must therefore be declared before it.
    SensorLink link_{clock_};
    UsbfsSetup setup_;
    std::unique_ptr<UsbfsSensorBus> emulated_;
    std::unique_ptr<LibusbBus> libusb_;
    std::unique_ptr<sim::SimulatedBus> simulated_;
};

TEST_F(UsbfsBackend, FindsTheSensorOfItsSizeAndLeavesOtherDevicesUnopened) {
    UsbfsSetup setup = OneSensor(2);
    // One device shares only the vendor id and the other only the product id, so a match on one of
    // the two would open a wrong device and show in the counts at the end.
    setup.others = {{link_.VendorId(), 0x0002}, {0x1D6B, kSensorProductId}};
    Start(setup);

    EXPECT_EQ(link_.GetKAVROCount(), 1);
    // The search has to open and claim the sensor to learn its size, then releases it. This is the
    // first of the two claims counted below.
    EXPECT_EQ(link_.EnsureOpen(T1), result::NoDevice); // the only sensor is a size 2
    ASSERT_EQ(link_.EnsureOpen(T2), result::Ok);
    std::string text;
    link_.WithSlotDevice(T2, [&](UsbDevice& d) { text = d.DeviceText(); });
    // The product string came from the device over endpoint 0.
    EXPECT_NE(text.find("KAVRO II T2"), std::string::npos) << text;
    std::uint32_t serial = 0;
    EXPECT_TRUE(ReadSerialNumber(link_, T2, serial));
    EXPECT_EQ(serial, 100002u);
    // acq starts at 0xEE so that the 0 expected below proves it was written.
    std::uint8_t acq = 0xEE, flags = 0, aux = 0;
    EXPECT_EQ(GetStatus(link_, T2, acq, flags, aux), result::Ok);
    EXPECT_EQ(acq, 0);
    EXPECT_EQ(flags & (0x40 | kReady), 0x40 | kReady);

    // Held by the slot: another device object cannot claim it.
    LibusbDevice other(link_.VendorId());
    // This refused attempt is the one busy claim counted below.
    EXPECT_FALSE(other.Open(0));

    const DeviceStats s = emulated_->Stats(0);
    EXPECT_EQ(s.claims, 2); // by the T1 search, which let it go, and by T2
    // Polled with fresh statistics instead of the snapshot s, since the close may be counted only
    // after the snapshot was taken.
    EXPECT_TRUE(WaitUntil([&] { return emulated_->Stats(0).closes >= 1; }, 2000)) << s.opens;
    EXPECT_EQ(s.busyClaims, 1);
    EXPECT_GE(s.controlUrbs, 2);
    EXPECT_GE(s.commandUrbs, 4);
    EXPECT_EQ(s.unknownIoctls, 0);
    EXPECT_EQ(emulated_->OtherStats(0).opens, 0);
    EXPECT_EQ(emulated_->OtherStats(1).opens, 0);
}

TEST_F(UsbfsBackend, ASensorThatArrivesLeavesAndComesBackIsFollowed) {
    UsbfsSetup setup = OneSensor(1);
    setup.absentAtStart = {0};
    Start(setup);
    // Atomic because the callback may run on another thread while the test polls the counter.
    std::atomic<int> changes{0};
    libusb_->SetDeviceChangeCallback([&changes] { ++changes; });

    EXPECT_EQ(link_.GetKAVROCount(), 0);
    EXPECT_EQ(link_.EnsureOpen(T1), result::NoDevice);

    emulated_->Plug(0);
    // The thresholds 1, 2 and 3 are running totals over the whole test, and >= allows for more
    // than one notice per change.
    EXPECT_TRUE(WaitUntil([&] { return changes >= 1; }, 5000)) << "no device change for the arrival";
    EXPECT_EQ(link_.GetKAVROCount(), 1);
    ASSERT_EQ(link_.EnsureOpen(T1), result::Ok);
    const std::string first = emulated_->DevNode(0);
    std::uint32_t serial = 0;
    EXPECT_TRUE(ReadSerialNumber(link_, T1, serial));

    emulated_->Unplug(0);
    EXPECT_TRUE(WaitUntil([&] { return changes >= 2; }, 5000)) << "no device change for the removal";
    std::uint16_t status = 0;
    // An exchange with the absent sensor must fail; the slot is checked after it and must be empty
    // by then.
    EXPECT_NE(KAVRO_II_Params(link_, 0x00, 0, 0, status, T1), result::Ok);
    EXPECT_FALSE(link_.SlotHasDevice(T1)) << "the slot of a sensor that left is closed";
    EXPECT_EQ(link_.GetKAVROCount(), 0);

    emulated_->Plug(0);
    EXPECT_TRUE(WaitUntil([&] { return changes >= 3; }, 5000)) << "no device change for the return";
    EXPECT_NE(emulated_->DevNode(0), first) << "a sensor that comes back is a new device";
    ASSERT_EQ(link_.EnsureOpen(T1), result::Ok);
    // Cleared so that the value from before the removal cannot pass the check below.
    serial = 0;
    EXPECT_TRUE(ReadSerialNumber(link_, T1, serial));
    EXPECT_EQ(serial, 100001u);
    // The callback refers to the local counter, and libusb_ lives on until TearDown, so it must be
    // removed before this function returns.
    libusb_->SetDeviceChangeCallback({});
}

// A dark image is taken and read asynchronously, through usbfs and through the
// simulated bus: the same result, byte for byte.
struct ImageCase {
    // The name ends up in the test's name; the other two set the faults of the sensor, and both
    // zero and false mean an undisturbed image.
    const char* name;
    int lostBytes;
    bool neverCompletes;
};
// GoogleTest finds this by argument lookup and prints the case's name instead of its raw bytes.
void PrintTo(const ImageCase& c, std::ostream* os) {
    *os << c.name;
}

class ImageRead : public UsbfsBackend, public ::testing::WithParamInterface<ImageCase> {
protected:
    struct Read {
        bool ok = false;
        std::size_t received = 0;
        std::vector<std::uint8_t> bytes;
    };
    // Runs on whichever bus is installed: opens the slot, starts the dark image with command 0x89
    // and reads it. The buffer has the full size for the read and is then cut to what arrived, so
    // comparing two results also compares their lengths.
    Read DarkImage(std::uint32_t timeoutMs) {
        Read r;
        std::uint16_t status = 0;
        EXPECT_EQ(link_.EnsureOpen(T1), result::Ok);
        EXPECT_EQ(KAVRO_II_Params(link_, 0x89, 0, 100, status, T1), result::Ok);
        r.bytes.assign(PackedImageBytes(T1), 0);
        r.ok = ReadBulkImage(link_, T1, r.bytes, timeoutMs, r.received);
        r.bytes.resize(r.received);
        return r;
    }
};

TEST_P(ImageRead, EndsAsThroughTheSimulatedBus) {
    const ImageCase& c = GetParam();
    UsbfsSetup setup = OneSensor(1);
    // The faults must be in the setup before Start, which keeps a copy for the simulated bus; both
    // then fail in the same way.
    setup.config.sensors[0].faults.lostImageBytes = c.lostBytes;
    setup.config.sensors[0].faults.failImage = c.neverCompletes;
    Start(setup);
    const std::size_t full = kPackedImageBytesT1;

    // An image that never comes costs the time-out; one that comes is not cut by it.
    const std::uint32_t timeoutMs = c.neverCompletes ? 300 : 10000;
    // The simulated bus goes first and sets the expected result; only the libusb run is timed.
    UseSimulatedBus();
    const Read want = DarkImage(timeoutMs);
    UseLibusb();
    const auto started = std::chrono::steady_clock::now();
    const Read got = DarkImage(timeoutMs);
    const auto took = std::chrono::steady_clock::now() - started;

    EXPECT_EQ(got.ok, want.ok);
    EXPECT_EQ(got.received, want.received);
    EXPECT_TRUE(got.bytes == want.bytes) << "the image bytes differ";
    // With 700 bytes lost the read yields full - 700 bytes and still counts as a success. Only the
    // image that never comes fails, with nothing received.
    EXPECT_EQ(got.received, c.neverCompletes ? 0 : full - std::size_t(c.lostBytes));
    EXPECT_EQ(got.ok, !c.neverCompletes);

    const DeviceStats s = emulated_->Stats(0);
    // One transfer, although two images were read: the simulated run never touches the emulated
    // bus.
    EXPECT_EQ(s.imageTransfers, 1);
    EXPECT_EQ(s.pending, 0) << "every URB of the transfer came back";
    // libusb splits the read into URBs that are all in flight at once.
    EXPECT_GE(s.imageUrbs, int(full / 16384));
    // The peak can reach the total only if no URB had come back before the last one was submitted.
    EXPECT_GE(s.maxUrbsInFlight, s.imageUrbs);
    if (c.neverCompletes) {
        EXPECT_GE(s.discards, 1) << "the transfer time-out cancels the URBs";
        EXPECT_LT(took, std::chrono::seconds(5)) << "the transfer ends at its time-out";
    } else {
        // Adding 511 rounds up to whole packets of 512 bytes: 1024 bytes make 2 packets, 1025 make
        // 3.
        EXPECT_EQ(s.imagePackets, int((got.received + 511) / 512));
        EXPECT_EQ(s.imageBytes, static_cast<long long>(got.received));
    }
    // The link goes on: the next exchange is answered.
    std::uint32_t serial = 0;
    EXPECT_TRUE(ReadSerialNumber(link_, T1, serial));
    EXPECT_EQ(serial, 100001u);
}

// The case name becomes the suffix of the test name, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Images, ImageRead,
                         ::testing::Values(ImageCase{"InManyUrbs", 0, false},
                                           ImageCase{"ShortByLostBytes", 700, false},
                                           ImageCase{"NeverCompletes", 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UsbfsBackend, ASensorLeavingDuringTheImageReadEndsTheTransfer) {
    Start(OneSensor(1));
    // Set before the read starts: the sensor goes once 1 << 20, that is 1048576, bytes of the
    // image have been sent. The size 1 image is larger, so the read is cut in the middle.
    emulated_->UnplugDuringImageRead(0, 1, 1 << 20, -1);
    ASSERT_EQ(link_.EnsureOpen(T1), result::Ok);
    std::uint16_t status = 0;
    ASSERT_EQ(KAVRO_II_Params(link_, 0x89, 0, 100, status, T1), result::Ok);
    std::vector<std::uint8_t> image(PackedImageBytes(T1));
    std::size_t received = 0;
    // The read reports failure but still sets received, so a caller can tell a partial image from
    // none.
    EXPECT_FALSE(ReadBulkImage(link_, T1, image, 5000, received));
    // What arrived before the device went is counted.
    EXPECT_GE(received, std::size_t(1) << 20);
    EXPECT_LT(received, image.size());
    EXPECT_FALSE(link_.SlotHandleValid(T1));
    EXPECT_FALSE(emulated_->IsPlugged(0));
    EXPECT_EQ(emulated_->Stats(0).pending, 0);
    EXPECT_EQ(link_.GetKAVROCount(), 0);
}

TEST_F(UsbfsBackend, ThePendingImageIsDroppedWhenTheDarkReadFails) {
    Start(OneSensor(1));
    ASSERT_EQ(link_.EnsureOpen(T1), result::Ok);
    std::uint16_t status = 0;
    ASSERT_EQ(KAVRO_II_Params(link_, 0x03, 0, 0, status, T1), result::Ok); // arm
    ASSERT_EQ(emulated_->TriggerExposures({0}), 1);
    ImageReader reader;
    RawImage image;
    std::int32_t energy = 0;
    // The first call reads the exposed image, keeps it as pending and starts the dark image; the
    // result says that a second call is needed.
    ASSERT_EQ(reader.ReadImage(link_, acq_flags::kSubstractDark, std::nullopt, &energy, T1, image),
              kReadImageDarkStarted);
    EXPECT_TRUE(reader.HasPendingImage());
    // The sensor leaves as the dark image is read.
    emulated_->UnplugDuringImageRead(0, 1, 0, -1);
    // This second call reads the dark image. When that fails, the exposed image held from the
    // first call must go too, or a later read could pair it with a dark image it does not belong
    // to.
    EXPECT_EQ(reader.ReadImage(link_, 0, std::nullopt, nullptr, T1, image), kReadImageTransferFailed);
    EXPECT_FALSE(reader.HasPendingImage());
    EXPECT_FALSE(emulated_->IsPlugged(0));
}

TEST_F(UsbfsBackend, AReconnectResetsThePortAndTheSensorStartsAfresh) {
    Start(OneSensor(2, /*needsInit=*/true));
    ASSERT_EQ(link_.EnsureOpen(T2), result::Ok);
    std::uint16_t status = 0;
    ASSERT_EQ(KAVRO_II_Params(link_, 0x01, 0, 0, status, T2), result::Ok);
    // Shows that the sensor really was initialised (0x48 is 0x40 with kReady), so that the state
    // found after the reset must come from the reset.
    EXPECT_EQ(WaitStatus(link_, 0x48, 3000, T2), 0);

    link_.Reconnect_KAVRO_II(T2);
    EXPECT_EQ(emulated_->Stats(0).resets, 1);
    // The reconnect leaves the slot empty, and the sensor has to be opened again before it can be
    // asked for its status.
    EXPECT_FALSE(link_.SlotHasDevice(T2));
    ASSERT_EQ(link_.EnsureOpen(T2), result::Ok);
    std::uint8_t acq = 0, flags = 0, aux = 0;
    EXPECT_EQ(GetStatus(link_, T2, acq, flags, aux), result::Ok);
    // The comparison is exact: neither 0x40 nor kReady may be left over from before the reset.
    EXPECT_EQ(flags, kNeedsInit) << "after the reset the sensor needs its initialisation again";
}

} // namespace
} // namespace orvane::usbfs::testing
