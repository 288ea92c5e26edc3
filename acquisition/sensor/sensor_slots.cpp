#include "sensor/sensor_slots.h"

#include "sensor/call_trace.h"
#include "sensor/link_clock.h"
#include "sensor/sensor_protocol.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

namespace orvane {
namespace {

struct Slot {
    // Recursive: the search of ForceOpenDevice holds it while its size command locks
    // each transfer again. The lock lives as long as the process, so closing a slot
    // never destroys a lock somebody might be waiting on.
    std::recursive_mutex lock;
    std::unique_ptr<UsbDevice> device;
    unsigned generation = 0; // bumped whenever the device object is destroyed
};

constexpr std::uint32_t kClosePauseMs = 100;
constexpr std::uint32_t kReconnectPauseMs = 5000; // the reset sensor re-enumerates meanwhile

Slot g_slots[kSlotCount];
std::atomic<UsbBus*> g_bus{nullptr};
std::atomic<std::uint16_t> g_vendorId{kDefaultSensorVendorId};

bool ValidSlot(int slot) {
    return slot >= 0 && slot < kSlotCount;
}

std::unique_ptr<UsbDevice> NewDeviceObject() {
    UsbBus* bus = g_bus.load();
    return bus ? bus->CreateDevice() : nullptr;
}

} // namespace

void SetUsbBus(UsbBus* bus) {
    g_bus.store(bus);
}
UsbBus* GetUsbBus() {
    return g_bus.load();
}

void SetSensorVendorId(std::uint16_t vendorId) {
    g_vendorId.store(vendorId);
}
std::uint16_t SensorVendorId() {
    return g_vendorId.load();
}

bool SlotHasDevice(int slot) {
    if (!ValidSlot(slot)) return false;
    std::lock_guard lock(g_slots[slot].lock);
    return g_slots[slot].device != nullptr;
}

bool SlotHandleValid(int slot) {
    if (!ValidSlot(slot)) return false;
    std::lock_guard lock(g_slots[slot].lock);
    return g_slots[slot].device && g_slots[slot].device->IsHandleValid();
}

bool WithSlotDevice(int slot, const std::function<void(UsbDevice&)>& fn) {
    if (!ValidSlot(slot)) return false;
    std::lock_guard lock(g_slots[slot].lock);
    if (!g_slots[slot].device) return false;
    fn(*g_slots[slot].device);
    return true;
}

bool WithEndpoint(int slot, std::uint8_t address, const std::function<void(UsbEndpoint&)>& fn) {
    if (!ValidSlot(slot)) return false;
    std::lock_guard lock(g_slots[slot].lock);
    if (!g_slots[slot].device) return false;
    UsbEndpoint* ep = g_slots[slot].device->EndPointOf(address);
    if (!ep) return false;
    fn(*ep);
    return true;
}

bool HasEndpoint(int slot, std::uint8_t address) {
    return WithEndpoint(slot, address, [](UsbEndpoint&) {});
}

ResultCode ForceOpenDevice(int slot) {
    FlushTrace();
    TraceF("\r\nForceOpenDevice T%d", slot + 1);
    if (!ValidSlot(slot)) return result::NoDevice;
    Slot& s = g_slots[slot];
    std::unique_lock lock(s.lock);
    if (s.device) return result::NoDevice;

    std::unique_ptr<UsbDevice> created = NewDeviceObject();
    if (!created) {
        Trace("\r\nnew CCyUSBDevice = null");
        return result::DeviceObjectFailed;
    }
    UsbDevice* device = created.get();
    s.device = std::move(created);
    const unsigned generation = s.generation;
    const int other = 1 - slot;

    for (int i = 0; i < device->DeviceCount(); ++i) {
        device->Open(i);
        // A position whose open failed (a device held by the other slot, or gone) is
        // skipped: asking it for its size would only close this slot.
        if (device->VendorId() != SensorVendorId() || device->ProductId() != kSensorProductId ||
            !device->IsHandleValid())
            continue;
        std::uint8_t size = 0;
        std::uint16_t status = 0;
        ResultCode r = KAVRO_II_Params(command::SizeByte, reply_bytes::SizeByte, 0,
                                       std::span<std::uint8_t>(&size, 1), status, slot);
        if (s.generation != generation) {
            // The device vanished during the exchange and the slot was closed under us.
            Trace("\r\nNo KAVRO\u00b2");
            return result::NoDevice;
        }
        if (r != result::Ok) {
            // No size answer: this position cannot be told apart, try the next.
            device->Close();
            continue;
        }
        const bool size1 = (size & size_byte::Size1) != 0;
        if (size1 == (slot == T1)) {
            // The found line replaces the whole buffer.
            GetCallTrace().Replace(FormatText("\r\nKAVRO\u00b2 T%d trouv\u00e9 (%s) en position %d.",
                                              slot + 1, device->DeviceText().c_str(), i));
            return result::Ok;
        }
        device->Close();
        // The other size goes to the other slot's object, unless that one is in use:
        // a slot that already talks to its sensor keeps it.
        if (g_slots[other].device && !g_slots[other].device->IsHandleValid()) g_slots[other].device->Open(i);
    }

    Trace("\r\nNo KAVRO\u00b2");
    s.device.reset();
    ++s.generation;
    return result::NoDevice;
}

ResultCode ForceCloseDevice(int slot) {
    TraceF("\r\nForceCloseDevice T%d", slot + 1);
    if (ValidSlot(slot) && SlotHasDevice(slot)) {
        LinkSleep(kClosePauseMs);
        Slot& s = g_slots[slot];
        std::unique_ptr<UsbDevice> gone;
        {
            std::lock_guard lock(s.lock);
            gone = std::move(s.device);
            ++s.generation;
        }
        gone.reset();
        Trace(" +-> Device close");
    }
    FlushTrace();
    return result::Ok;
}

ResultCode CloseIfInvalid(int slot) {
    if (SlotHasDevice(slot) && !SlotHandleValid(slot)) ForceCloseDevice(slot);
    return result::Ok;
}

ResultCode EnsureOpen(int slot) {
    if (!ValidSlot(slot)) return result::NoDevice;
    if (!SlotHasDevice(slot)) {
        ResultCode r = ForceOpenDevice(slot);
        if (r != result::Ok) return r;
    } else if (!SlotHandleValid(slot)) {
        ForceCloseDevice(slot);
        return result::NoDevice;
    }
    CloseIfInvalid(slot);
    return result::Ok;
}

void Reconnect_KAVRO_II(int slot) {
    TraceF("\r\nReconnect_KAVRO_II T%d", slot + 1);
    FlushTrace();
    if (!ValidSlot(slot)) return;
    if (SlotHasDevice(slot) && !SlotHandleValid(slot)) {
        ForceCloseDevice(slot);
        Trace(" +-> Invalid device");
        FlushTrace();
        return;
    }
    if (!SlotHasDevice(slot) && ForceOpenDevice(slot) != result::Ok) {
        Trace(" +-> Invalid device");
        FlushTrace();
        return;
    }
    WithSlotDevice(slot, [](UsbDevice& d) { d.ResetPort(); });
    ForceCloseDevice(slot);
    LinkSleep(kReconnectPauseMs);
}

std::uint8_t GetKAVROCount() {
    FlushTrace();
    Trace("\r\nGetKAVROCount");
    std::unique_ptr<UsbDevice> device = NewDeviceObject();
    if (!device) return 0;
    return static_cast<std::uint8_t>(std::clamp(device->DeviceCount(), 0, 255));
}

} // namespace orvane
