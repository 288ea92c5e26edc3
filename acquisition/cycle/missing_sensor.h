#pragma once
// Why a run finds no sensor to use, in words for the user: no sensor device on the bus
// at all, or sensor devices that are there but cannot be opened (named, with what to
// do about the permissions).
#include "sensor/usb_device.h"

#include <cstdint>
#include <string>

namespace orvane {

// How long a run without a window waits, with no sensor open, before it says why.
inline constexpr std::uint32_t kMissingSensorReportMs = 3000;

// Looks at the devices of `bus` with a device object of its own (each sensor device is
// opened and closed again; call it only while no slot holds one). `vendorId` is the
// vendor id sensors must report.
std::string DescribeMissingSensor(UsbBus* bus, std::uint16_t vendorId);

} // namespace orvane
