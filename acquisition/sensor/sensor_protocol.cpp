#include "sensor/sensor_protocol.h"

#include "sensor/call_trace.h"
#include "sensor/hardware_logs.h"
#include "sensor/link_clock.h"
#include "sensor/sensor_slots.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace orvane {
namespace {

std::atomic<std::uint8_t> g_sequence{0};

constexpr std::uint32_t kCommandTimeoutMs = 2500;
constexpr std::uint32_t kProgressPauseMs = 25;

void TraceBytes(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size() * 3);
    char hex[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(hex, sizeof hex, " %02X", b);
        text += hex;
    }
    Trace(text);
}

enum class Xfer { Ok, Missing, Failed };

// One synchronous transfer on `address`, looked up afresh under the slot lock.
Xfer Transfer(int slot, std::uint8_t address, std::uint8_t* buffer, std::size_t& length) {
    bool ok = false;
    const std::size_t room = length;
    if (!WithEndpoint(slot, address, [&](UsbEndpoint& ep) { ok = ep.XferData(buffer, length); }))
        return Xfer::Missing;
    length = std::min(length, room);
    return ok ? Xfer::Ok : Xfer::Failed;
}

void SetTimeout(int slot, std::uint8_t address, std::uint32_t ms) {
    WithEndpoint(slot, address, [&](UsbEndpoint& ep) { ep.SetTimeout(ms); });
}

std::array<std::uint16_t, 4> BigEndianWords(const std::array<std::uint8_t, 8>& b) {
    std::array<std::uint16_t, 4> w{};
    for (int i = 0; i < 4; ++i) w[i] = static_cast<std::uint16_t>(b[2 * i] << 8 | b[2 * i + 1]);
    return w;
}

// Shared by the status and oscilloscope reads.
std::uint8_t ReadStatusReport(int slot, std::uint8_t& stateFlags, std::uint8_t& auxByte,
                              PhotodiodeBytes* photodiode) {
    stateFlags = 0;
    auxByte = 0;
    const bool oscilloscope = photodiode != nullptr;
    TraceF(oscilloscope ? "\r\nGet Current Oscilloscope T%d" : "\r\nGet Current Status T%d", slot + 1);
    if (!oscilloscope) FlushTrace();

    std::array<std::uint8_t, 64> report{};
    std::size_t length = report.size();
    Xfer x = Transfer(slot, kStatusIn, report.data(), length);
    if (x == Xfer::Missing) {
        Trace(" +-> Invalide EndPoint");
        if (!oscilloscope) FlushTrace();
        return acq_state::EndpointMissing;
    }
    if (x == Xfer::Failed) {
        Trace(" +-> XferData error");
        if (!oscilloscope) FlushTrace();
        return acq_state::TransferFailed;
    }
    Trace(" +-> Status (");
    TraceBytes(std::span(report).first(6));
    Trace(" )");
    if (oscilloscope) {
        Trace(" +-> Phd (");
        TraceBytes(std::span(report).subspan(6));
        Trace(" )");
        std::copy(report.begin() + 6, report.end(), photodiode->begin());
    } else {
        FlushTrace();
    }
    stateFlags = report[0];
    auxByte = report[4];
    return report[1];
}

ResultCode GuardedStatus(int slot, std::uint8_t& acqState, std::uint8_t& stateFlags, std::uint8_t& auxByte,
                         PhotodiodeBytes* photodiode) {
    acqState = stateFlags = auxByte = 0;
    if (slot != T1 && slot != T2) return result::NoDevice;
    if (!SlotHasDevice(slot)) {
        ResultCode r = ForceOpenDevice(slot);
        if (r != result::Ok) return r;
    } else if (!SlotHandleValid(slot)) {
        ForceCloseDevice(slot);
        return result::NoDevice;
    }
    acqState = ReadStatusReport(slot, stateFlags, auxByte, photodiode);
    CloseIfInvalid(slot);
    return result::Ok;
}

} // namespace

std::size_t PackedImageBytes(int slot) {
    return slot == T1 ? kPackedImageBytesT1 : kPackedImageBytesT2;
}

std::uint8_t CurrentSequenceByte() {
    return g_sequence.load();
}

ResultCode KAVRO_II_Params(std::uint8_t code, std::int16_t value, std::uint32_t parameter,
                           std::span<std::uint8_t> reply, std::uint16_t& status, int slot) {
    if (code == 0x01) {
        std::array<std::uint16_t, 4> values{};
        // Supply voltages before initialising; a failed read logs nothing.
        if (ReadMonitoringValues(slot, values) == result::Ok) WriteMonitoringLine(0, values);
    }

    status = 0x4200;
    FlushTrace();

    ResultCode r = result::Ok;
    if (slot != T1 && slot != T2)
        r = result::NoDevice;
    else if (!SlotHasDevice(slot))
        r = ForceOpenDevice(slot);
    else if (!SlotHandleValid(slot)) {
        ForceCloseDevice(slot);
        r = result::NoDevice;
    }
    TraceF("\r\nKAVRO_II_Params T%d (%02X)", slot + 1, code);
    FlushTrace();
    if (r != result::Ok) return r;

    auto fail = [slot](const char* text, ResultCode code) {
        Trace(text);
        FlushTrace();
        CloseIfInvalid(slot);
        return code;
    };

    const bool haveOut = SlotHandleValid(slot) && HasEndpoint(slot, kCommandOut);
    const bool haveIn = SlotHandleValid(slot) && HasEndpoint(slot, kCommandIn);
    if (!haveOut || !haveIn) {
        CloseIfInvalid(slot);
        Trace(" +-> EndPoint not found");
        FlushTrace();
        return result::CommandError;
    }

    const std::uint8_t sequence = static_cast<std::uint8_t>(g_sequence.fetch_add(1) + 1);
    const auto v = static_cast<std::uint16_t>(value);
    std::array<std::uint8_t, 8> out{sequence,
                                    code,
                                    static_cast<std::uint8_t>(v >> 8),
                                    static_cast<std::uint8_t>(v),
                                    static_cast<std::uint8_t>(parameter >> 24),
                                    static_cast<std::uint8_t>(parameter >> 16),
                                    static_cast<std::uint8_t>(parameter >> 8),
                                    static_cast<std::uint8_t>(parameter)};
    Trace(" ( OutBuffer :");
    TraceBytes(out);
    Trace(" )");
    SetTimeout(slot, kCommandOut, kCommandTimeoutMs);
    SetTimeout(slot, kCommandIn, kCommandTimeoutMs);

    std::size_t length = out.size();
    if (Transfer(slot, kCommandOut, out.data(), length) != Xfer::Ok)
        return fail(" +-> XferData error", result::TransferFailed);

    if (value >= 0 && !reply.empty()) {
        Trace(" + DataStage receive");
        length = std::min(reply.size(), std::size_t(value));
        if (Transfer(slot, kCommandIn, reply.data(), length) != Xfer::Ok)
            return fail(" +-> XferData error", result::TransferFailed);
        Trace(" ( Values :");
        TraceBytes(reply.first(length));
        Trace(" )");
    }

    for (;;) {
        Trace(" + Status");
        std::array<std::uint8_t, 2> answer{static_cast<std::uint8_t>(status),
                                           static_cast<std::uint8_t>(status >> 8)};
        length = answer.size();
        if (Transfer(slot, kCommandIn, answer.data(), length) != Xfer::Ok)
            return fail(" +-> XferData error", result::TransferFailed);
        status = static_cast<std::uint16_t>(answer[0] | answer[1] << 8);
        if (answer[0] != sequence) return fail(" +-> Chrono CNB error", result::SequenceError);
        TraceF(" +-> %04X", status);
        switch (answer[1]) {
        case 0x00:
            Trace(" +-> Command OK");
            CloseIfInvalid(slot);
            FlushTrace();
            return result::Ok;
        case 0x01: {
            Trace(" +-> Command in progress");
            LinkSleep(kProgressPauseMs);
            status = 0x4200;
            out = {sequence, 0x8A, 0, 0, 0, 0, 0, 0};
            Trace(" + Command progress ( OutBuffer :");
            TraceBytes(out);
            Trace(" )");
            length = out.size();
            if (Transfer(slot, kCommandOut, out.data(), length) != Xfer::Ok)
                return fail(" +-> XferData error", result::TransferFailed);
            break;
        }
        case 0x02:
            return fail(" +-> Command error", result::CommandError);
        case 0x03:
            return fail(" +-> Command error / mode error", result::ModeError);
        case 0xFF:
            return fail(" +-> Command unknown", result::UnknownCommand);
        default:
            return fail(" +-> Command error / other status", result::OtherStatus);
        }
    }
}

std::uint8_t GetCurrentStatus(int slot, std::uint8_t& stateFlags, std::uint8_t& auxByte) {
    return ReadStatusReport(slot, stateFlags, auxByte, nullptr);
}

ResultCode GetStatus(int slot, std::uint8_t& acqState, std::uint8_t& stateFlags, std::uint8_t& auxByte) {
    return GuardedStatus(slot, acqState, stateFlags, auxByte, nullptr);
}

std::uint8_t GetCurrentOscilloscope(int slot, std::uint8_t& stateFlags, std::uint8_t& auxByte,
                                    PhotodiodeBytes& photodiode) {
    return ReadStatusReport(slot, stateFlags, auxByte, &photodiode);
}

ResultCode GetOscilloscope(int slot, std::uint8_t& acqState, std::uint8_t& stateFlags, std::uint8_t& auxByte,
                           PhotodiodeBytes& photodiode) {
    return GuardedStatus(slot, acqState, stateFlags, auxByte, &photodiode);
}

std::uint8_t WaitStatus(std::uint8_t mask, std::uint32_t timeoutMs, int slot) {
    std::uint8_t flags = 0, aux = 0;
    GetCurrentStatus(slot, flags, aux);
    const std::uint32_t start = LinkTickCount();
    while (LinkTickCount() - start <= timeoutMs) {
        std::uint8_t acq = GetCurrentStatus(slot, flags, aux);
        if (acq == acq_state::EndpointMissing || acq == acq_state::SensorFault ||
            acq == acq_state::TransferFailed)
            return acq;
        if ((flags & mask) == mask) return 0;
    }
    return acq_state::TimedOut;
}

ResultCode ReadInfoLength(int slot, std::uint16_t& length) {
    length = 0;
    std::array<std::uint8_t, 4> words{};
    std::uint16_t status = 0;
    ResultCode r = KAVRO_II_Params(0x88, 4, 0, words, status, slot);
    if (r == result::Ok) length = static_cast<std::uint16_t>(words[2] << 8 | words[3]);
    return r;
}

ResultCode ReadSensorInfo(int slot, std::string& text) {
    text.clear();
    std::uint16_t status = 0;
    ResultCode r = KAVRO_II_Params(0x00, 0, 0, status, slot);
    if (r != result::Ok) return r;
    std::uint16_t length = 0;
    // A length the command value cannot carry (bit 15) would suppress the DataStage.
    if (ReadInfoLength(slot, length) != result::Ok || length == 0 || length > 0x7FFF) return r;
    std::vector<std::uint8_t> buffer(std::size_t(length) + 1, 0);
    if (KAVRO_II_Params(0x86, static_cast<std::int16_t>(length), 0, std::span(buffer).first(length), status,
                        slot) != result::Ok)
        return r;
    const auto end = std::find(buffer.begin(), buffer.end(), std::uint8_t(0));
    text.assign(buffer.begin(), end);
    return r;
}

std::string_view InfoField0(std::string_view text) {
    return text.substr(0, text.find(';'));
}

bool ReadSerialNumber(int slot, std::uint32_t& serial) {
    serial = 0;
    std::string text;
    ReadSensorInfo(slot, text);
    std::string_view field = InfoField0(text);
    std::size_t i = field.find_first_not_of(" \t");
    if (i == std::string_view::npos || field[i] < '0' || field[i] > '9') return false;
    std::uint64_t value = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i)
        value = std::min<std::uint64_t>(value * 10 + std::uint64_t(field[i] - '0'), 0xFFFFFFFFu);
    serial = static_cast<std::uint32_t>(value);
    return true;
}

bool ReadInsideData(int slot, InsideRecord& record) {
    record = {};
    std::uint8_t acq = 0, flags = 0, aux = 0;
    GetStatus(slot, acq, flags, aux);

    std::array<std::uint8_t, kInsideReplyBytes> p{};
    std::uint16_t status = 0;
    ResultCode r = KAVRO_II_Params(0x99, kInsideReplyBytes, 0, p, status, slot);
    if (r != result::Ok) {
        WriteDoseErrorLine(0, r);
        return false;
    }
    const bool firstEmpty = p[0] == 0 && p[1] == 0;
    // "Not ready" (p0 = p1 = 0, p13 = 6): ask again, twice at most. A failing retry
    // keeps the previous bytes, so its p13 still tells the failure below.
    for (int retry = 0; retry < 2 && p[0] == 0 && p[1] == 0 && p[13] == 6; ++retry) {
        LinkSleep(kProgressPauseMs);
        r = KAVRO_II_Params(0x99, kInsideReplyBytes, 0, p, status, slot);
        if (r != result::Ok) break;
    }
    if ((firstEmpty && p[13] != 0) || r != result::Ok) {
        WriteDoseErrorLine(p[13], r);
        record = {};
        record.Spare_1 = p[13];
        return false;
    }
    record = DecodeInsideRecord(p);
    return true;
}

ResultCode ReadMonitoringValues(int slot, std::array<std::uint16_t, 4>& values) {
    values = {};
    std::array<std::uint8_t, 8> bytes{};
    std::uint16_t status = 0;
    ResultCode r = KAVRO_II_Params(0x8F, 8, 0, bytes, status, slot);
    if (r == result::Ok) values = BigEndianWords(bytes);
    return r;
}

bool ReadBulkImage(int slot, std::span<std::uint8_t> buffer, std::uint32_t timeoutMs, std::size_t& received) {
    received = 0;
    bool ok = false;
    WithEndpoint(slot, kImageIn, [&](UsbEndpoint& ep) {
        ep.SetTimeout(timeoutMs);
        if (!ep.BeginDataXfer(buffer.data(), buffer.size())) return;
        const bool completed = ep.WaitForXfer(timeoutMs);
        std::size_t got = 0;
        const bool finished = ep.FinishDataXfer(got);
        received = std::min(got, buffer.size());
        ok = completed && finished;
    });
    TraceF("\r\nXferImage result : %s", ok ? "Ok" : "Not Ok");
    return ok;
}

bool XferDarkImgTest(int slot) {
    const bool haveImage = HasEndpoint(slot, kImageIn);
    TraceF("\r\nXferDarkImgTest T%d", slot + 1);
    std::uint16_t status = 0;
    if (!haveImage || KAVRO_II_Params(0x89, 0, 100, status, slot) != result::Ok) {
        TraceF("\r\nXferDarkImgTest T%d : NotOk", slot + 1);
        return false;
    }
    std::vector<std::uint8_t> image(PackedImageBytes(slot), 0);
    std::size_t received = 0;
    if (!ReadBulkImage(slot, image, 5000, received)) return false;

    const std::uint32_t start = LinkTickCount();
    if (WaitStatus(0x48, 3000, slot) == 0) {
        do {
            if (KAVRO_II_Params(0x03, 0, 0, status, slot) == result::Ok &&
                WaitStatus(0x44, 5000, slot) == 0) {
                TraceF("\r\nXferDarkImgTest T%d : Ok", slot + 1);
                return true;
            }
        } while (LinkTickCount() - start <= 5000);
    }
    TraceF("\r\nXferDarkImgTest T%d : Unable to rearm", slot + 1);
    return false;
}

} // namespace orvane
