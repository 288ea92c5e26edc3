#pragma once
// The two sensor slots: T1 (slot 0) for the size-1 sensor and T2 (slot 1) for the
// size-2 sensor. Each holds at most one open device object and a lock that every
// transfer and endpoint lookup on the slot runs inside.
#include "sensor/protocol_codes.h"
#include "sensor/usb_device.h"

#include <cstdint>
#include <functional>

namespace orvane {

enum SensorSlot : int { T1 = 0, T2 = 1 };
inline constexpr int kSlotCount = 2;

// Device objects are created by `bus` (not owned; it must outlive its use). The program
// installs the libusb bus or the simulated one at start; null means none can be created.
void SetUsbBus(UsbBus* bus);
UsbBus* GetUsbBus();

// The vendor id a sensor must report (the SensorVendorId setting; kDefaultSensorVendorId
// until set).
void SetSensorVendorId(std::uint16_t vendorId);
std::uint16_t SensorVendorId();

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

} // namespace orvane
