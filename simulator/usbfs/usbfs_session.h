#pragma once
// One open file of an emulated USB device, kept as the kernel's usbfs keeps it: the
// claimed interface, the URBs the host submitted and has not reaped yet, and how the
// device answers them. Behind the endpoints sits a device object of the simulated
// bus: the command endpoint 0x06 and the reply endpoint 0x88 carry its exchanges, 0x81
// its status report, and 0x82 streams its image in 512-byte packets, the last one
// short (or empty), so that the host's URBs fill one after the other.
//
// Not thread-safe: the owner serialises every call.
#include "sensor/usb_device.h"
#include "simulator/usbfs/sensor_descriptors.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace orvane::usbfs {

// A URB as the device sees it: the fields of struct usbdevfs_urb it reads and writes,
// and the local copy of its buffer, which goes back to the host when it is reaped.
struct Urb {
    std::uint64_t hostAddress = 0; // where the host keeps it; DISCARDURB names it so
    std::uint8_t type = 0;         // USBDEVFS_URB_TYPE_*
    std::uint8_t endpoint = 0;
    std::uint32_t flags = 0; // USBDEVFS_URB_*
    std::uint8_t* buffer = nullptr;
    int length = 0;
    int actualLength = 0;
    int status = 0;        // 0 or a negative errno, as usbfs reports it
    void* owner = nullptr; // the transport's handle of this URB
};

// What happened on one emulated device, over all its open files and arrivals.
struct DeviceStats {
    int opens = 0;          // open files (usbfs clients) of the device node
    int closes = 0;         // of them closed again
    int claims = 0;         // interface claims granted
    int busyClaims = 0;     // claims refused: another open file holds the interface
    int resets = 0;         // port resets
    int controlUrbs = 0;    // URBs on endpoint 0 (descriptor requests)
    int commandUrbs = 0;    // URBs on 0x06
    int replyUrbs = 0;      // URBs on 0x88
    int statusUrbs = 0;     // URBs on 0x81
    int imageUrbs = 0;      // URBs on 0x82
    int imageTransfers = 0; // image reads started (a first URB without the continuation flag)
    int imagePackets = 0;   // packets of the image stream delivered (512 bytes, the last short)
    long long imageBytes = 0;
    int discards = 0;        // URBs the host cancelled before they completed
    int pending = 0;         // URBs submitted and not completed now (over the open files)
    int maxUrbsInFlight = 0; // the most URBs one open file had submitted and not reaped
    int unknownIoctls = 0;
};

class UsbfsSession {
public:
    // `open` makes the device object behind the interface when the host claims it; it
    // returns null when the device is held by another open file (or has no sensor).
    UsbfsSession(const DeviceIdentity& identity, DeviceStats& stats,
                 std::function<std::unique_ptr<UsbDevice>()> open, std::size_t imageRoom);
    ~UsbfsSession();
    UsbfsSession(const UsbfsSession&) = delete;
    UsbfsSession& operator=(const UsbfsSession&) = delete;

    // Each returns 0 or the errno of the ioctl.
    int Claim(int interface);
    int Release(int interface);
    int Submit(const Urb& urb);
    int Discard(std::uint64_t hostAddress);
    // The oldest completed URB; none with `error` EAGAIN, or ENODEV once the device is
    // gone and everything is reaped.
    std::optional<Urb> Reap(int& error);
    // Port reset: the URBs in flight are killed, the device starts afresh and the
    // interface stays claimed by this file.
    int Reset();

    // The device left the bus: every URB in flight completes with -ESHUTDOWN; after
    // that, only reaping works.
    void Disconnect();
    bool Disconnected() const { return disconnected_; }

    // Serves what the device can answer now (replies come after commands, the image
    // after an exposure): called before every reap.
    void Pump();

    // URBs submitted and not completed.
    int PendingCount() const;

    // Every URB this file still holds, completed or not, for freeing them when the
    // host closes the file.
    std::vector<Urb> TakeAll();

    // Called as the image stream delivers: `delivered` bytes of the current image read
    // so far (0 as a read starts). May disconnect this session.
    std::function<void(std::size_t delivered)> onImageProgress;
    // Restarts the device behind the node (a port reset), whoever holds it.
    std::function<void()> onReset;
    // The host cancelled a URB it had submitted on `address` and not reaped.
    std::function<void(std::uint8_t address)> onDiscard;

private:
    bool HasEndpoint(std::uint8_t address) const;
    std::uint8_t EndpointType(std::uint8_t address) const;
    void Complete(Urb urb, int actual, int status);
    int Control(Urb urb);
    void Serve(std::uint8_t address);
    bool ServeImage(Urb& urb);
    void InFlightChanged();

    const DeviceIdentity& identity_;
    DeviceStats& stats_;
    std::function<std::unique_ptr<UsbDevice>()> open_;
    std::unique_ptr<UsbDevice> device_;
    bool claimed_ = false;
    bool disconnected_ = false;
    std::map<std::uint8_t, std::deque<Urb>> pending_;
    std::deque<Urb> completed_;

    // The image stream on 0x82.
    std::vector<std::uint8_t> image_;
    std::size_t imageRoom_;
    std::size_t imageAt_ = 0;
    bool streaming_ = false;       // an image is being delivered
    bool zeroPacketDue_ = false;   // it ended on a packet boundary: an empty packet ends it
    bool cancelContinued_ = false; // a short packet ended the transfer: continued URBs fail
    std::size_t delivered_ = 0;
};

} // namespace orvane::usbfs
