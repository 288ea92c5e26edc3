#pragma once
// Reads back the usbmon records of a pcapng file (link type 220, as the capture writes
// it, little-endian sections): the records of every whole enhanced packet block, in
// file order. A file cut in the middle of a block (a process killed while writing)
// gives the records before the cut and says it was cut. Pure: works on the bytes.
#include "sensor/usbmon_record.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvane {

struct PcapngContents {
    bool valid = false;  // a section header of our byte order came first
    bool cut = false;    // the last block is incomplete
    std::string comment; // of the section header
    std::vector<UsbmonRecord> records;
    std::string problem; // why the file is not valid, or where it was cut
};

PcapngContents ReadPcapng(const std::vector<std::uint8_t>& bytes);

} // namespace orvane
