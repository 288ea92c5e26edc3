#pragma once
// A sensor that answers with input bytes: every transfer of the link reads what it does
// from one script. For each transfer a control byte says whether it fails (bit 7),
// whether the device is gone after it (bit 6), whether the whole room is filled (bit 5)
// or the next byte gives the length, and whether a 2-byte status answer echoes the
// sequence byte of the command (bit 4); the reply bytes follow. Once the script is used
// up the device goes on with its last reply, as a stuck device does, for a bounded number
// of transfers, then every transfer fails.
//
// It also watches the link: a command polled for progress longer than a device could
// ever work on it, in link time, stops the run (the link would wait on it for ever).
#include "fuzz_support.h"
#include "sensor/link_clock.h"
#include "sensor/usb_device.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orvane::fuzz {

// Link time that only the link's own waits and clock reads move on.
class FakeLinkClock final : public LinkClock {
public:
    std::uint32_t TickCount() override { return now_ += 50; }
    void SleepMs(std::uint32_t ms) override { now_ += ms; }
    // One fixed time for every log line.
    std::string LocalTimeText(const char*) override { return "2027-01-02 12:00:00"; }
    std::uint32_t Now() const { return now_; }

private:
    std::uint32_t now_ = 0;
};

struct Wire {
    Wire(const std::uint8_t* data, std::size_t size, FakeLinkClock& clock)
        : script(data, size), clock(clock) {}
    ByteSource script;
    FakeLinkClock& clock;
    bool handleValid = true;
    std::uint8_t lastSequence = 0;
    std::uint32_t commandStart = 0;
    // The last reply, repeated once the script is used up.
    std::uint8_t lastControl = 0x80;
    std::vector<std::uint8_t> lastBytes;
    std::size_t repeats = 0;

    // The control byte and the reply bytes of the next IN transfer of `room` bytes; false: it fails.
    bool Reply(std::uint8_t* buffer, std::size_t room, std::size_t& length);
    // The next OUT transfer (`bytes` as sent); false: it fails.
    bool Sent(const std::uint8_t* bytes, std::size_t length);
};

class FakeEndpoint final : public UsbEndpoint {
public:
    FakeEndpoint(Wire& wire, std::uint8_t address) : wire_(wire), address_(address) {}
    std::uint8_t Address() const override { return address_; }
    void SetTimeout(std::uint32_t ms) override { timeout_ = ms; }
    std::uint32_t Timeout() const override { return timeout_; }
    bool XferData(std::uint8_t* buffer, std::size_t& length) override;
    bool BeginDataXfer(std::uint8_t* buffer, std::size_t length) override;
    bool WaitForXfer(std::uint32_t timeoutMs) override;
    bool FinishDataXfer(std::size_t& received) override;

private:
    Wire& wire_;
    std::uint8_t address_;
    std::uint32_t timeout_ = 0;
    std::uint8_t* pending_ = nullptr;
    std::size_t pendingLength_ = 0;
    bool pendingOk_ = false;
};

class FakeDevice final : public UsbDevice {
public:
    explicit FakeDevice(Wire& wire);
    int DeviceCount() override { return 2; }
    bool Open(int position) override;
    std::uint16_t VendorId() const override;
    std::uint16_t ProductId() const override;
    std::string DeviceText() const override { return "fuzz sensor"; }
    void Close() override { open_ = false; }
    bool IsHandleValid() const override { return open_ && wire_.handleValid; }
    UsbEndpoint* EndPointOf(std::uint8_t address) override;
    bool ResetPort() override;

private:
    Wire& wire_;
    bool open_ = false;
    std::map<std::uint8_t, std::unique_ptr<FakeEndpoint>> endpoints_;
};

class FakeBus final : public UsbBus {
public:
    Wire* wire = nullptr;
    std::unique_ptr<UsbDevice> CreateDevice() override;
    void SetDeviceChangeCallback(std::function<void()>) override {}
};

} // namespace orvane::fuzz
