/*
 * Turns the bytes of a capture back into records by walking its blocks one after another.
 * ReadPcapng checks the framing of a block before it looks inside, remembers from the latest
 * interface block whether packets are usbmon, and hands the packet bytes to DecodeUsbmon. A
 * framing error ends the walk but keeps the records read so far; a packet that does not decode is
 * skipped.
 */
#include "sensor/pcapng_reader.h"

#include <cstring>

namespace orvane {
namespace {

std::uint16_t Get16(const std::uint8_t* p) {
    return std::uint16_t(p[0] | p[1] << 8);
}
// Each byte is widened before its shift: 0x80 shifted left by 24 as a plain int would run into the
// sign bit.
std::uint32_t Get32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
std::uint64_t Get64(const std::uint8_t* p) {
    return std::uint64_t(Get32(p)) | std::uint64_t(Get32(p + 4)) << 32;
}

// The text of option `code` among the options at [p, end); empty when absent.
std::string OptionText(const std::uint8_t* p, const std::uint8_t* end, std::uint16_t code) {
    while (p + 4 <= end) {
        const std::uint16_t c = Get16(p), n = Get16(p + 2);
        if (c == 0) break;
        if (p + 4 + n > end) break;
        if (c == code) return std::string(reinterpret_cast<const char*>(p + 4), n);
        // n leaves out the padding, so a 5-byte text advances p by 4 + 8 = 12 bytes.
        p += 4 + (n + 3u) / 4 * 4;
    }
    return {};
}

bool DecodeUsbmon(const std::uint8_t* p, std::size_t captured, UsbmonRecord& r) {
    if (captured < kUsbmonHeaderBytes) return false;
    r.id = Get64(p);
    r.event = UsbmonEvent(p[8]);
    r.type = UsbXferType(p[9]);
    r.endpoint = p[10];
    r.device = p[11];
    r.bus = Get16(p + 12);
    r.hasSetup = p[14] == 0;
    r.seconds = std::int64_t(Get64(p + 16));
    r.microseconds = std::int32_t(Get32(p + 24));
    r.status = std::int32_t(Get32(p + 28));
    r.length = Get32(p + 32);
    const std::uint32_t lenCap = Get32(p + 36);
    std::memcpy(r.setup, p + 40, 8);
    // The data length comes from the file, so it is checked against the captured bytes before the
    // copy. On false, r is already partly filled and must be dropped.
    if (kUsbmonHeaderBytes + lenCap > captured) return false;
    r.data.assign(p + kUsbmonHeaderBytes, p + kUsbmonHeaderBytes + lenCap);
    return true;
}

} // namespace

PcapngContents ReadPcapng(const std::vector<std::uint8_t>& bytes) {
    PcapngContents out;
    const std::uint8_t* base = bytes.data();
    const std::size_t size = bytes.size();
    std::size_t at = 0;
    bool usbInterface = false;
    while (at < size) {
        if (size - at < 12) {
            out.cut = true;
            out.problem = "the file ends inside a block header at byte " + std::to_string(at);
            break;
        }
        const std::uint32_t type = Get32(base + at);
        const std::uint32_t total = Get32(base + at + 4);
        if (at == 0) {
            // The block type reads the same in either byte order; only the magic at byte 8 shows
            // that the section is little-endian.
            if (type != 0x0A0D0D0A || Get32(base + 8) != 0x1A2B3C4D) {
                out.problem = "not a little-endian pcapng file";
                return out;
            }
            out.valid = true;
        }
        // A length of 0 would keep the loop at the same byte forever.
        if (total < 12 || total % 4 != 0) {
            out.problem = "a block of impossible length at byte " + std::to_string(at);
            out.cut = true;
            break;
        }
        // The size test comes first, so that the trailing length is read only when it lies inside
        // the buffer.
        if (total > size - at || Get32(base + at + total - 4) != total) {
            out.cut = true;
            out.problem = "the file ends inside the block at byte " + std::to_string(at);
            break;
        }
        const std::uint8_t* body = base + at + 8;
        const std::uint8_t* bodyEnd = base + at + total - 4;
        if (type == 0x0A0D0D0A) {
            if (total >= 28) out.comment = OptionText(body + 16, bodyEnd, 1);
        } else if (type == 0x00000001) {
            if (total >= 20) usbInterface = Get16(body) == kLinkTypeUsbLinuxMmapped;
        } else if (type == 0x00000006 && usbInterface && total >= 32) {
            // The 32 bytes required above are the block header (8), the packet fields (20) and the
            // trailing length (4).
            const std::uint32_t captured = Get32(body + 12);
            UsbmonRecord r;
            if (body + 20 + captured <= bodyEnd && DecodeUsbmon(body + 20, captured, r))
                out.records.push_back(std::move(r));
        }
        at += total;
    }
    return out;
}

} // namespace orvane
