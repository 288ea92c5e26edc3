/*
 * Turns the decoded USB records of a capture into a session that can be replayed, and supplies the
 * wording and the comparison a replay needs. Records are handled in file order: control requests
 * yield the device's descriptors, while other submissions are paired with their completions by tag
 * and listed in submission order. That list is then cut at the first unfinished transfer, and the
 * sequence offsets, the sensor size and the identity fields are derived from what was gathered.
 * The remaining functions keep no state and work on a single transfer or command.
 */
#include "simulator/usbfs/captured_session.h"

#include "sensor/protocol_codes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

namespace orvane::usbfs {
namespace {

// Writes at most `most` bytes and then " ..." if some were left out, so a large transfer does not
// flood a report. The buffer holds exactly a space, two digits and the terminator.
std::string Hex(const std::uint8_t* bytes, std::size_t size, std::size_t most = 32) {
    std::string out;
    char two[4];
    for (std::size_t i = 0; i < size && i < most; ++i) {
        std::snprintf(two, sizeof two, i ? " %02X" : "%02X", bytes[i]);
        out += two;
    }
    if (size > most) out += " ...";
    return out;
}

// Skips the length and type bytes, then reads UTF-16 units, low byte first. The walk stops at the
// shorter of the received size and the length declared in byte 0, and a trailing odd byte is
// ignored. A unit outside ASCII becomes '?'.
std::string AsciiOf(const std::vector<std::uint8_t>& stringDescriptor) {
    std::string out;
    for (std::size_t i = 2; i + 1 < stringDescriptor.size() && i + 1 < stringDescriptor[0]; i += 2)
        out += stringDescriptor[i + 1] == 0 && stringDescriptor[i] < 0x80 ? char(stringDescriptor[i]) : '?';
    return out;
}

// The endpoints of interface 0 of a configuration descriptor.
std::vector<EndpointInfo> EndpointsOf(const std::vector<std::uint8_t>& config) {
    // Descriptors are chained by their own length byte. A length below 2 ends the walk, since a
    // zero would keep it on the same spot for ever. An endpoint belongs to the last interface
    // descriptor seen before it, hence the start value -1.
    std::vector<EndpointInfo> out;
    int interface = -1;
    for (std::size_t at = 0; at + 2 <= config.size() && config[at] >= 2; at += config[at]) {
        const std::uint8_t type = config[at + 1];
        if (type == 0x04 && at + 3 <= config.size()) interface = config[at + 2];
        if (type == 0x05 && interface == 0 && at + 4 <= config.size())
            out.push_back({config[at + 2], config[at + 3]});
    }
    return out;
}

void TakeDescriptors(const UsbmonRecord& submit, const UsbmonRecord& done, CapturedSession& s) {
    // Accepts only a successful standard GET_DESCRIPTOR request to the device (0x80, 0x06). The
    // descriptor type is the high byte of wValue, at setup[3], and the index is the low byte, at
    // setup[2].
    if (submit.setup[0] != 0x80 || submit.setup[1] != 0x06 || done.status != 0 || done.data.size() < 2)
        return;
    const std::uint8_t type = submit.setup[3], index = submit.setup[2];
    // The full 18 bytes are required because ReadCapturedSession later indexes this vector up to
    // byte 16 without checking its size.
    if (type == 0x01 && done.data.size() >= 18) {
        // Hosts usually read the 9-byte configuration header first and then the whole block, so
        // the longest answer is kept whatever the order.
        s.identity.rawDevice = done.data;
    } else if (type == 0x02 && index == 0 && done.data.size() > s.identity.rawConfiguration.size()) {
        s.identity.rawConfiguration = done.data;
    } else if (type == 0x03) {
        s.identity.rawStrings[index] = done.data;
    }
}

} // namespace

CapturedSession ReadCapturedSession(const PcapngContents& contents) {
    CapturedSession s;
    if (!contents.valid) {
        s.problem = contents.problem.empty() ? "not a capture" : contents.problem;
        return s;
    }
    s.cut = contents.cut;
    s.cutProblem = contents.problem;
    // Submissions waiting for their completion, by tag; the transfers in submission order.
    std::map<std::uint64_t, std::size_t> open;
    // These pointers refer to elements of contents.records, which stays unchanged throughout the
    // call.
    std::map<std::uint64_t, const UsbmonRecord*> controls;
    std::vector<CapturedTransfer> all;
    std::vector<bool> done;
    for (const UsbmonRecord& r : contents.records) {
        if (r.type == UsbXferType::Control) {
            // The setup bytes come from the submission and the data from the completion, so
            // descriptors can be taken only once both are known. A completion whose submission
            // came before the capture is dropped.
            if (r.event == UsbmonEvent::Submit)
                controls[r.id] = &r;
            else if (const auto it = controls.find(r.id); it != controls.end()) {
                TakeDescriptors(*it->second, r, s);
                controls.erase(it);
            }
            continue;
        }
        if (r.event == UsbmonEvent::Submit) {
            CapturedTransfer t;
            t.endpoint = r.endpoint;
            t.requested = r.length;
            t.out = r.data;
            t.submittedUs = r.MicrosecondsSinceEpoch();
            // The index is stored rather than a pointer because `all` may reallocate as it grows.
            // The entry is erased on completion, so a tag used again later refers to the newer
            // transfer.
            open[r.id] = all.size();
            all.push_back(std::move(t));
            done.push_back(false);
        } else if (const auto it = open.find(r.id); it != open.end()) {
            CapturedTransfer& t = all[it->second];
            t.in = r.data;
            t.status = r.status;
            t.completedUs = r.MicrosecondsSinceEpoch();
            done[it->second] = true;
            open.erase(it);
        }
    }
    // The transfers up to the first one that never completed (the file was cut there).
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Everything from the first unfinished transfer on is dropped, even later ones that did
        // complete, so the replay has no gap. With transfers 1 and 3 complete and 2 open, only 1
        // is kept and the report names transfer 2.
        if (!done[i]) {
            s.cut = true;
            s.cutProblem = "the capture ends inside transfer " + std::to_string(i + 1);
            break;
        }
        all[i].number = int(i + 1);
        s.transfers.push_back(std::move(all[i]));
    }

    // The status echo's offset: the captured answer against the captured command. The
    // status is the last read of 0x88 before the next command (a DataStage comes before
    // it, and may be two bytes long too).
    std::uint8_t lastSequence = 0;
    // A two-byte read counts as a status if the next transfer on either command endpoint is a
    // command, or if there is none; transfers on other endpoints in between are skipped. If
    // another read of the command endpoint comes first, this one was data.
    for (std::size_t i = 0; i < s.transfers.size(); ++i) {
        const CapturedTransfer& t = s.transfers[i];
        if (t.endpoint == endpoint::CommandOut && t.out.size() == kOutBufferBytes) lastSequence = t.out[0];
        bool status = t.endpoint == endpoint::CommandIn && t.in.size() == 2;
        for (std::size_t j = i + 1; status && j < s.transfers.size(); ++j) {
            const std::uint8_t next = s.transfers[j].endpoint;
            if (next == endpoint::CommandIn) status = false;
            if (next == endpoint::CommandIn || next == endpoint::CommandOut) break;
        }
        // One entry is pushed per transfer, so both vectors share their indices. The difference
        // wraps at 256: command 0xFF answered with 0x01 gives 2. The -1 cannot be mistaken for an
        // offset, as those lie in 0 to 255.
        s.sequenceShift.push_back(status ? int(std::uint8_t(t.in[0] - lastSequence)) : -1);
    }

    // The sensor's size: from the room of its image reads, else from the size byte.
    for (const CapturedTransfer& t : s.transfers) {
        // The first image read alone decides. A room of exactly 2625000 bytes still gives size 1.
        if (t.endpoint == endpoint::ImageIn) {
            s.sensorSize = t.requested > 2625000 ? 2 : 1;
            break;
        }
    }
    s.hasDescriptors = !s.identity.rawDevice.empty() && !s.identity.rawConfiguration.empty();
    if (s.hasDescriptors) {
        const auto& d = s.identity.rawDevice;
        // Fixed offsets of the standard device descriptor, low byte first. Bytes 14 to 16 hold the
        // string indices of manufacturer, product and serial, where 0 means the device has no such
        // string.
        s.identity.vendorId = std::uint16_t(d[8] | d[9] << 8);
        s.identity.productId = std::uint16_t(d[10] | d[11] << 8);
        s.identity.bcdDevice = std::uint16_t(d[12] | d[13] << 8);
        auto text = [&](std::size_t at) {
            const auto it = s.identity.rawStrings.find(d[at]);
            return d[at] != 0 && it != s.identity.rawStrings.end() ? AsciiOf(it->second) : std::string();
        };
        s.identity.manufacturer = text(14);
        s.identity.product = text(15);
        s.identity.serial = text(16);
        s.identity.endpoints = EndpointsOf(s.identity.rawConfiguration);
    }
    // The identity and the cut information are already filled in here, but without a transfer
    // `usable` stays false.
    if (s.transfers.empty()) {
        s.problem = "the capture holds no transfer of the sensor";
        return s;
    }
    s.usable = true;
    return s;
}

std::string CommandName(std::uint8_t code) {
    const char* what = nullptr;
    switch (code) {
    case 0x00:
        what = "presence";
        break;
    case 0x01:
        what = "initialise";
        break;
    case 0x02:
        what = "stop";
        break;
    case 0x03:
        what = "arm or disarm";
        break;
    case 0x1B:
        what = "configuration word";
        break;
    case 0x1C:
        what = "oscilloscope stream";
        break;
    case 0x1D:
        what = "exposure threshold";
        break;
    case 0x82:
        what = "integration time";
        break;
    case 0x83:
        what = "firmware text";
        break;
    case 0x84:
        what = "size byte";
        break;
    case 0x86:
        what = "information text";
        break;
    case 0x87:
        what = "exposure counter";
        break;
    case 0x88:
        what = "information length";
        break;
    case 0x89:
        what = "take a dark image";
        break;
    case 0x8A:
        what = "progress poll";
        break;
    case 0x8D:
        what = "calibration archive block";
        break;
    case 0x8E:
        what = "energy";
        break;
    case 0x8F:
        what = "monitoring values";
        break;
    case 0x90:
        what = "photodiode sample count";
        break;
    case 0x91:
        what = "photodiode samples";
        break;
    case 0x99:
        what = "dose record";
        break;
    default:
        break;
    }
    // The code is printed even when it has no name, so an unknown 0x42 appears simply as "0x42".
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X", code);
    return what ? std::string(text) + " (" + what + ")" : std::string(text);
}

std::string DescribeOut(std::uint8_t endpoint, const std::uint8_t* bytes, std::size_t size) {
    char head[64];
    std::snprintf(head, sizeof head, "OUT 0x%02X, %zu bytes: ", endpoint, size);
    std::string out = head + Hex(bytes, size);
    // Only a full-size buffer on the command endpoint is read as a command. The size test also
    // guarantees that bytes[1], the command code after the sequence number, exists.
    if (endpoint == endpoint::CommandOut && size == kOutBufferBytes)
        out += " (command " + CommandName(bytes[1]) + ")";
    return out;
}

std::string DescribeIn(std::uint8_t endpoint, std::size_t room) {
    char text[64];
    std::snprintf(text, sizeof text, "IN 0x%02X, a read of %zu bytes", endpoint, room);
    return text;
}

std::string DescribeTransfer(const CapturedTransfer& t) {
    if (!t.In()) return DescribeOut(t.endpoint, t.out.data(), t.out.size());
    std::string out = DescribeIn(t.endpoint, t.requested);
    // A failed transfer carries a negative errno, so its sign is turned before strerror.
    if (t.status == 0)
        out +=
            ", answered with " + std::to_string(t.in.size()) + " bytes: " + Hex(t.in.data(), t.in.size(), 16);
    else
        out +=
            ", which ended with status " + std::to_string(t.status) + " (" + std::strerror(-t.status) + ")";
    return out;
}

// The sizes are compared first, which keeps memcmp inside both buffers. The endpoint the program
// used is not a parameter, so the caller has to compare it separately. With the sequence byte
// skipped, a sent 01 84 00 matches a captured 05 84 00 if the remaining bytes agree too.
bool SameOut(const CapturedTransfer& captured, const std::uint8_t* bytes, std::size_t size) {
    if (captured.In() || captured.out.size() != size) return false;
    const std::size_t from = captured.endpoint == endpoint::CommandOut && size == kOutBufferBytes ? 1 : 0;
    // With size 0 both pointers may be null, so memcmp is not called.
    return size == 0 || std::memcmp(captured.out.data() + from, bytes + from, size - from) == 0;
}

} // namespace orvane::usbfs
