#pragma once
// The blocks of a pcapng file that holds usbmon records: the section header, the one
// interface (link type 220) and one enhanced packet block per record. Pure functions:
// each returns one whole block, little-endian, ready to append to the file.
#include "sensor/usbmon_record.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvane {

// Section header block; `comment` (may be empty) goes into its opt_comment option.
std::vector<std::uint8_t> PcapngSectionHeader(const std::string& comment);
// Interface description block of the usbmon interface, with microsecond time stamps.
std::vector<std::uint8_t> PcapngUsbInterface(std::uint32_t snapLength, const std::string& name);
// Enhanced packet block of one record on interface 0: the 64-byte usbmon header and
// the record's data.
std::vector<std::uint8_t> PcapngUsbPacket(const UsbmonRecord& record);

// The 64-byte usbmon header of a record (host byte order of Linux on x86 and ARM:
// little-endian).
std::vector<std::uint8_t> UsbmonHeader(const UsbmonRecord& record);

} // namespace orvane
