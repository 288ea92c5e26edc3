/*
 * Talks to a USB sensor in one of two slots through a SensorLink, which holds the slot state;
 * nothing here keeps state between calls. KAVRO_II_Params runs one command: it checks or opens the
 * slot, sends eight bytes, takes an optional data reply and then polls a two-byte status, matching
 * each answer to the command by its sequence byte. The information, dose, monitoring and dark-test
 * functions are built on that exchange. Status reports come from their own endpoint, and
 * WaitStatus polls them until the wanted bits are set. Each transfer looks its endpoint up again,
 * so a device lost between steps shows up as a failed step.
 */
#include "sensor/sensor_protocol.h"

#include "sensor/call_trace.h"
#include "sensor/hardware_logs.h"
#include "sensor/sensor_link.h"

#include <algorithm>
#include <vector>

namespace orvane {
namespace {

// Limits each transfer, not the whole exchange, which can last far longer while the sensor reports
// progress.
constexpr std::uint32_t kCommandTimeoutMs = 2500;
constexpr std::uint32_t kProgressPauseMs = 25; // also between the dose record retries
// A sensor still "in progress" after this many polls (30 s of pauses) has stalled: no
// command takes that long, and a device that answers so for ever must not hold the link.
constexpr int kMaxProgressPolls = 1200;
// Counts repeats after the first read, so one dose record takes three commands at most.
constexpr int kDoseRetries = 2;
constexpr std::uint32_t kDarkTestIntegrationMs = 100;
constexpr std::uint32_t kDarkTestTransferMs = 5000;

void TraceBytes(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size() * 3);
    // Exactly one formatted byte: a space, two hex digits and the terminating zero. Bytes 0A FF
    // are traced as " 0A FF".
    char hex[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(hex, sizeof hex, " %02X", b);
        text += hex;
    }
    Trace(text);
}

enum class Xfer { Ok, Missing, Failed };

// One synchronous transfer on `address`, looked up afresh under the slot lock.
Xfer Transfer(SensorLink& link, int slot, std::uint8_t address, std::uint8_t* buffer, std::size_t& length) {
    // Stays false unless the transfer itself succeeds, which keeps a missing endpoint apart from a
    // failed transfer.
    bool ok = false;
    const std::size_t room = length;
    if (!link.WithEndpoint(slot, address, [&](UsbEndpoint& ep) { ok = ep.XferData(buffer, length); }))
        return Xfer::Missing;
    // Callers slice their buffers with this length, so it must not exceed the room they offered.
    length = std::min(length, room);
    return ok ? Xfer::Ok : Xfer::Failed;
}

// A missing endpoint is ignored here, because the transfer that follows reports it.
void SetTimeout(SensorLink& link, int slot, std::uint8_t address, std::uint32_t ms) {
    link.WithEndpoint(slot, address, [&](UsbEndpoint& ep) { ep.SetTimeout(ms); });
}

std::array<std::uint16_t, 4> BigEndianWords(const std::array<std::uint8_t, reply_bytes::Monitoring>& b) {
    std::array<std::uint16_t, 4> w{};
    // High byte first: bytes 0C E4 give 0x0CE4, which is 3300. The loop reads bytes 0 to 7 of the
    // reply.
    for (int i = 0; i < 4; ++i) w[i] = static_cast<std::uint16_t>(b[2 * i] << 8 | b[2 * i + 1]);
    return w;
}

// Opens an empty slot (its result), closes one whose handle became invalid (55); 0 when
// the slot holds an open device.
ResultCode CheckSlot(SensorLink& link, int slot) {
    if (slot != T1 && slot != T2) return result::NoDevice;
    if (!link.SlotHasDevice(slot)) return link.ForceOpenDevice(slot);
    if (!link.SlotHandleValid(slot)) {
        // The current call still fails after the close; a later call that finds the slot empty
        // tries to open it.
        link.ForceCloseDevice(slot);
        return result::NoDevice;
    }
    return result::Ok;
}

// Shared by the status and oscilloscope reads.
std::uint8_t ReadStatusReport(SensorLink& link, int slot, std::uint8_t& stateFlags, std::uint8_t& auxByte,
                              PhotodiodeBytes* photodiode) {
    stateFlags = 0;
    auxByte = 0;
    // A photodiode buffer selects the oscilloscope form, which also traces and copies the samples
    // but leaves the trace unflushed. The plain status form flushes on every path.
    const bool oscilloscope = photodiode != nullptr;
    TraceF(oscilloscope ? "\r\nGet Current Oscilloscope T%d" : "\r\nGet Current Status T%d", slot + 1);
    if (!oscilloscope) FlushTrace();

    // Zero-filled, so bytes that a short transfer does not deliver stay 0.
    std::array<std::uint8_t, status_report::kBytes> report{};
    std::size_t length = report.size();
    Xfer x = Transfer(link, slot, endpoint::StatusIn, report.data(), length);
    if (x == Xfer::Missing) {
        Trace(" +-> Invalide EndPoint");
        if (!oscilloscope) FlushTrace();
        // Shares the return value with the states the sensor reports, so callers must test for the
        // two read failures before using it as a sensor state.
        return acq_state::EndpointMissing;
    }
    if (x == Xfer::Failed) {
        Trace(" +-> XferData error");
        if (!oscilloscope) FlushTrace();
        return acq_state::TransferFailed;
    }
    Trace(" +-> Status (");
    TraceBytes(std::span(report).first(status_report::kTracedBytes));
    Trace(" )");
    if (oscilloscope) {
        const auto samples = std::span(report).subspan(status_report::kPhotodiodeOffset);
        Trace(" +-> Phd (");
        TraceBytes(samples);
        Trace(" )");
        std::copy(samples.begin(), samples.end(), photodiode->begin());
    } else {
        FlushTrace();
    }
    stateFlags = report[status_report::kStateFlags];
    auxByte = report[status_report::kAuxByte];
    return report[status_report::kAcqState];
}

// result::Ok means only that the slot was open and a read was tried. A failed read still returns
// Ok and shows in acqState as EndpointMissing or TransferFailed, so callers must check both.
ResultCode GuardedStatus(SensorLink& link, int slot, std::uint8_t& acqState, std::uint8_t& stateFlags,
                         std::uint8_t& auxByte, PhotodiodeBytes* photodiode) {
    acqState = stateFlags = auxByte = 0;
    const ResultCode opened = CheckSlot(link, slot);
    if (opened != result::Ok) return opened;
    acqState = ReadStatusReport(link, slot, stateFlags, auxByte, photodiode);
    link.CloseIfInvalid(slot);
    return result::Ok;
}

// ---------------------------------------------------------------- the command exchange

bool HaveCommandEndpoints(SensorLink& link, int slot) {
    // True holds only for the moment of the call; Transfer looks the endpoint up again and can
    // still find it missing.
    const bool haveOut = link.SlotHandleValid(slot) && link.HasEndpoint(slot, endpoint::CommandOut);
    const bool haveIn = link.SlotHandleValid(slot) && link.HasEndpoint(slot, endpoint::CommandIn);
    return haveOut && haveIn;
}

// Closes before tracing, the reverse of Fail, so trace text from the close comes before the "not
// found" line.
ResultCode EndpointsMissing(SensorLink& link, int slot) {
    link.CloseIfInvalid(slot);
    Trace(" +-> EndPoint not found");
    FlushTrace();
    return result::CommandError;
}

// The end of a failed exchange: its trace line, the flush, and the slot closed when its
// handle has become invalid.
ResultCode Fail(SensorLink& link, int slot, const char* text, ResultCode code) {
    Trace(text);
    FlushTrace();
    link.CloseIfInvalid(slot);
    return code;
}

OutBuffer MakeOutBuffer(std::uint8_t sequence, std::uint8_t code, std::int16_t value,
                        std::uint32_t parameter) {
    // The unsigned copy keeps the bit pattern of a negative value: -1 goes out as FF FF, and 4 as
    // 00 04. A parameter of 100 goes out as 00 00 00 64.
    const auto v = static_cast<std::uint16_t>(value);
    return {sequence,
            code,
            static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v),
            static_cast<std::uint8_t>(parameter >> 24),
            static_cast<std::uint8_t>(parameter >> 16),
            static_cast<std::uint8_t>(parameter >> 8),
            static_cast<std::uint8_t>(parameter)};
}

void TraceOutBuffer(const char* opening, const OutBuffer& out) {
    Trace(opening);
    TraceBytes(out);
    Trace(" )");
}

// A missing endpoint and a failed transfer both give false, so the caller reports either as
// TransferFailed.
bool Send(SensorLink& link, int slot, OutBuffer& out) {
    std::size_t length = out.size();
    return Transfer(link, slot, endpoint::CommandOut, out.data(), length) == Xfer::Ok;
}

// The DataStage: `value` bytes at most, fewer when the sensor sends fewer.
bool ReceiveDataStage(SensorLink& link, int slot, std::int16_t value, std::span<std::uint8_t> reply) {
    Trace(" + DataStage receive");
    // Needs a value of 0 or more, which the caller checks first. A value of 4 with room for 8 asks
    // for 4 bytes; a value of 300 with room for 64 asks for 64.
    std::size_t length = std::min(reply.size(), std::size_t(value));
    if (Transfer(link, slot, endpoint::CommandIn, reply.data(), length) != Xfer::Ok) return false;
    Trace(" ( Values :");
    // The received count is only traced, not returned. After a short answer the rest of the reply
    // keeps what the caller put there, which is why the callers here pass zeroed buffers.
    TraceBytes(reply.first(length));
    Trace(" )");
    return true;
}

// A command still in progress: after a pause, the same sequence byte is sent again with
// command::Progress.
bool PollProgress(SensorLink& link, int slot, std::uint8_t sequence, std::uint16_t& status) {
    Trace(" +-> Command in progress");
    link.Sleep(kProgressPauseMs);
    // The next answer buffer is filled from this word before its transfer, so the old "in
    // progress" answer must not remain in it.
    status = kStatusWordPreset;
    // AwaitCommandStatus keeps comparing answers with the original sequence byte, so a poll must
    // not draw a new one.
    OutBuffer poll = MakeOutBuffer(sequence, command::Progress, 0, 0);
    TraceOutBuffer(" + Command progress ( OutBuffer :", poll);
    return Send(link, slot, poll);
}

// How a refused command ends: its trace line and result.
struct Refusal {
    std::uint8_t status;
    const char* text;
    ResultCode result;
};
// Ok and InProgress are handled before the lookup and do not belong here. A status without an
// entry ends as OtherStatus.
constexpr Refusal kRefusals[] = {
    {exchange_status::Error, " +-> Command error", result::CommandError},
    {exchange_status::ModeError, " +-> Command error / mode error", result::ModeError},
    {exchange_status::Unknown, " +-> Command unknown", result::UnknownCommand},
};
// Its status 0 is a filler that is never compared.
constexpr Refusal kOtherRefusal{0, " +-> Command error / other status", result::OtherStatus};

const Refusal& RefusalOf(std::uint8_t status) {
    for (const Refusal& r : kRefusals)
        if (r.status == status) return r;
    return kOtherRefusal;
}

// The 2-byte status answer, polled again while the command is in progress (at most
// kMaxProgressPolls times).
ResultCode AwaitCommandStatus(SensorLink& link, int slot, std::uint8_t sequence, std::uint16_t& status) {
    // The first pass reads the answer to the command itself, so 1200 polls go with at most 1201
    // status reads.
    for (int polls = 0;; ++polls) {
        Trace(" + Status");
        std::array<std::uint8_t, 2> answer{static_cast<std::uint8_t>(status),
                                           static_cast<std::uint8_t>(status >> 8)};
        std::size_t length = answer.size();
        if (Transfer(link, slot, endpoint::CommandIn, answer.data(), length) != Xfer::Ok)
            return Fail(link, slot, " +-> XferData error", result::TransferFailed);
        // Sequence byte low, exchange status high: an answer of 2A 01 becomes 0x012A. It is stored
        // before the checks, so the caller also sees the word of a refused or mismatched answer.
        status = static_cast<std::uint16_t>(answer[0] | answer[1] << 8);
        // Comes before the status byte is judged, so an answer carrying another sequence byte can
        // neither complete nor refuse this command.
        if (answer[0] != sequence) return Fail(link, slot, " +-> Chrono CNB error", result::SequenceError);
        TraceF(" +-> %04X", status);
        if (answer[1] == exchange_status::Ok) {
            Trace(" +-> Command OK");
            link.CloseIfInvalid(slot);
            FlushTrace();
            return result::Ok;
        }
        if (answer[1] != exchange_status::InProgress) {
            const Refusal& refusal = RefusalOf(answer[1]);
            return Fail(link, slot, refusal.text, refusal.result);
        }
        if (polls >= kMaxProgressPolls)
            return Fail(link, slot, " +-> Command in progress too long", result::TransferFailed);
        if (!PollProgress(link, slot, sequence, status))
            return Fail(link, slot, " +-> XferData error", result::TransferFailed);
    }
}

} // namespace

// Any slot other than T1 gets the T2 size; the number is not checked here.
std::size_t PackedImageBytes(int slot) {
    return slot == T1 ? kPackedImageBytesT1 : kPackedImageBytesT2;
}

// Initialise first runs a nested Monitoring exchange through LogMonitoringValues, with its own
// status and sequence byte; its failure does not stop the initialisation. After that, the first
// step to fail ends the exchange, and `status` keeps its preset until a status answer has been
// received.
ResultCode KAVRO_II_Params(SensorLink& link, std::uint8_t code, std::int16_t value, std::uint32_t parameter,
                           std::span<std::uint8_t> reply, std::uint16_t& status, int slot) {
    // The supply voltages of a sensor about to be initialised.
    if (code == command::Initialise) LogMonitoringValues(link, slot, monitoring_phase::BeforeInit);

    status = kStatusWordPreset;
    FlushTrace();
    const ResultCode opened = CheckSlot(link, slot);
    TraceF("\r\nKAVRO_II_Params T%d (%02X)", slot + 1, code);
    FlushTrace();
    if (opened != result::Ok) return opened;
    if (!HaveCommandEndpoints(link, slot)) return EndpointsMissing(link, slot);

    // Drawn only once the slot and both endpoints are known to be there, so a call refused earlier
    // uses up no sequence byte.
    const std::uint8_t sequence = link.NextSequenceByte();
    OutBuffer out = MakeOutBuffer(sequence, code, value, parameter);
    TraceOutBuffer(" ( OutBuffer :", out);
    SetTimeout(link, slot, endpoint::CommandOut, kCommandTimeoutMs);
    SetTimeout(link, slot, endpoint::CommandIn, kCommandTimeoutMs);
    if (!Send(link, slot, out)) return Fail(link, slot, " +-> XferData error", result::TransferFailed);

    // The value is both sent to the sensor and used as the number of reply bytes expected. A
    // negative value, or the empty reply of the short overload, goes straight to the status.
    if (value >= 0 && !reply.empty() && !ReceiveDataStage(link, slot, value, reply))
        return Fail(link, slot, " +-> XferData error", result::TransferFailed);

    return AwaitCommandStatus(link, slot, sequence, status);
}

std::uint8_t GetCurrentStatus(SensorLink& link, int slot, std::uint8_t& stateFlags, std::uint8_t& auxByte) {
    return ReadStatusReport(link, slot, stateFlags, auxByte, nullptr);
}

ResultCode GetStatus(SensorLink& link, int slot, std::uint8_t& acqState, std::uint8_t& stateFlags,
                     std::uint8_t& auxByte) {
    return GuardedStatus(link, slot, acqState, stateFlags, auxByte, nullptr);
}

// `photodiode` is written only after a successful read; otherwise it keeps the caller's contents.
std::uint8_t GetCurrentOscilloscope(SensorLink& link, int slot, std::uint8_t& stateFlags,
                                    std::uint8_t& auxByte, PhotodiodeBytes& photodiode) {
    return ReadStatusReport(link, slot, stateFlags, auxByte, &photodiode);
}

ResultCode GetOscilloscope(SensorLink& link, int slot, std::uint8_t& acqState, std::uint8_t& stateFlags,
                           std::uint8_t& auxByte, PhotodiodeBytes& photodiode) {
    return GuardedStatus(link, slot, acqState, stateFlags, auxByte, &photodiode);
}

std::uint8_t WaitStatus(SensorLink& link, std::uint8_t mask, std::uint32_t timeoutMs, int slot) {
    std::uint8_t flags = 0, aux = 0;
    // This read comes before the clock starts and its result is dropped, so bits seen here count
    // only if the next read shows them too.
    GetCurrentStatus(link, slot, flags, aux);
    const std::uint32_t start = link.TickCount();
    // The unsigned difference survives a wrap of a 32-bit tick counter: from 0xFFFFFFF0 to 0x10 is
    // 32 ms. Time is checked only between reads, so a slow read can overrun the limit.
    while (link.TickCount() - start <= timeoutMs) {
        std::uint8_t acq = GetCurrentStatus(link, slot, flags, aux);
        // Tested before the mask, so a fault wins even when the wanted bits are set.
        if (acq == acq_state::EndpointMissing || acq == acq_state::SensorFault ||
            acq == acq_state::TransferFailed)
            return acq;
        // Every bit is needed: with mask 0x06, flags 0x02 keep waiting and 0x07 ends the wait. A
        // mask of 0 is met by the first read without an error.
        if ((flags & mask) == mask) return acq_state::Reached;
    }
    return acq_state::TimedOut;
}

ResultCode ReadInfoLength(SensorLink& link, int slot, std::uint16_t& length) {
    length = 0;
    std::array<std::uint8_t, reply_bytes::InfoLength> words{};
    std::uint16_t status = 0;
    ResultCode r =
        KAVRO_II_Params(link, command::InfoLength, reply_bytes::InfoLength, 0, words, status, slot);
    // Only the second big-endian word is used: a reply of 00 01 00 80 gives 128.
    if (r == result::Ok) length = static_cast<std::uint16_t>(words[2] << 8 | words[3]);
    return r;
}

ResultCode ReadSensorInfo(SensorLink& link, int slot, std::string& text) {
    text.clear();
    std::uint16_t status = 0;
    ResultCode r = KAVRO_II_Params(link, command::Presence, 0, 0, status, slot);
    if (r != result::Ok) return r;
    std::uint16_t length = 0;
    // A length the command value cannot carry (bit 15) would suppress the DataStage.
    if (ReadInfoLength(link, slot, length) != result::Ok || length == 0 || length > kMaxDataStageBytes)
        return r;
    // The extra zero byte ends a text that fills its whole length. The command gets only the first
    // `length` bytes, so it cannot overwrite that zero, and the search below finds an end.
    std::vector<std::uint8_t> buffer(std::size_t(length) + 1, 0);
    if (KAVRO_II_Params(link, command::InfoText, static_cast<std::int16_t>(length), 0,
                        std::span(buffer).first(length), status, slot) != result::Ok)
        return r;
    const auto end = std::find(buffer.begin(), buffer.end(), std::uint8_t(0));
    text.assign(buffer.begin(), end);
    return r;
}

// Without a ';' the whole text is returned. The view points into the caller's text, which must
// outlive it.
std::string_view InfoField0(std::string_view text) {
    return text.substr(0, text.find(';'));
}

bool ReadSerialNumber(SensorLink& link, int slot, std::uint32_t& serial) {
    serial = 0;
    std::string text;
    // The result can be ignored: a failure leaves the text empty, and an empty field is refused
    // below.
    ReadSensorInfo(link, slot, text);
    std::string_view field = InfoField0(text);
    std::size_t i = field.find_first_not_of(" \t");
    if (i == std::string_view::npos || field[i] < '0' || field[i] > '9') return false;
    std::uint64_t value = 0;
    // Clamping at each digit makes a long number stop at 0xFFFFFFFF and keeps the 64-bit product
    // from overflowing. Reading ends at the first non-digit, so " 0123A" gives 123.
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i)
        value = std::min<std::uint64_t>(value * 10 + std::uint64_t(field[i] - '0'), 0xFFFFFFFFu);
    serial = static_cast<std::uint32_t>(value);
    return true;
}

bool ReadInsideData(SensorLink& link, int slot, InsideRecord& record) {
    record = {};
    std::uint8_t acq = 0, flags = 0, aux = 0;
    // The values read are not used; the call matters for opening an empty slot or closing an
    // invalid one.
    GetStatus(link, slot, acq, flags, aux);

    std::array<std::uint8_t, reply_bytes::DoseRecord> p{};
    std::uint16_t status = 0;
    ResultCode r = KAVRO_II_Params(link, command::DoseRecord, reply_bytes::DoseRecord, 0, p, status, slot);
    if (r != result::Ok) {
        WriteDoseErrorLine(link, 0, r);
        return false;
    }
    auto empty = [&p] { return p[0] == 0 && p[1] == 0; };
    // Remembered because a retry overwrites the bytes, and the check after the loop still depends
    // on the first answer.
    const bool firstEmpty = empty();
    // "Not ready": ask again, twice at most. A failing retry keeps the previous bytes, so
    // its state byte still tells the failure below.
    for (int retry = 0; retry < kDoseRetries && empty() && p[kDoseStateByte] == kDoseNotReady; ++retry) {
        link.Sleep(kProgressPauseMs);
        r = KAVRO_II_Params(link, command::DoseRecord, reply_bytes::DoseRecord, 0, p, status, slot);
        if (r != result::Ok) break;
    }
    // If the first answer was empty, the latest state byte decides: 0 lets the record be decoded,
    // anything else is a failure. If it was filled, only the result of the exchange counts.
    if ((firstEmpty && p[kDoseStateByte] != 0) || r != result::Ok) {
        WriteDoseErrorLine(link, p[kDoseStateByte], r);
        record = {};
        // Hands the state byte to the caller along with false. When the very first command fails,
        // the record stays at its defaults instead.
        record.Spare_1 = p[kDoseStateByte];
        return false;
    }
    record = DecodeInsideRecord(p);
    return true;
}

ResultCode ReadMonitoringValues(SensorLink& link, int slot, std::array<std::uint16_t, 4>& values) {
    values = {};
    std::array<std::uint8_t, reply_bytes::Monitoring> bytes{};
    std::uint16_t status = 0;
    ResultCode r =
        KAVRO_II_Params(link, command::Monitoring, reply_bytes::Monitoring, 0, bytes, status, slot);
    if (r == result::Ok) values = BigEndianWords(bytes);
    return r;
}

void LogMonitoringValues(SensorLink& link, int slot, int phase) {
    std::array<std::uint16_t, 4> values{};
    if (ReadMonitoringValues(link, slot, values) == result::Ok) WriteMonitoringLine(link, phase, values);
}

bool ReadBulkImage(SensorLink& link, int slot, std::span<std::uint8_t> buffer, std::uint32_t timeoutMs,
                   std::size_t& received) {
    received = 0;
    bool ok = false;
    link.WithEndpoint(slot, endpoint::ImageIn, [&](UsbEndpoint& ep) {
        ep.SetTimeout(timeoutMs);
        // A transfer that did not begin is not finished, and `received` stays 0.
        if (!ep.BeginDataXfer(buffer.data(), buffer.size())) return;
        const bool completed = ep.WaitForXfer(timeoutMs);
        std::size_t got = 0;
        // Called even when the wait timed out, so every transfer begun is also ended. Success
        // needs both the wait and the finish.
        const bool finished = ep.FinishDataXfer(got);
        // Set on failure too, and a short image can still return true, so a caller that needs the
        // full size must compare this count.
        received = std::min(got, buffer.size());
        ok = completed && finished;
    });
    TraceF("\r\nXferImage result : %s", ok ? "Ok" : "Not Ok");
    return ok;
}

bool XferDarkImgTest(SensorLink& link, int slot) {
    // This lookup does not open the slot, so an empty slot ends the test before any command is
    // sent.
    const bool haveImage = link.HasEndpoint(slot, endpoint::ImageIn);
    TraceF("\r\nXferDarkImgTest T%d", slot + 1);
    std::uint16_t status = 0;
    if (!haveImage ||
        KAVRO_II_Params(link, command::TakeDark, 0, kDarkTestIntegrationMs, status, slot) != result::Ok) {
        TraceF("\r\nXferDarkImgTest T%d : NotOk", slot + 1);
        return false;
    }
    std::vector<std::uint8_t> image(PackedImageBytes(slot), 0);
    std::size_t received = 0;
    // ReadBulkImage has already traced the failure; the test ends here without arming the sensor
    // again.
    if (!ReadBulkImage(link, slot, image, kDarkTestTransferMs, received)) return false;

    // Armed again: once ready, the arming is retried until it is confirmed or time is up.
    const std::uint32_t start = link.TickCount();
    if (WaitStatus(link, wait_mask::Initialised, wait_ms::Initialised, slot) == acq_state::Reached) {
        // The clock started before the wait for Initialised, so that wait uses up retry time.
        // Arming is still tried at least once, and an attempt already under way may run past the
        // limit.
        do {
            // An accepted command is not enough: the Armed bits must also appear in the status
            // report. If the command fails, the wait is skipped and the next attempt follows at
            // once.
            if (KAVRO_II_Params(link, command::Arm, 0, arm::Arm, status, slot) == result::Ok &&
                WaitStatus(link, wait_mask::Armed, wait_ms::Armed, slot) == acq_state::Reached) {
                TraceF("\r\nXferDarkImgTest T%d : Ok", slot + 1);
                return true;
            }
        } while (link.TickCount() - start <= wait_ms::ArmRetries);
    }
    TraceF("\r\nXferDarkImgTest T%d : Unable to rearm", slot + 1);
    return false;
}

} // namespace orvane
