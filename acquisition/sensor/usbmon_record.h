#pragma once
// One event of a USB transfer as Linux usbmon records it (its binary "mmapped" form,
// the packet format of link type LINKTYPE_USB_LINUX_MMAPPED = 220): the submission or
// the completion of one URB, with its endpoint, status, lengths and the bytes that
// travelled with the event (OUT data on the submission, IN data on the completion).
#include <cstdint>
#include <vector>

namespace orvane {

inline constexpr std::uint16_t kLinkTypeUsbLinuxMmapped = 220;
inline constexpr std::size_t kUsbmonHeaderBytes = 64;

enum class UsbmonEvent : char { Submit = 'S', Complete = 'C', Error = 'E' };

// usbmon's transfer types.
enum class UsbXferType : std::uint8_t { Isochronous = 0, Interrupt = 1, Control = 2, Bulk = 3 };

struct UsbmonRecord {
    std::uint64_t id = 0; // the URB's tag: equal on its submission and its completion
    UsbmonEvent event = UsbmonEvent::Submit;
    UsbXferType type = UsbXferType::Bulk;
    std::uint8_t endpoint = 0; // with the direction bit 0x80 for IN
    std::uint8_t device = 1;   // device number on the bus
    std::uint16_t bus = 1;
    std::int64_t seconds = 0; // wall-clock time of the event
    std::int32_t microseconds = 0;
    std::int32_t status = 0;  // 0 or a negative errno; -EINPROGRESS on a submission
    std::uint32_t length = 0; // submission: bytes asked for; completion: bytes moved
    bool hasSetup = false;    // a control submission carries its setup packet
    std::uint8_t setup[8] = {};
    std::vector<std::uint8_t> data;

    bool In() const { return (endpoint & 0x80) != 0; }
    std::int64_t MicrosecondsSinceEpoch() const { return seconds * 1000000 + microseconds; }
};

} // namespace orvane
