#pragma once
// Result codes of the sensor operations (0 = success) and the codes of WaitStatus.
#include <cstdint>

namespace orvane {

using ResultCode = std::int32_t;

namespace result {
inline constexpr ResultCode Ok = 0;
inline constexpr ResultCode NoDevice = 55;            // slot has no open device, or its handle became invalid
inline constexpr ResultCode DeviceObjectFailed = 648; // the device object could not be created
inline constexpr ResultCode CommandError = 774;       // endpoint 0x06/0x88 missing, or status 2
inline constexpr ResultCode ModeError = 1109;         // status 3
inline constexpr ResultCode TransferFailed = 1460;    // a transfer on 0x06 or 0x88 failed
inline constexpr ResultCode UnknownCommand = 1606;    // status 0xFF
inline constexpr ResultCode SequenceError = 6815;     // the status answer did not echo the sequence byte
inline constexpr ResultCode OtherStatus = 14007;      // any other status code
} // namespace result

// Values of AcqState / results of WaitStatus.
namespace acq_state {
inline constexpr std::uint8_t Nothing = 0x00;
inline constexpr std::uint8_t EndpointMissing = 0xE0;
inline constexpr std::uint8_t SensorFault = 0xE1;
inline constexpr std::uint8_t TransferFailed = 0xE2;
inline constexpr std::uint8_t TimedOut = 0xEF; // WaitStatus only
inline constexpr std::uint8_t Armed = 0xFF;
} // namespace acq_state

// Bits of StateFlags (status report byte 0).
namespace state_flags {
inline constexpr std::uint8_t Image1 = 0x01;
inline constexpr std::uint8_t Image2 = 0x02;
inline constexpr std::uint8_t Armed = 0x04;
inline constexpr std::uint8_t Ready = 0x08;
inline constexpr std::uint8_t NeedsInit = 0x10;
inline constexpr std::uint8_t Ok = 0x40;
} // namespace state_flags

} // namespace orvane
