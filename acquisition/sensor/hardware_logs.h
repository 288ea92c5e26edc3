#pragma once
// The service logs of the sensor link beside the protocol trace: transfer fix-ups,
// dose-read errors and the yearly monitoring values, in $XDG_STATE_HOME/Orvane/sensor-log,
// each bounded at 1 MiB with one rotation (platform/log_rotation.h). The lines carry the
// local time of the clock of the link they are written for (sensor_link.h).
#include <array>
#include <cstdint>
#include <filesystem>

namespace orvane {

class SensorLink;

// The folder of the protocol trace KAVRO_II.Log: $XDG_STATE_HOME/Orvane/protocol-trace,
// else the program's own folder.
std::filesystem::path HardwareLogFolder();
// $XDG_STATE_HOME/Orvane/sensor-log, else the program folder + "sensor-log" (created by
// the writers below when missing).
std::filesystem::path HardwareLogSubFolder();

// "BKAVRO_II.Log": bytes lost in an image transfer; `position` = first replaced pixel
// (-1 if none), `count` = missing bytes, `dark` = dark image ("InBlack") or X-ray image ("InWhite").
void WriteFixupLine(SensorLink& link, int position, int count, bool dark);

// "BKIIINSIDE.Log": a failed dose-record read; `err` = byte p13 (0 when the command failed).
void WriteDoseErrorLine(SensorLink& link, int err, std::int32_t resultCode);

// "VKAVRO_II_<year>.Log": the four supply voltages of command::Monitoring with the phase
// at which they were read.
namespace monitoring_phase {
inline constexpr int BeforeInit = 0;
inline constexpr int AfterXray = 10;
inline constexpr int AfterDark = 11;
inline constexpr int BeforeCalibration = 20;
inline constexpr int AfterCalibration = 21;
} // namespace monitoring_phase
void WriteMonitoringLine(SensorLink& link, int phase, const std::array<std::uint16_t, 4>& values);

// Shows the file error of `file` (errno `error`) through the notifier; the program goes on.
void ReportLogFileError(const std::filesystem::path& file, int error);
} // namespace orvane
