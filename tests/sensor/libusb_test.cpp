// The libusb backend on a machine without a sensor.
#include "link_fixture.h"
#include "sensor/libusb_device.h"

#include <libusb.h>

namespace orvane::test {
namespace {

bool LibusbStarts() {
    libusb_context* context = nullptr;
    if (libusb_init(&context) != 0) return false;
    libusb_exit(context);
    return true;
}

class LibusbTest : public LinkTest {};

TEST_F(LibusbTest, NoSensorFoundCleanly) {
    LibusbBus bus(0x04B4);
    link_.SetBus(&bus);
    EXPECT_EQ(link_.GetKAVROCount(), 0);
    GetCallTrace().SetLogInfo(false);
    const ResultCode r = link_.EnsureOpen(T1);
    if (LibusbStarts()) {
        EXPECT_EQ(r, 55);
        EXPECT_EQ(GetCallTrace().Text(), "\r\nForceOpenDevice T1\r\nNo KAVRO\u00b2");
    } else {
        EXPECT_EQ(r, 648) << "no USB subsystem: no device object";
    }
    EXPECT_FALSE(link_.SlotHasDevice(T1));
    std::uint16_t status = 0;
    EXPECT_NE(KAVRO_II_Params(link_, 0x00, 0, 0, status, T2), 0);
    link_.SetBus(nullptr);
}

TEST_F(LibusbTest, DeviceObjectWithNothingOpen) {
    // A vendor id no device carries.
    LibusbDevice device(0xFFFE);
    EXPECT_EQ(device.DeviceCount(), 0);
    EXPECT_FALSE(device.Open(0));
    EXPECT_FALSE(device.IsHandleValid());
    EXPECT_EQ(device.EndPointOf(0x06), nullptr);
    EXPECT_FALSE(device.ResetPort());
    device.Close();
    EXPECT_FALSE(device.Open(-1));
}

TEST_F(LibusbTest, DeviceChangeWatcherStartsAndStops) {
    LibusbBus bus(0xFFFE);
    int changes = 0;
    bus.SetDeviceChangeCallback([&] { ++changes; });
    bus.SetDeviceChangeCallback({});
    bus.SetDeviceChangeCallback([&] { ++changes; });
    // Destroying the bus stops the watcher.
    EXPECT_EQ(changes, 0);
}

} // namespace
} // namespace orvane::test
