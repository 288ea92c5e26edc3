#pragma once
// Result codes of the sensor operations (0 = success). The protocol's other numbers
// are in protocol_codes.h.
#include <cstdint>

namespace orvane {

using ResultCode = std::int32_t;

namespace result {
inline constexpr ResultCode Ok = 0;
inline constexpr ResultCode NoDevice = 55;            // slot has no open device, or its handle became invalid
inline constexpr ResultCode DeviceObjectFailed = 648; // the device object could not be created
inline constexpr ResultCode CommandError = 774;       // a command endpoint missing, or exchange_status::Error
inline constexpr ResultCode ModeError = 1109;         // exchange_status::ModeError
inline constexpr ResultCode TransferFailed = 1460;    // a transfer on a command endpoint failed
inline constexpr ResultCode UnknownCommand = 1606;    // exchange_status::Unknown
inline constexpr ResultCode SequenceError = 6815;     // the status answer did not echo the sequence byte
inline constexpr ResultCode OtherStatus = 14007;      // any other status code
} // namespace result

} // namespace orvane
