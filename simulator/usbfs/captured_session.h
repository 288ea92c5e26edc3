#pragma once
// A USB capture of a sensor session read for its replay: what the device declared (its
// descriptors, from the GET_DESCRIPTOR requests of the capture) and the bulk transfers
// of the protocol in the order they were made, each with what went out, what came in
// and how it ended. Pure: from the records of the file.
//
// Masking rule of the replay: byte 0 of every 8-byte command on 0x06 is the program's
// sequence number, which depends on what the program did before the capture started;
// it is not compared. The 2-byte command status read from 0x88 echoes it in its byte
// 0: the replay answers with the program's sequence number there, moved by as much as
// the captured answer differed from the captured command (a sensor that echoed wrongly
// does so again). Every other byte is compared and answered as captured.
#include "sensor/pcapng_reader.h"
#include "simulator/usbfs/sensor_descriptors.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvane::usbfs {

struct CapturedTransfer {
    int number = 0; // 1-based, among the bulk and interrupt transfers
    std::uint8_t endpoint = 0;
    std::uint32_t requested = 0;   // bytes sent (OUT) or room given (IN)
    std::vector<std::uint8_t> out; // OUT: the bytes sent
    std::vector<std::uint8_t> in;  // IN: the bytes received
    std::int32_t status = 0;       // 0 or a negative errno (-ENODEV: the sensor left)
    std::int64_t submittedUs = 0;  // wall-clock time of submission and completion
    std::int64_t completedUs = 0;
    bool In() const { return (endpoint & 0x80) != 0; }
};

struct CapturedSession {
    bool usable = false;
    std::string problem;         // why it is not usable
    bool cut = false;            // the file ends inside a block or inside a transfer
    std::string cutProblem;      // where
    bool hasDescriptors = false; // the capture holds the device's descriptors
    DeviceIdentity identity;     // with the captured descriptors when it has them
    int sensorSize = 1;          // told by the image reads (or the size byte)
    std::vector<CapturedTransfer> transfers;
    // Per transfer: a command status read, the offset of its echo (see above); -1 for
    // every other transfer.
    std::vector<int> sequenceShift;
};

CapturedSession ReadCapturedSession(const PcapngContents& contents);

// The command byte of an 8-byte command, for the reports: "0x8D (calibration archive block)".
std::string CommandName(std::uint8_t code);
// "OUT 0x06, 8 bytes: 01 84 00 01 00 00 00 00 (command 0x84, size byte)".
std::string DescribeOut(std::uint8_t endpoint, const std::uint8_t* bytes, std::size_t size);
// "IN 0x81, a read of 64 bytes".
std::string DescribeIn(std::uint8_t endpoint, std::size_t room);
std::string DescribeTransfer(const CapturedTransfer& t);

// Whether the command the program sent is the captured one under the masking rule.
bool SameOut(const CapturedTransfer& captured, const std::uint8_t* bytes, std::size_t size);

} // namespace orvane::usbfs
