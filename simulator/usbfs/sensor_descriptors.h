#pragma once
// What an emulated device shows the host before any transfer: its USB descriptors
// (device, configuration with one vendor interface and its endpoints, strings) and
// the sysfs record the device-manager testbed publishes for it.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace orvane::usbfs {

inline constexpr std::uint16_t kMaxPacketSize = 512; // bulk, high speed

struct EndpointInfo {
    std::uint8_t address = 0;
    std::uint8_t attributes = 0x02; // bulk
};

// The identity of one device on the emulated bus.
struct DeviceIdentity {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t bcdDevice = 0x0210;
    std::string manufacturer;
    std::string product;
    std::string serial;
    std::vector<EndpointInfo> endpoints; // of interface 0, in descriptor order
    // A device that declares its own descriptors (a replayed capture): these bytes, as
    // they came over the wire, instead of the ones made from the fields above.
    std::vector<std::uint8_t> rawDevice;
    std::vector<std::uint8_t> rawConfiguration;
    std::map<std::uint8_t, std::vector<std::uint8_t>> rawStrings; // by index; 0 = the language list
};

// The sensor: command endpoint 0x06 out, replies on 0x88, status on 0x81, image on
// 0x82, all bulk with 512-byte packets.
DeviceIdentity SensorIdentity(std::uint16_t vendorId, std::uint16_t productId, std::uint32_t serial,
                              int size);

// The descriptors of a device, little-endian as on the wire.
std::vector<std::uint8_t> DeviceDescriptor(const DeviceIdentity& id);
std::vector<std::uint8_t> ConfigurationDescriptor(const DeviceIdentity& id); // with interface and endpoints
// String descriptor `index` (0 = the language list, 1 manufacturer, 2 product, 3
// serial); empty when there is none.
std::vector<std::uint8_t> StringDescriptor(const DeviceIdentity& id, std::uint8_t index);

// Where a device sits: bus 1, the given port of the root hub, the given device number.
struct DeviceLocation {
    int port = 1;
    int devnum = 2;
    std::string SysPath() const; // "/sys/devices/.../usb1/1-<port>"
    std::string DevNode() const; // "/dev/bus/usb/001/<devnum>"
};

// The testbed record (umockdev's text format) of a device at `where`.
std::string SysfsRecord(const DeviceIdentity& id, const DeviceLocation& where);

} // namespace orvane::usbfs
