/*
 * Manages the device objects of the two sensor slots: finding the right sensor, opening, closing
 * and resetting it, and lending it to callers under the slot's lock. ForceOpenDevice and
 * ForceCloseDevice do the real work; EnsureOpen, CloseIfInvalid and Reconnect_KAVRO_II choose
 * between them by the state of the slot. Transfers reach a device through WithSlotDevice or
 * WithEndpoint. Bus, vendor id and sequence byte are atomics shared by both slots and need no slot
 * lock.
 */
#include "sensor/sensor_link.h"

#include "platform/clock.h"
#include "sensor/call_trace.h"
#include "sensor/sensor_protocol.h"

#include <algorithm>

namespace orvane {
namespace {

constexpr std::uint32_t kClosePauseMs = 100;
constexpr std::uint32_t kReconnectPauseMs = 5000; // the reset sensor re-enumerates meanwhile

bool ValidSlot(int slot) {
    return slot >= 0 && slot < kSlotCount;
}

} // namespace

SensorLink::SensorLink() = default;

SensorLink::SensorLink(LinkClock& clock) : clock_(&clock) {}

// Device objects still open go with the link, without the pause of a close.
SensorLink::~SensorLink() = default;

std::unique_ptr<UsbDevice> SensorLink::NewDeviceObject() {
    // Loaded once, so that the null test and the call see the same bus even if SetBus runs in
    // between.
    UsbBus* bus = bus_.load();
    return bus ? bus->CreateDevice() : nullptr;
}

std::uint32_t SensorLink::TickCount() {
    return clock_ ? clock_->TickCount() : clock::TickCount();
}

void SensorLink::Sleep(std::uint32_t ms) {
    if (clock_) return clock_->SleepMs(ms);
    clock::SleepMs(ms);
}

std::string SensorLink::LocalTimeText(const char* format) {
    return clock_ ? clock_->LocalTimeText(format) : clock::LocalTimeText(format);
}

std::uint8_t SensorLink::NextSequenceByte() {
    // fetch_add returns the old value, so 1 is added again to get the byte just stored. The cast
    // wraps it: 255 + 1 = 256 becomes 0. Being one atomic step, it gives commands sent at the same
    // time on both slots different bytes.
    return static_cast<std::uint8_t>(sequence_.fetch_add(1) + 1);
}

std::uint8_t SensorLink::CurrentSequenceByte() const {
    return sequence_.load();
}

void SensorLink::SetBus(UsbBus* bus) {
    // Takes effect at the next device object created; those already in the slots stay as they are.
    bus_.store(bus);
}
UsbBus* SensorLink::Bus() const {
    return bus_.load();
}

void SensorLink::SetVendorId(std::uint16_t vendorId) {
    vendorId_.store(vendorId);
}
std::uint16_t SensorLink::VendorId() const {
    return vendorId_.load();
}

// The lock is released on return, so the answer may be out of date by the time it is used. Code
// that needs the device to stay must work inside WithSlotDevice or WithEndpoint.
bool SensorLink::SlotHasDevice(int slot) {
    if (!ValidSlot(slot)) return false;
    std::lock_guard lock(slots_[slot].lock);
    return slots_[slot].device != nullptr;
}

bool SensorLink::SlotHandleValid(int slot) {
    if (!ValidSlot(slot)) return false;
    std::lock_guard lock(slots_[slot].lock);
    return slots_[slot].device && slots_[slot].device->IsHandleValid();
}

bool SensorLink::WithSlotDevice(int slot, const std::function<void(UsbDevice&)>& fn) {
    if (!ValidSlot(slot)) return false;
    std::lock_guard lock(slots_[slot].lock);
    if (!slots_[slot].device) return false;
    // The reference holds only while fn runs: once the lock is released, a close may destroy the
    // device.
    fn(*slots_[slot].device);
    return true;
}

bool SensorLink::WithEndpoint(int slot, std::uint8_t address, const std::function<void(UsbEndpoint&)>& fn) {
    if (!ValidSlot(slot)) return false;
    std::lock_guard lock(slots_[slot].lock);
    if (!slots_[slot].device) return false;
    UsbEndpoint* ep = slots_[slot].device->EndPointOf(address);
    if (!ep) return false;
    fn(*ep);
    return true;
}

bool SensorLink::HasEndpoint(int slot, std::uint8_t address) {
    return WithEndpoint(slot, address, [](UsbEndpoint&) {});
}

// Opens the bus positions one by one and asks each matching sensor for its size byte until one
// fits the slot. The slot stays locked for the whole search. On success the device is left open in
// the slot; on failure the slot is empty again.
ResultCode SensorLink::ForceOpenDevice(int slot) {
    FlushTrace();
    TraceF("\r\nForceOpenDevice T%d", slot + 1);
    if (!ValidSlot(slot)) return result::NoDevice;
    Slot& s = slots_[slot];
    std::unique_lock lock(s.lock);
    if (s.device) return result::NoDevice;

    std::unique_ptr<UsbDevice> created = NewDeviceObject();
    if (!created) {
        Trace("\r\nnew CCyUSBDevice = null");
        return result::DeviceObjectFailed;
    }
    UsbDevice* device = created.get();
    // The object goes into the slot before the search because KAVRO_II_Params receives only the
    // link and the slot number, and so must find the device there.
    s.device = std::move(created);
    // The size command may end in a close of this slot, which the recursive lock allows on the
    // same thread. That destroys the object `device` points to; the changed count is how the
    // search notices and returns without touching the pointer.
    const unsigned generation = s.generation;
    const int other = 1 - slot;

    for (int i = 0; i < device->DeviceCount(); ++i) {
        device->Open(i);
        // A position whose open failed (a device held by the other slot, or gone) is
        // skipped: asking it for its size would only close this slot.
        if (device->VendorId() != VendorId() || device->ProductId() != kSensorProductId ||
            !device->IsHandleValid())
            continue;
        std::uint8_t size = 0;
        std::uint16_t status = 0;
        ResultCode r = KAVRO_II_Params(*this, command::SizeByte, reply_bytes::SizeByte, 0,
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
        // Only bit 7 counts. 0x80 gives size1 true, which fits T1 and is passed over for T2; 0x00
        // fits T2.
        if (size1 == (slot == T1)) {
            // The found line replaces the whole buffer.
            GetCallTrace().Replace(FormatText("\r\nKAVRO\u00b2 T%d trouv\u00e9 (%s) en position %d.",
                                              slot + 1, device->DeviceText().c_str(), i));
            return result::Ok;
        }
        device->Close();
        // The other size goes to the other slot's object, unless that one is in use:
        // a slot that already talks to its sensor keeps it.
        if (slots_[other].device && !slots_[other].device->IsHandleValid()) slots_[other].device->Open(i);
    }

    Trace("\r\nNo KAVRO\u00b2");
    // The slot must be emptied, or the next ForceOpenDevice would take it for already open and
    // refuse.
    s.device.reset();
    ++s.generation;
    return result::NoDevice;
}

ResultCode SensorLink::ForceCloseDevice(int slot) {
    TraceF("\r\nForceCloseDevice T%d", slot + 1);
    if (ValidSlot(slot) && SlotHasDevice(slot)) {
        // The pause comes before the lock is taken here, so it does not itself hold up other users
        // of the slot.
        Sleep(kClosePauseMs);
        Slot& s = slots_[slot];
        std::unique_ptr<UsbDevice> gone;
        {
            std::lock_guard lock(s.lock);
            // The object is only moved out under the lock and destroyed after it, so the slot is
            // seen as empty at once and the destructor does not run under this lock.
            gone = std::move(s.device);
            ++s.generation;
        }
        gone.reset();
        Trace(" +-> Device close");
    }
    FlushTrace();
    return result::Ok;
}

ResultCode SensorLink::CloseIfInvalid(int slot) {
    if (SlotHasDevice(slot) && !SlotHandleValid(slot)) ForceCloseDevice(slot);
    return result::Ok;
}

ResultCode SensorLink::EnsureOpen(int slot) {
    if (!ValidSlot(slot)) return result::NoDevice;
    if (!SlotHasDevice(slot)) {
        ResultCode r = ForceOpenDevice(slot);
        if (r != result::Ok) return r;
    } else if (!SlotHandleValid(slot)) {
        // The slot is closed but not reopened in the same call: the caller gets NoDevice, and the
        // next EnsureOpen finds the slot empty and searches again.
        ForceCloseDevice(slot);
        return result::NoDevice;
    }
    CloseIfInvalid(slot);
    return result::Ok;
}

// Leaves the slot empty on every path, so the sensor has to be opened again afterwards, for
// example by EnsureOpen. A slot with an invalid handle is just closed, without port reset or the
// long wait.
void SensorLink::Reconnect_KAVRO_II(int slot) {
    TraceF("\r\nReconnect_KAVRO_II T%d", slot + 1);
    FlushTrace();
    if (!ValidSlot(slot)) return;
    if (SlotHasDevice(slot) && !SlotHandleValid(slot)) {
        ForceCloseDevice(slot);
        Trace(" +-> Invalid device");
        FlushTrace();
        return;
    }
    // The reset needs a device object, so an empty slot is opened first.
    if (!SlotHasDevice(slot) && ForceOpenDevice(slot) != result::Ok) {
        Trace(" +-> Invalid device");
        FlushTrace();
        return;
    }
    WithSlotDevice(slot, [](UsbDevice& d) { d.ResetPort(); });
    // The close must follow the reset, which needs the device, and comes before the wait, so that
    // no stale object is kept while the sensor re-enumerates.
    ForceCloseDevice(slot);
    Sleep(kReconnectPauseMs);
}

std::uint8_t SensorLink::GetKAVROCount() {
    FlushTrace();
    Trace("\r\nGetKAVROCount");
    // A temporary object does the counting, so the slots and their locks are not touched.
    std::unique_ptr<UsbDevice> device = NewDeviceObject();
    if (!device) return 0;
    // Clamped before narrowing: 256 would otherwise turn into 0, and a negative count into a large
    // one.
    return static_cast<std::uint8_t>(std::clamp(device->DeviceCount(), 0, 255));
}

} // namespace orvane
