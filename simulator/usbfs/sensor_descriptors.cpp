/*
 * Builds the bytes and the text by which an emulated device presents itself on the bus. Each
 * descriptor function returns the captured bytes when the identity has them and otherwise composes
 * the descriptor from the identity's fields. SysfsRecord joins the device and configuration
 * descriptors with the location's paths into one testbed record, so the record and the descriptors
 * come from the same identity.
 */
#include "simulator/usbfs/sensor_descriptors.h"

#include <cstdio>

namespace orvane::usbfs {
namespace {

// USB fields go low byte first: 0x0210 becomes 10 02.
void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    char two[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

// Kept without the /sys prefix, which SysPath() adds and SysfsRecord() cuts off again for the P:
// line.
constexpr const char* kHostController = "/devices/pci0000:00/0000:00:14.0/usb1";

} // namespace

DeviceIdentity SensorIdentity(std::uint16_t vendorId, std::uint16_t productId, std::uint32_t serial,
                              int size) {
    DeviceIdentity id;
    id.vendorId = vendorId;
    id.productId = productId;
    id.manufacturer = "Orvane";
    // Any size other than 2 is named T1.
    id.product = "KAVRO II T" + std::to_string(size == 2 ? 2 : 1);
    id.serial = std::to_string(serial);
    id.endpoints = {{0x06, 0x02}, {0x88, 0x02}, {0x81, 0x02}, {0x82, 0x02}};
    return id;
}

std::vector<std::uint8_t> DeviceDescriptor(const DeviceIdentity& id) {
    if (!id.rawDevice.empty()) return id.rawDevice;
    std::vector<std::uint8_t> d = {18, 0x01};
    Put16(d, 0x0200); // USB 2.0
    // Vendor-specific class, with 64-byte packets on endpoint 0.
    d.insert(d.end(), {0xFF, 0x00, 0x00, 64});
    Put16(d, id.vendorId);
    Put16(d, id.productId);
    Put16(d, id.bcdDevice);
    // String indices for manufacturer, product and serial, then the number of configurations. The
    // indices must match the ones StringDescriptor() answers to.
    d.insert(d.end(), {1, 2, 3, 1});
    return d;
}

std::vector<std::uint8_t> ConfigurationDescriptor(const DeviceIdentity& id) {
    if (!id.rawConfiguration.empty()) return id.rawConfiguration;
    // The total covers the configuration header, the interface and 7 bytes per endpoint. The
    // sensor's four endpoints give 9 + 9 + 28 = 46, sent as 2E 00. It has to change with anything
    // added below, because hosts use it to size their full read.
    const auto total = static_cast<std::uint16_t>(9 + 9 + 7 * id.endpoints.size());
    std::vector<std::uint8_t> d = {9, 0x02};
    Put16(d, total);
    d.insert(d.end(), {1, 1, 0, 0x80, 250}); // one interface, configuration 1, bus powered, 500 mA
    d.insert(d.end(), {9, 0x04, 0, 0, static_cast<std::uint8_t>(id.endpoints.size()), 0xFF, 0x00, 0x00, 0});
    for (const EndpointInfo& e : id.endpoints) {
        d.insert(d.end(), {7, 0x05, e.address, e.attributes});
        Put16(d, kMaxPacketSize);
        d.push_back(0);
    }
    return d;
}

std::vector<std::uint8_t> StringDescriptor(const DeviceIdentity& id, std::uint8_t index) {
    // Once a device has any captured string, an index missing from the capture yields nothing
    // instead of a made-up text.
    if (!id.rawStrings.empty()) {
        const auto it = id.rawStrings.find(index);
        return it == id.rawStrings.end() ? std::vector<std::uint8_t>{} : it->second;
    }
    if (index == 0) return {4, 0x03, 0x09, 0x04}; // English (United States)
    const std::string* text = index == 1   ? &id.manufacturer
                              : index == 2 ? &id.product
                              : index == 3 ? &id.serial
                                           : nullptr;
    if (!text || text->empty()) return {};
    // The length is a single byte, so a text may have at most 126 characters (2 + 252 = 254).
    // "KAVRO II T1" has 11 and gives 24.
    std::vector<std::uint8_t> d = {static_cast<std::uint8_t>(2 + 2 * text->size()), 0x03};
    // The cast to an unsigned byte keeps the high byte of each UTF-16 unit zero, even where char
    // is signed and the value negative.
    for (char c : *text) Put16(d, static_cast<std::uint8_t>(c));
    return d;
}

std::string DeviceLocation::SysPath() const {
    return std::string("/sys") + kHostController + "/1-" + std::to_string(port);
}

std::string DeviceLocation::DevNode() const {
    char node[32];
    // The number is padded to three digits as in usbfs node names: device 2 is
    // /dev/bus/usb/001/002.
    std::snprintf(node, sizeof node, "/dev/bus/usb/001/%03d", devnum);
    return node;
}

std::string SysfsRecord(const DeviceIdentity& id, const DeviceLocation& where) {
    std::vector<std::uint8_t> descriptors = DeviceDescriptor(id);
    const std::vector<std::uint8_t> config = ConfigurationDescriptor(id);
    // The device descriptor comes first and the configuration follows directly, the layout of the
    // kernel's binary sysfs attribute.
    descriptors.insert(descriptors.end(), config.begin(), config.end());
    char hex4[8];
    // Returns a copy, so several calls within one expression can share the buffer.
    auto h4 = [&hex4](std::uint16_t v) {
        std::snprintf(hex4, sizeof hex4, "%04x", v);
        return std::string(hex4);
    };
    const std::string devnum = std::to_string(where.devnum);
    char padded[8];
    std::snprintf(padded, sizeof padded, "%03d", where.devnum);
    std::string r;
    r += "P: " + where.SysPath().substr(4) + "\n";
    r += "N: " + where.DevNode().substr(5) + "\n"; // below /dev
    r += "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n";
    r += "E: BUSNUM=001\nE: DEVNUM=" + std::string(padded) + "\n";
    r += "E: DEVNAME=" + where.DevNode() + "\n";
    r += "E: PRODUCT=" + h4(id.vendorId) + "/" + h4(id.productId) + "/" + h4(id.bcdDevice) + "\n";
    // 189 is the major number of USB device nodes. The kernel gives each bus 128 minors, so on bus
    // 1 the minor is the device number less one: device 2 has minor 1.
    r += "E: MAJOR=189\nE: MINOR=" + std::to_string(where.devnum - 1) + "\n";
    // Attribute values end in a newline in sysfs. The record spells it as a backslash and an n,
    // and the real line break after it ends the entry.
    r += "A: busnum=1\\n\n";
    r += "A: devnum=" + devnum + "\\n\n";
    r += "A: devpath=" + std::to_string(where.port) + "\\n\n";
    r += "A: speed=480\\n\n";
    r += "A: bConfigurationValue=1\\n\n";
    r += "A: bNumConfigurations=1\\n\n";
    r += "A: idVendor=" + h4(id.vendorId) + "\\n\n";
    r += "A: idProduct=" + h4(id.productId) + "\\n\n";
    // An empty text leaves the attribute out altogether, as for a device that declares no such
    // string.
    if (!id.manufacturer.empty()) r += "A: manufacturer=" + id.manufacturer + "\\n\n";
    if (!id.product.empty()) r += "A: product=" + id.product + "\\n\n";
    if (!id.serial.empty()) r += "A: serial=" + id.serial + "\\n\n";
    r += "H: descriptors=" + Hex(descriptors) + "\n";
    return r;
}

} // namespace orvane::usbfs
