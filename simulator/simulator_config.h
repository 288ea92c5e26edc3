#pragma once
// Configuration of the simulated sensor bus: plain records, so that a settings section
// can fill them. Faults are part of the configuration and can be changed while running.
#include "sensor/protocol_codes.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace orvane::sim {

// Faults of the command exchange (the OutBuffer, the DataStage and the status answer).
struct CommandFaults {
    int command = -1;      // command code they apply to; -1 = every command
    int times = -1;        // exchanges affected, counted down; -1 = all of them
    bool failSend = false; // the OutBuffer transfer fails
    bool unplug = false;   // the sensor leaves the bus right after taking the OutBuffer
    bool failDataStage = false;
    bool failStatus = false; // the 2-byte status read fails
    bool wrongEcho = false;  // status byte 0 does not echo the sequence byte
    int progressPolls = 0;   // "in progress" (1) answers before the final one; -1 = forever
    int statusCode =
        0; // final status: 0 = the sensor's own answer; an exchange_status code (or any other) forced
    int shortDataStage = 0; // the DataStage arrives this many bytes short
};

struct SensorFaults {
    CommandFaults command;
    std::vector<std::uint8_t> missingEndpoints; // endpoints the device does not offer
    bool failStatusReport = false;              // reads of the status report fail
    int acqState = -1;             // AcqState reported instead of the real one (an acq_state fault code)
    int lostImageBytes = 0;        // every bulk image arrives this many bytes short...
    std::size_t lostBytesAt = 875; // ...missing from this byte offset on (pixel 500)
    bool failImage = false;        // bulk image transfers never complete
    int xraysDuringDark = 0;       // the next N dark images see X-rays; -1 = all
};

struct SensorConfig {
    int size = 1;                  // 1 (1000 x 1500) or 2 (1300 x 1700)
    std::uint32_t serial = 100001; // inside sensors: 200000..399998
    std::string name;              // first field of the information text; empty = the serial in decimal
    bool inside = false;           // measures the dose (answers command::DoseRecord)
    bool needsInit = true;         // starts reporting state_flags::NeedsInit
    int exposureDelayMs = -1;      // exposure this long after arming; -1 = only when triggered
    std::uint16_t vendorId = kDefaultSensorVendorId;
    std::uint16_t productId = kSensorProductId;
    std::uint16_t infoLength = 256;          // L: information text length and calibration block size
    std::string firmwareText = "FW 2.10.03"; // command::SoftwareRevision (10 characters)
    std::uint32_t exposureCounter = 1234;    // command::ExposureCounter, counts up with every exposure
    std::uint8_t auxByte = 0x1A;             // status report byte 4
    std::array<std::uint16_t, 4> monitoring{3300, 5020, 3310, 1810}; // command::Monitoring, millivolts
    // command::DoseRecord of the first exposure: kV, mA, TimeSet, TimeDone, Status, DAP, Cone,
    // AirDose, CutMethod, Spare_1. Later exposures answer records of their own (dose_record.h).
    std::array<std::uint8_t, 14> doseRecord{70,   7,    0x00, 0x78, 0x00, 0x76, 0,
                                            0x01, 0x2C, 2,    0x00, 0x50, 1,    0};
    int doseNotReady = 0; // the next N dose reads answer p0 = p1 = 0, p13 = kDoseNotReady (-1 = always)
    int doseError = 0;    // non-zero: the dose read answers p0 = p1 = 0 with this p13
    SensorFaults faults;
};

struct SimulatorConfig {
    std::vector<SensorConfig> sensors; // present on the bus, in bus order (one or two)
};

} // namespace orvane::sim
