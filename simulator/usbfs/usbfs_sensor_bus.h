#pragma once
// The simulated sensors as USB devices of the system, for the real libusb backend:
// a umockdev testbed whose /sys and /dev/bus/usb hold one high-speed device per
// sensor, and an ioctl handler that answers the usbfs calls libusb makes on those
// device nodes (capabilities, claim and release, URB submit, reap, discard, reset).
// The URBs reach a simulated bus (the same command handling, status machine, image
// stream and phantom content as "/simulator"), so a program that uses libusb talks to
// what looks like a kernel device.
//
// Processes see the testbed when they run under umockdev's preload library with
// UMOCKDEV_DIR pointing at it: this process must run under `umockdev-wrapper` itself
// (the testbed announces devices through the preloaded library), and the programs it
// starts inherit both. A sensor that is unplugged leaves with its "remove" event and
// comes back as a new device (a new device number) with its "add" event, as after a
// real re-plug.
//
// Thread-safe: the ioctls are answered on umockdev's own thread, everything else on
// the caller's; one lock serialises them.
#include "simulator/simulated_bus.h"
#include "simulator/usbfs/usbfs_session.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::usbfs {

// A device on the bus that is not a sensor: descriptors only, nothing answers behind them.
struct OtherDevice {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
};

// A sensor that leaves the bus by itself (the replay of a capture in which it did):
// after `afterBytes` of the image read going on (0: now), back after `replugAfterMs`.
struct Departure {
    std::size_t afterBytes = 0;
    int replugAfterMs = 300;
};

// What answers behind the sensors instead of the simulated bus (a replayed capture).
struct SensorSource {
    std::vector<DeviceIdentity> identities; // per sensor, with the descriptors it declares
    // A device object for the sensor, made when the host claims its interface.
    std::function<std::unique_ptr<UsbDevice>(int sensor)> open;
    // Asked after every call the host makes: a sensor to take off the bus now.
    std::function<std::optional<Departure>()> departure;
    // The host cancelled a URB of the sensor on `address`.
    std::function<void(int sensor, std::uint8_t address)> discarded;
};

struct UsbfsSetup {
    sim::SimulatorConfig config;         // the sensors in bus order; their vendor and product ids
    std::uint64_t seed = 1;              // of the phantom content, as [SIMULATOR] Seed
    bool flatContent = false;            // a uniform grey image and no calibration archive instead
    std::vector<int> absentAtStart;      // sensors not plugged in at start
    std::vector<OtherDevice> others;     // more devices on the bus
    int replugAfterSimulatedLeave = 300; // a sensor the simulated bus removed (a fault) comes back after (ms)
    // Set: the sensors of `config` (their sizes and number) answer from here; the
    // simulated bus then only keeps their presence.
    std::optional<SensorSource> source;
};

class UsbfsSensorBus {
public:
    // Builds the testbed; Ready() tells whether it could.
    explicit UsbfsSensorBus(UsbfsSetup setup);
    ~UsbfsSensorBus();
    UsbfsSensorBus(const UsbfsSensorBus&) = delete;
    UsbfsSensorBus& operator=(const UsbfsSensorBus&) = delete;

    // Whether this process runs under umockdev's preload library.
    static bool InMockEnvironment();
    bool Ready() const;
    // The testbed's root folder (UMOCKDEV_DIR).
    std::string RootDir() const;

    int SensorCount() const;
    bool IsPlugged(int sensor) const;
    void Plug(int sensor);
    void PlugAfter(int sensor, int afterMs);
    // The sensor leaves the bus now; it comes back after `replugAfterMs` (-1: it stays away).
    void Unplug(int sensor, int replugAfterMs = -1);
    // The same `afterMs` from now.
    void UnplugAfter(int sensor, int afterMs, int replugAfterMs);
    // The sensor leaves once `afterBytes` of its `transfer`-th image read from now
    // (1 = the next one) have been delivered; 0 bytes = as that read starts.
    void UnplugDuringImageRead(int sensor, int transfer, std::size_t afterBytes, int replugAfterMs);

    // The exposure of the listed sensors at one instant (no status read comes between
    // them); how many were armed and got it.
    int TriggerExposures(const std::vector<int>& sensors);
    // The simulated bus behind the devices (faults, status); thread-safe itself.
    sim::SimulatedBus& Simulated();

    DeviceStats Stats(int sensor) const;
    DeviceStats OtherStats(int index) const;
    // The device node of a sensor while it is plugged in ("/dev/bus/usb/001/00N").
    std::string DevNode(int sensor) const;

    class Core;

private:
    std::shared_ptr<Core> core_;
};

} // namespace orvane::usbfs
