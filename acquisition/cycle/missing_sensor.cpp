/*
 * Explains a missing sensor by walking the bus with one device object, counting the devices that
 * match both ids and collecting the names of those whose handle stays invalid after opening. The
 * counts choose the message: no match, all matches opened, or at least one refused.
 */
#include "cycle/missing_sensor.h"

#include "sensor/protocol_codes.h"

#include <cstdio>
#include <vector>

namespace orvane {

namespace {

std::string Hex4(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", unsigned(value));
    return text;
}

} // namespace

std::string DescribeMissingSensor(UsbBus* bus, std::uint16_t vendorId) {
    const std::string wanted = "USB " + Hex4(vendorId) + ":" + Hex4(kSensorProductId);
    // A null bus and a bus that yields no device object end in the same message.
    const std::unique_ptr<UsbDevice> device = bus ? bus->CreateDevice() : nullptr;
    if (!device)
        return "no sensor found: the USB devices cannot be listed (no USB access in this session); "
               "still waiting for a sensor.";
    std::vector<std::string> closed;
    int sensors = 0;
    const int count = device->DeviceCount();
    for (int position = 0; position < count; ++position) {
        device->Open(position);
        // The ids are read after Open, and both paths close the device because the same object
        // opens the next position.
        if (device->VendorId() != vendorId || device->ProductId() != kSensorProductId) {
            device->Close();
            continue;
        }
        ++sensors;
        if (!device->IsHandleValid()) closed.push_back(device->DeviceText());
        device->Close();
    }
    if (sensors == 0)
        return "no sensor found (no " + wanted +
               " device is connected); still waiting for one to be plugged in.";
    // Reached only with at least one sensor found, so an empty list means each of them opened. If
    // one of two was refused, the message below names just that one.
    if (closed.empty()) return "a sensor is connected but does not answer yet; still waiting for it.";
    std::string names;
    for (const std::string& name : closed) names += (names.empty() ? "" : ", ") + name;
    return "found the sensor " + names +
           " but cannot open it: this user may not use the device (or another program holds it). "
           "The udev rule 70-orvane-sensor.rules gives access to sensors: it comes with the orvane "
           "package (/usr/lib/udev/rules.d) or is installed by running OrvaneDriverSetup as root; then "
           "unplug and plug the sensor in again. Still waiting for a sensor.";
}

} // namespace orvane
