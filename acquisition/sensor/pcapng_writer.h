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
// The same with the record's data given apart (`record.data` is not used): one copy of
// the bytes, straight into the block.
std::vector<std::uint8_t> PcapngUsbPacket(const UsbmonRecord& record, const std::uint8_t* data,
                                          std::size_t size);
// The same into `out` (replacing what it held; its room is reused).
void PcapngUsbPacketInto(std::vector<std::uint8_t>& out, const UsbmonRecord& record, const std::uint8_t* data,
                         std::size_t size);

// The 64-byte usbmon header of a record (host byte order of Linux on x86 and ARM:
// little-endian) whose data is `dataSize` bytes.
std::vector<std::uint8_t> UsbmonHeader(const UsbmonRecord& record, std::size_t dataSize);

} // namespace orvane
