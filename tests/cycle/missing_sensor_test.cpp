// What a run says when it finds no sensor to use.
#include "cycle/missing_sensor.h"
#include "sensor/protocol_codes.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvane {
namespace {

// A default-made FakeDevice is a sensor with the default ids that opens, so a test spells out only
// what differs.
struct FakeDevice {
    std::uint16_t vendor = kDefaultSensorVendorId;
    std::uint16_t product = kSensorProductId;
    bool opens = true;
    std::string text;
};

// A bus of fixed devices; counts the opens that are still open.
class FakeBus final : public UsbBus {
public:
    // With listable false CreateDevice returns null, which stands for a bus whose devices cannot
    // be enumerated at all.
    explicit FakeBus(std::vector<FakeDevice> devices, bool listable = true)
        : devices_(std::move(devices)), listable_(listable) {}
    std::unique_ptr<UsbDevice> CreateDevice() override {
        if (!listable_) return nullptr;
        return std::make_unique<Device>(*this);
    }
    void SetDeviceChangeCallback(std::function<void()>) override {}
    // Goes up by one for a successful open and down again at its close; anything but 0 after a
    // call means that a handle was left behind.
    int stillOpen = 0;

private:
    class Device final : public UsbDevice {
    public:
        explicit Device(FakeBus& bus) : bus_(bus) {}
        ~Device() override { Close(); }
        int DeviceCount() override { return int(bus_.devices_.size()); }
        // Closes the previous device first, so one object holds at most one open. at_ is set even
        // when the open fails, because the ids and the text of a device that cannot be opened must
        // stay readable for the message.
        bool Open(int position) override {
            Close();
            at_ = &bus_.devices_.at(std::size_t(position));
            open_ = at_->opens;
            bus_.stillOpen += open_;
            return open_;
        }
        std::uint16_t VendorId() const override { return at_ ? at_->vendor : 0; }
        std::uint16_t ProductId() const override { return at_ ? at_->product : 0; }
        std::string DeviceText() const override { return at_ ? at_->text : ""; }
        // Subtracts the flag itself, so a second Close, or the one from the destructor, subtracts
        // 0 and the count stays right.
        void Close() override {
            bus_.stillOpen -= open_;
            open_ = false;
        }
        bool IsHandleValid() const override { return open_; }
        UsbEndpoint* EndPointOf(std::uint8_t) override { return nullptr; }
        bool ResetPort() override { return false; }

    private:
        FakeBus& bus_;
        // Points into the bus's devices_, which does not change after construction; the bus has to
        // outlive its devices.
        const FakeDevice* at_ = nullptr;
        bool open_ = false;
    };

    std::vector<FakeDevice> devices_;
    bool listable_;
};

TEST(MissingSensor, SaysWhyAndNamesTheDevicesThatCannotBeOpened) {
    const FakeDevice closedSensor{kDefaultSensorVendorId, kSensorProductId, false,
                                  "USB 04B4:0001 bus 1 device 7"};
    const FakeDevice otherDevice{0x1d6b, 0x0002, false, "USB 1D6B:0002 bus 1 device 1"};
    // Every part in says must occur in the message and no part in never may. The search is
    // case-sensitive, hence "still waiting" in one row and "Still waiting" in another.
    struct Case {
        const char* name;
        std::vector<FakeDevice> devices;
        std::vector<std::string> says;
        std::vector<std::string> never;
    };
    // The unopenable foreign device in two of the rows shows that only a sensor's failed open is
    // reported; its id 1D6B must not appear.
    const std::vector<Case> cases = {
        {"empty bus",
         {},
         {"no sensor found (no USB 04b4:0001 device is connected)", "still waiting"},
         {"udev"}},
        {"only another device", {otherDevice}, {"no sensor found"}, {"1D6B", "udev"}},
        {"a sensor that cannot be opened",
         {otherDevice, closedSensor},
         {"found the sensor USB 04B4:0001 bus 1 device 7 but cannot open it", "70-orvane-sensor.rules",
          "/usr/lib/udev/rules.d", "OrvaneDriverSetup", "Still waiting"},
         {"1D6B"}},
        {"a sensor that opens", {FakeDevice{}}, {"does not answer yet"}, {"udev", "no sensor found"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBus bus(c.devices);
        const std::string text = DescribeMissingSensor(&bus, kDefaultSensorVendorId);
        for (const std::string& part : c.says) EXPECT_NE(text.find(part), std::string::npos) << text;
        for (const std::string& part : c.never) EXPECT_EQ(text.find(part), std::string::npos) << text;
        EXPECT_EQ(bus.stillOpen, 0) << "every device it opened is closed again";
    }
    // Another vendor id configured: the sensor of the default one does not count.
    FakeBus bus({FakeDevice{}});
    // The message names the configured id, not the default one, even though a working default
    // sensor is on the bus.
    EXPECT_NE(DescribeMissingSensor(&bus, 0x1234).find("no USB 1234:0001 device"), std::string::npos);
    // No bus, or devices that cannot even be listed.
    FakeBus unlistable({}, false);
    // Both entries are cast because the braced list needs one common element type, and nullptr and
    // a FakeBus pointer have none.
    for (UsbBus* none : {static_cast<UsbBus*>(nullptr), static_cast<UsbBus*>(&unlistable)})
        EXPECT_NE(DescribeMissingSensor(none, kDefaultSensorVendorId).find("cannot be listed"),
                  std::string::npos);
}

} // namespace
} // namespace orvane
