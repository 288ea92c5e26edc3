#pragma once
// The sensor's command protocol on one slot: the command exchange, the status report,
// the wait for status bits and the composite reads built on them. Every step traces
// (call_trace.h); the texts are part of the behaviour.
#include "sensor/inside_record.h"
#include "sensor/protocol_codes.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orvane {

class SensorLink;

// Packed image sizes of the two slots.
inline constexpr std::size_t kPackedImageBytesT1 = 2625000;
inline constexpr std::size_t kPackedImageBytesT2 = 3867500;
std::size_t PackedImageBytes(int slot);

// One command exchange: the OutBuffer on endpoint::CommandOut (sequence byte, code, value,
// parameter, both big-endian), then `value` DataStage bytes on endpoint::CommandIn into
// `reply` when the value is not negative and `reply` is not empty (at most reply.size()
// bytes are asked for), then the 2-byte status (polled with command::Progress while "in
// progress", 1200 times at most: a sensor still in progress then has stalled, and the
// exchange fails with result::TransferFailed). `status` = the status word as little-endian. Opens an empty
// slot first; closes the slot when its handle is invalid.
ResultCode KAVRO_II_Params(SensorLink& link, std::uint8_t code, std::int16_t value, std::uint32_t parameter,
                           std::span<std::uint8_t> reply, std::uint16_t& status, int slot);
inline ResultCode KAVRO_II_Params(SensorLink& link, std::uint8_t code, std::int16_t value,
                                  std::uint32_t parameter, std::uint16_t& status, int slot) {
    return KAVRO_II_Params(link, code, value, parameter, {}, status, slot);
}

// Reads the 64-byte status report: returns AcqState (acq_state::EndpointMissing,
// acq_state::TransferFailed when the read failed), gives StateFlags and AuxByte (0 on
// failure). Does not open or close the slot.
std::uint8_t GetCurrentStatus(SensorLink& link, int slot, std::uint8_t& stateFlags, std::uint8_t& auxByte);
// Guarded form: opens an empty slot (its failure code) or closes an invalid one (55),
// reads, closes the slot if its handle became invalid; 0 otherwise.
ResultCode GetStatus(SensorLink& link, int slot, std::uint8_t& acqState, std::uint8_t& stateFlags,
                     std::uint8_t& auxByte);

// As the status read, plus the photodiode bytes 6..63 of the report.
std::uint8_t GetCurrentOscilloscope(SensorLink& link, int slot, std::uint8_t& stateFlags,
                                    std::uint8_t& auxByte, PhotodiodeBytes& photodiode);
ResultCode GetOscilloscope(SensorLink& link, int slot, std::uint8_t& acqState, std::uint8_t& stateFlags,
                           std::uint8_t& auxByte, PhotodiodeBytes& photodiode);

// Polls the status report without pause until StateFlags holds every bit of `mask`
// (acq_state::Reached), the sensor reports or the read gives EndpointMissing, SensorFault
// or TransferFailed (that code), or `timeoutMs` passed (acq_state::TimedOut).
std::uint8_t WaitStatus(SensorLink& link, std::uint8_t mask, std::uint32_t timeoutMs, int slot);

// Information text (fields separated by ';'). Returns the result of command::Presence;
// the text is empty when any of the three commands failed.
ResultCode ReadSensorInfo(SensorLink& link, int slot, std::string& text);
// L, the second word of command::InfoLength: the information text length and the size
// of a calibration block (command::CalibrationBlock).
ResultCode ReadInfoLength(SensorLink& link, int slot, std::uint16_t& length);
// Field 0 of the information text (up to the first ';'): the sensor name / serial text.
std::string_view InfoField0(std::string_view text);
// Field 0 of the information text as an unsigned decimal number; false when the text
// could not be read or field 0 holds no number (serial 0).
bool ReadSerialNumber(SensorLink& link, int slot, std::uint32_t& serial);

// The dose record of an inside sensor, with its retries; failures go to the dose-read
// error log and return false.
bool ReadInsideData(SensorLink& link, int slot, InsideRecord& record);

// The four monitoring values of command::Monitoring (supply voltages, millivolts).
ResultCode ReadMonitoringValues(SensorLink& link, int slot, std::array<std::uint16_t, 4>& values);
// Reads them and writes the monitoring line of `phase` (monitoring_phase in
// hardware_logs.h); a failed read logs nothing.
void LogMonitoringValues(SensorLink& link, int slot, int phase);

// Dark transfer self-test: a dark image of the slot's size is taken and read, then the
// sensor is armed again.
bool XferDarkImgTest(SensorLink& link, int slot);

// The asynchronous bulk read on endpoint::ImageIn under the slot lock: endpoint time-out `timeoutMs`,
// begin, wait up to `timeoutMs`, finish. `received` = bytes actually received (at most
// buffer.size()). Traces "\r\nXferImage result : Ok" / "Not Ok"; false on failure or
// when the slot or endpoint is missing.
bool ReadBulkImage(SensorLink& link, int slot, std::span<std::uint8_t> buffer, std::uint32_t timeoutMs,
                   std::size_t& received);

} // namespace orvane
