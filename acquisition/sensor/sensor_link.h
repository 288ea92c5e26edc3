#pragma once
// The sensor link: the two sensor slots, the bus their device objects come from, the
// vendor id a sensor must report, the clock of its time-outs and pauses, and the sequence
// byte of its commands. Its owner creates it (the program's composition root, the SANE
// backend, a test's fixture) and passes it to whoever talks to the sensors.
//
// The slots: T1 (slot 0) for the size-1 sensor and T2 (slot 1) for the size-2 sensor.
// Each holds at most one open device object and a lock that every transfer and endpoint
// lookup on the slot runs inside.
#include "sensor/link_clock.h"
#include "sensor/protocol_codes.h"
#include "sensor/usb_device.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace orvane {

enum SensorSlot : int { T1 = 0, T2 = 1 };
inline constexpr int kSlotCount = 2;

class SensorLink {
public:
    // Time as the platform clock gives it.
    SensorLink();
    // Time as `clock` gives it (not owned; it must outlive the link).
    explicit SensorLink(LinkClock& clock);
    ~SensorLink();
    SensorLink(const SensorLink&) = delete;
    SensorLink& operator=(const SensorLink&) = delete;

    // Device objects are created by `bus` (not owned; it must outlive its use). The owner
    // sets the libusb bus or the simulated one; null (the start) means none can be created.
    void SetBus(UsbBus* bus);
    UsbBus* Bus() const;

    // The vendor id a sensor must report (the SensorVendorId setting; kDefaultSensorVendorId
    // until set).
    void SetVendorId(std::uint16_t vendorId);
    std::uint16_t VendorId() const;

    // The link's clock: tick counts for time-outs, pauses between exchanges, the local
    // time of the service log lines (strftime format).
    std::uint32_t TickCount();
    void Sleep(std::uint32_t ms);
    std::string LocalTimeText(const char* format);

    // The sequence byte: incremented before every command (wraps 255 to 0); the current
    // value is the one the last command sent.
    std::uint8_t NextSequenceByte();
    std::uint8_t CurrentSequenceByte() const;

    // Finds a sensor of the slot's size among the devices present and opens it: 0, 55
    // (slot already open, or no sensor of that size) or 648 (no device object).
    ResultCode ForceOpenDevice(int slot);
    // Closes and destroys the slot's device object (after a 100 ms pause); returns 0.
    ResultCode ForceCloseDevice(int slot);
    // Closes the slot when its device handle is invalid; returns 0.
    ResultCode CloseIfInvalid(int slot);
    // Opens an empty slot (its failure code), closes one whose handle is invalid (55); 0 when open.
    ResultCode EnsureOpen(int slot);
    // Resets the port of a sensor that stopped answering, closes the slot and waits 5 s.
    void Reconnect_KAVRO_II(int slot);
    // Number of sensors present, whatever their size (0 when no device object can be made).
    std::uint8_t GetKAVROCount();

    bool SlotHasDevice(int slot);
    bool SlotHandleValid(int slot);

    // Runs `fn` on the slot's device object under the slot lock. False when the slot is empty.
    bool WithSlotDevice(int slot, const std::function<void(UsbDevice&)>& fn);
    // Looks up endpoint `address` under the slot lock and runs `fn` on it, still under the
    // lock. False when the slot is empty or the endpoint is missing.
    bool WithEndpoint(int slot, std::uint8_t address, const std::function<void(UsbEndpoint&)>& fn);
    bool HasEndpoint(int slot, std::uint8_t address);

private:
    struct Slot {
        // Recursive: the search of ForceOpenDevice holds it while its size command locks
        // each transfer again. The lock lives as long as the link, so closing a slot
        // never destroys a lock somebody might be waiting on.
        std::recursive_mutex lock;
        std::unique_ptr<UsbDevice> device;
        unsigned generation = 0; // bumped whenever the device object is destroyed
    };

    std::unique_ptr<UsbDevice> NewDeviceObject();

    LinkClock* clock_ = nullptr; // null: the platform clock
    std::array<Slot, kSlotCount> slots_;
    std::atomic<UsbBus*> bus_{nullptr};
    std::atomic<std::uint16_t> vendorId_{kDefaultSensorVendorId};
    std::atomic<std::uint8_t> sequence_{0};
};

} // namespace orvane
