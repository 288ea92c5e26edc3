#pragma once
// The fields of the main window that the acquisition cycle and demo mode write and the
// user interface (main window painter, parameters dialog) and the result writer read.
// All fields live on the thread that runs the cycle; none is locked.
#include "cycle/cycle_state.h"

#include <array>
#include <cstdint>
#include <string>

namespace orvane {

inline constexpr int kDisplaySlots = 2; // T1, T2

// StateFlags and AcqState before a status read has given them.
inline constexpr std::uint8_t kStatusByteUnknown = 0xFF;

// Sensor choice values.
namespace sensor_choice {
inline constexpr int T1 = 0;
inline constexpr int T2 = 1;
inline constexpr int Both = -1;
inline constexpr int None = -2;
} // namespace sensor_choice

struct DisplayState {
    // The four lamps: green = sensor connected and answering, yellow = armed and waiting
    // for the exposure (blinking), blue = image being read and processed, red = no sensor
    // or fault.
    bool LedGreen = false;
    bool LedYellow = false;
    bool LedBlue = false;
    bool LedRed = true;

    std::uint32_t CommandResult = 0; // last ResultCode of a command
    std::uint32_t ReadResult = 0;    // result of the last image read

    std::uint8_t StateFlags = kStatusByteUnknown; // last status byte 0
    std::uint8_t AcqState = kStatusByteUnknown;   // last status byte 1
    char SizeLetter = 'X';                        // 'X' unknown or both, '1', '2'
    bool ParamsOpen = false;        // set by the main window while the parameters dialog is open
    std::int16_t AuxByte = -1;      // last status byte 4
    std::int32_t ExposureLevel = 0; // gauge value; 0 hides the gauge
    std::int32_t SensorChoice = sensor_choice::None;
    bool InfoPending = false; // raise the dose balloon; cleared by the painter
    std::array<bool, kDisplaySlots> InsideFlags{};
    bool DemoOn = false;
    bool DemoInsideOn = false;

    // Gathered for the parameters dialog, one entry per slot.
    std::array<std::string, kDisplaySlots> SerialText;
    std::array<std::string, kDisplaySlots> HwRevText;
    std::array<std::string, kDisplaySlots> SwRevText;
    std::array<std::string, kDisplaySlots> ExposureCountText;
    std::array<std::array<std::uint8_t, 3>, kDisplaySlots> SlotStatus{};     // StateFlags, AcqState, AuxByte
    std::array<std::array<std::uint16_t, 4>, kDisplaySlots> MonitorValues{}; // command::Monitoring

    // Busy until the main window starts the cycle, then Identify.
    orvane::CycleState CycleState = orvane::CycleState::Busy;
};

} // namespace orvane
