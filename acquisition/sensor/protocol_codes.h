#pragma once
// The sensor's command protocol in names: how a sensor is recognised, its endpoints,
// the command codes with their parameters and reply lengths, the status codes of the
// command exchange, the status report and its bits, the values of AcqState and the
// results of WaitStatus, the usual waits, and the results of the image read; with
// result_code.h, the results of the sensor operations.
//
// Every number the sensor link, the image read, the acquisition cycle and the
// simulator exchange with a sensor is named here and only here.
#include "sensor/result_code.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace orvane {

// ---------------------------------------------------------------- identification

inline constexpr std::uint16_t kSensorProductId = 0x0001;
// The vendor id a sensor is looked for under until the program sets its own.
inline constexpr std::uint16_t kDefaultSensorVendorId = 0x04B4;

// ---------------------------------------------------------------- endpoints

namespace endpoint {
inline constexpr std::uint8_t CommandOut = 0x06; // OutBuffer of every command
inline constexpr std::uint8_t CommandIn = 0x88;  // DataStage and the 2-byte command status
inline constexpr std::uint8_t StatusIn = 0x81;   // 64-byte status report
inline constexpr std::uint8_t ImageIn = 0x82;    // image data, read asynchronously
inline constexpr std::array<std::uint8_t, 4> All{CommandOut, CommandIn, StatusIn, ImageIn};
} // namespace endpoint

// ---------------------------------------------------------------- commands

// OutBuffer: sequence byte, command code, 16-bit value, 32-bit parameter (both big-endian).
inline constexpr std::size_t kOutBufferBytes = 8;
using OutBuffer = std::array<std::uint8_t, kOutBufferBytes>;

namespace command {
inline constexpr std::uint8_t Presence = 0x00;        // before reading the information text
inline constexpr std::uint8_t Initialise = 0x01;      // a sensor reporting NeedsInit
inline constexpr std::uint8_t Stop = 0x02;            // after a failed arm, a dark that cannot start, leaving
inline constexpr std::uint8_t Arm = 0x03;             // parameter arm::Arm or arm::Disarm
inline constexpr std::uint8_t Configure = 0x1B;       // the configuration word, before arming
inline constexpr std::uint8_t Oscilloscope = 0x1C;    // start / stop the photodiode stream
inline constexpr std::uint8_t Threshold = 0x1D;       // exposure threshold of an inside sensor
inline constexpr std::uint8_t IntegrationTime = 0x82; // of the last image, big-endian
inline constexpr std::uint8_t SoftwareRevision = 0x83; // 10-character text
inline constexpr std::uint8_t SizeByte = 0x84;         // bit 7 set: size 1 (size_byte::Size1)
inline constexpr std::uint8_t InfoText = 0x86;         // information text of length L
inline constexpr std::uint8_t ExposureCounter = 0x87;  // 32-bit, big-endian
inline constexpr std::uint8_t InfoLength = 0x88;       // two 16-bit words; the second is L
inline constexpr std::uint8_t TakeDark = 0x89;         // parameter: the integration time
inline constexpr std::uint8_t Progress = 0x8A;         // progress poll of a command in progress
inline constexpr std::uint8_t CalibrationBlock = 0x8D; // parameter: the block number
inline constexpr std::uint8_t Energy = 0x8E;           // of the last image, 32-bit big-endian
inline constexpr std::uint8_t Monitoring = 0x8F;       // four 16-bit supply voltages (mV)
inline constexpr std::uint8_t SampleCount = 0x90;      // photodiode samples of the last image
inline constexpr std::uint8_t Samples = 0x91;          // the photodiode samples
inline constexpr std::uint8_t DoseRecord = 0x99;       // the InsideRecord
} // namespace command

// Parameters of command::Arm.
namespace arm {
inline constexpr std::uint32_t Arm = 0;
inline constexpr std::uint32_t Disarm = 1;
} // namespace arm

// Parameters of command::Configure.
namespace config_word {
inline constexpr std::uint32_t Normal = 0x1FFF;
inline constexpr std::uint32_t DontRotFlip = 0x1FFFF;
} // namespace config_word

// Parameters of command::Oscilloscope.
namespace oscilloscope_stream {
inline constexpr std::uint32_t Start = 0x101;
inline constexpr std::uint32_t Stop = 0;
} // namespace oscilloscope_stream

// DataStage lengths (the command value) of the commands that answer with data.
namespace reply_bytes {
inline constexpr std::int16_t IntegrationTime = 2;
inline constexpr std::int16_t SoftwareRevision = 10;
inline constexpr std::int16_t SizeByte = 1;
inline constexpr std::int16_t ExposureCounter = 4;
inline constexpr std::int16_t InfoLength = 4;
inline constexpr std::int16_t Energy = 4;
inline constexpr std::int16_t Monitoring = 8;
inline constexpr std::int16_t SampleCount = 2;
inline constexpr std::int16_t Samples = 1024;
inline constexpr std::int16_t DoseRecord = 14;
} // namespace reply_bytes

// A dose record whose p0 and p1 are 0 carries its state in p13; kDoseNotReady: ask again.
inline constexpr std::size_t kDoseStateByte = 13;
inline constexpr std::uint8_t kDoseNotReady = 6;

namespace size_byte {
inline constexpr std::uint8_t Size1 = 0x80; // set: size-1 sensor (T1); clear: size 2 (T2)
}

// The largest DataStage a command value can ask for: bit 15 (a negative value)
// suppresses the DataStage.
inline constexpr std::uint16_t kMaxDataStageBytes = 0x7FFF;

// Block 0 of the calibration archive: 32-bit little-endian magic, total size, block count.
inline constexpr std::uint32_t kCalibrationArchiveMagic = 42;
inline constexpr std::size_t kCalibrationHeaderBytes = 12;

// ---------------------------------------------------------------- command status

// The 2-byte status answer: byte 0 echoes the sequence byte, byte 1 is one of these.
namespace exchange_status {
inline constexpr std::uint8_t Ok = 0x00;
inline constexpr std::uint8_t InProgress = 0x01;
inline constexpr std::uint8_t Error = 0x02;
inline constexpr std::uint8_t ModeError = 0x03;
inline constexpr std::uint8_t Unknown = 0xFF; // unknown command
} // namespace exchange_status

// The caller's status word before the exchange and before each progress poll.
inline constexpr std::uint16_t kStatusWordPreset = 0x4200;

// ---------------------------------------------------------------- status report

namespace status_report {
inline constexpr std::size_t kBytes = 64;
inline constexpr std::size_t kStateFlags = 0;
inline constexpr std::size_t kAcqState = 1;
inline constexpr std::size_t kAuxByte = 4;
inline constexpr std::size_t kTracedBytes = 6; // bytes 0..5 go to the protocol trace
inline constexpr std::size_t kPhotodiodeOffset = 6;
inline constexpr std::size_t kPhotodiodeBytes = kBytes - kPhotodiodeOffset; // 58
} // namespace status_report

using PhotodiodeBytes = std::array<std::uint8_t, status_report::kPhotodiodeBytes>;

// Bits of StateFlags (status report byte 0).
namespace state_flags {
inline constexpr std::uint8_t Image1 = 0x01; // Image1 or Image2: an image has been captured
inline constexpr std::uint8_t Image2 = 0x02;
inline constexpr std::uint8_t Armed = 0x04;
inline constexpr std::uint8_t Ready = 0x08;     // idle, may be armed
inline constexpr std::uint8_t NeedsInit = 0x10; // answer with command::Initialise
inline constexpr std::uint8_t Ok = 0x40;        // with Ready after initialising, with Armed after arming
inline constexpr std::uint8_t Exposed = Image1 | Image2;
} // namespace state_flags

// The StateFlags bits awaited after a command.
namespace wait_mask {
inline constexpr std::uint8_t Initialised = state_flags::Ok | state_flags::Ready; // 0x48
inline constexpr std::uint8_t Armed = state_flags::Ok | state_flags::Armed;       // 0x44
inline constexpr std::uint8_t Disarmed = state_flags::Ready;                      // 0x08
} // namespace wait_mask

// How long WaitStatus waits for those bits, and how long the arming is retried.
namespace wait_ms {
inline constexpr std::uint32_t Initialised = 3000;
inline constexpr std::uint32_t Armed = 5000;
inline constexpr std::uint32_t ArmRetries = 5000; // the command::Arm loop, counted from before the ready wait
} // namespace wait_ms

// Values of AcqState (status report byte 1), which are also the results of WaitStatus.
namespace acq_state {
inline constexpr std::uint8_t Nothing = 0x00; // nothing to report
inline constexpr std::uint8_t Reached = 0x00; // WaitStatus: the awaited bits are present
inline constexpr std::uint8_t EndpointMissing = 0xE0;
inline constexpr std::uint8_t SensorFault = 0xE1;
inline constexpr std::uint8_t TransferFailed = 0xE2;
inline constexpr std::uint8_t TimedOut = 0xEF; // WaitStatus only
inline constexpr std::uint8_t Armed = 0xFF;    // armed and waiting for the exposure
} // namespace acq_state

// ---------------------------------------------------------------- results

// Results of the image read (ReadImage).
inline constexpr int kReadImageOk = 0;
inline constexpr int kReadImageTransferFailed = 21;
inline constexpr int kReadImageDarkStarted = 27; // call again at once, without the dark switch
inline constexpr int kReadImageDarkNotStarted = 43;

} // namespace orvane
