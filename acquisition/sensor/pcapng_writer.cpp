/*
 * Serialises usbmon records into pcapng blocks, byte by byte in little-endian order whatever the
 * host. The section header and the interface block are built as a body that Block then frames with
 * the type and both lengths; packets skip that step and are written straight into the output
 * buffer. A readable file needs the section header first, then the interface block, then the
 * packets, since these refer to interface 0.
 */
#include "sensor/pcapng_writer.h"

#include <algorithm>

namespace orvane {
namespace {

constexpr std::uint32_t kSectionHeaderType = 0x0A0D0D0A;
constexpr std::uint32_t kInterfaceType = 0x00000001;
constexpr std::uint32_t kEnhancedPacketType = 0x00000006;
constexpr std::uint32_t kByteOrderMagic = 0x1A2B3C4D;

void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}
void Put64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}
// Pads by the size of the whole vector, so what `out` holds must begin on a 4-byte boundary of the
// block. Bodies do: they follow the 8 bytes of type and length.
void Pad4(std::vector<std::uint8_t>& out) {
    while (out.size() % 4 != 0) out.push_back(0);
}

void PutOption(std::vector<std::uint8_t>& out, std::uint16_t code, const std::uint8_t* bytes,
               std::size_t size) {
    Put16(out, code);
    // The length field holds the size without padding: 5 bytes of text give a length of 5 but take
    // 4 + 5 + 3 = 12 bytes.
    Put16(out, std::uint16_t(size));
    out.insert(out.end(), bytes, bytes + size);
    Pad4(out);
}
void PutText(std::vector<std::uint8_t>& out, std::uint16_t code, const std::string& text) {
    // An option holds at most 65535 bytes.
    PutOption(out, code, reinterpret_cast<const std::uint8_t*>(text.data()),
              std::min<std::size_t>(text.size(), 0xFFFF));
}
void EndOptions(std::vector<std::uint8_t>& out) {
    Put32(out, 0); // opt_endofopt
}

// Type, total length (patched), body, total length again.
std::vector<std::uint8_t> Block(std::uint32_t type, const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> out;
    out.reserve(body.size() + 12);
    // The 12 extra bytes are the type and the two lengths. The body must already be a multiple of
    // 4 long: the 16 bytes of a section header without comment give 28.
    const auto total = std::uint32_t(body.size() + 12);
    Put32(out, type);
    Put32(out, total);
    out.insert(out.end(), body.begin(), body.end());
    Put32(out, total);
    return out;
}

} // namespace

std::vector<std::uint8_t> PcapngSectionHeader(const std::string& comment) {
    std::vector<std::uint8_t> body;
    Put32(body, kByteOrderMagic);
    Put16(body, 1); // version 1.0
    Put16(body, 0);
    Put64(body, ~std::uint64_t{0}); // section length not given
    // Without a comment the option list is left out altogether, end marker included.
    if (!comment.empty()) {
        PutText(body, 1, comment); // opt_comment
        EndOptions(body);
    }
    return Block(kSectionHeaderType, body);
}

std::vector<std::uint8_t> PcapngUsbInterface(std::uint32_t snapLength, const std::string& name) {
    std::vector<std::uint8_t> body;
    Put16(body, kLinkTypeUsbLinuxMmapped);
    Put16(body, 0);
    Put32(body, snapLength);
    if (!name.empty()) PutText(body, 2, name); // if_name
    const std::uint8_t microseconds = 6;       // if_tsresol: 10^-6
    // This resolution must agree with the stamps of PcapngUsbPacketInto, which are in
    // microseconds; changing one alone would shift every time in the file.
    PutOption(body, 9, &microseconds, 1);
    EndOptions(body);
    return Block(kInterfaceType, body);
}

// The order of the fields is the format: DecodeUsbmon reads them back at fixed offsets, such as
// the event at 8, the status at 28 and the captured length at 36. Together they must come to 64
// bytes, as the data starts right behind them.
std::vector<std::uint8_t> UsbmonHeader(const UsbmonRecord& r, std::size_t dataSize) {
    std::vector<std::uint8_t> h;
    h.reserve(kUsbmonHeaderBytes);
    Put64(h, r.id);
    h.push_back(std::uint8_t(r.event));
    h.push_back(std::uint8_t(r.type));
    h.push_back(r.endpoint);
    h.push_back(r.device);
    Put16(h, r.bus);
    // flag_setup: 0 when a setup packet follows, '-' otherwise.
    h.push_back(r.hasSetup ? 0 : std::uint8_t('-'));
    // flag_data: 0 when data follows; '<' an IN submission, '>' an OUT completion,
    // '=' nothing else to say.
    std::uint8_t flagData = 0;
    // An OUT submission or an IN completion without data falls through to '='.
    if (dataSize == 0) {
        if (r.event == UsbmonEvent::Submit && r.In())
            flagData = '<';
        else if (r.event != UsbmonEvent::Submit && !r.In())
            flagData = '>';
        else
            flagData = '=';
    }
    h.push_back(flagData);
    Put64(h, std::uint64_t(r.seconds));
    Put32(h, std::uint32_t(r.microseconds));
    Put32(h, std::uint32_t(r.status));
    Put32(h, r.length);
    // The reader takes the data by this count, not by r.length, so it must be the number of bytes
    // that really follow.
    Put32(h, std::uint32_t(dataSize));       // len_cap
    h.insert(h.end(), r.setup, r.setup + 8); // setup, or zero (the iso counts)
    Put32(h, 0);                             // interval
    Put32(h, 0);                             // start_frame
    Put32(h, 0);                             // xfer_flags
    Put32(h, 0);                             // ndesc
    return h;
}

std::vector<std::uint8_t> PcapngUsbPacket(const UsbmonRecord& r) {
    return PcapngUsbPacket(r, r.data.data(), r.data.size());
}

std::vector<std::uint8_t> PcapngUsbPacket(const UsbmonRecord& r, const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> out;
    PcapngUsbPacketInto(out, r, data, size);
    return out;
}

// `data` must not point into `out`, which is cleared before the data is copied. Clearing keeps the
// allocation, so a buffer reused for many records grows only when a larger one comes.
void PcapngUsbPacketInto(std::vector<std::uint8_t>& out, const UsbmonRecord& r, const std::uint8_t* data,
                         std::size_t size) {
    // Built in place: the image reads make records of megabytes.
    const std::size_t captured = kUsbmonHeaderBytes + size;
    const std::size_t padded = (captured + 3) / 4 * 4;
    // Both lengths of the block need the total before anything is written. With 5 data bytes,
    // captured is 69, padded 72 and total 8 + 20 + 72 + 4 = 104.
    const auto total = std::uint32_t(8 + 20 + padded + 4);
    out.clear();
    out.reserve(total);
    Put32(out, kEnhancedPacketType);
    Put32(out, total);
    Put32(out, 0); // interface 0
    const std::uint64_t stamp = std::uint64_t(r.MicrosecondsSinceEpoch());
    // The high half of the stamp goes first, although each half is itself little-endian.
    Put32(out, std::uint32_t(stamp >> 32));
    Put32(out, std::uint32_t(stamp));
    Put32(out, std::uint32_t(captured));
    Put32(out, std::uint32_t(captured)); // original length: nothing is cut
    const std::vector<std::uint8_t> header = UsbmonHeader(r, size);
    out.insert(out.end(), header.begin(), header.end());
    // With size 0 the pointer is not used, so the empty data of a record may be null.
    if (size > 0) out.insert(out.end(), data, data + size);
    Pad4(out);
    Put32(out, total);
}

} // namespace orvane
