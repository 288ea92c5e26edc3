// Writer of RAR 4 archives whose entries are stored (method 0x30, no compression).
//
// The calibration archive a sensor keeps in its memory is a RAR archive holding one
// ".FFC" file; the simulator and the tests build such archives with this writer, and
// any RAR reader (our UnRAR extractor on libarchive among them) unpacks them.
//
// Layout written: the marker block 52 61 72 21 1A 07 00, the archive header (type 0x73),
// one file header (type 0x74) followed by the raw bytes per entry, and the end-of-archive
// block (type 0x7B). Every header carries the low 16 bits of the CRC-32 of its bytes from
// the type field on; every file header carries the CRC-32 of the file's data. Entries are
// written as made on Windows (host 2), dated 2020-01-01 00:00.
//
// Header-only, plain C++: include "simulator/content/rar4_writer.h", no library to link.
#pragma once

#include "platform/crc32.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvane::rar4 {

// One entry of the archive. The name is stored as given (bytes, no conversion): use
// '/' or '\\' between folders; names should be ASCII. A directory entry has no data.
struct Rar4Entry {
    std::string name;
    std::vector<std::uint8_t> data;
    bool directory = false;
};

using orvane::Crc32;

namespace detail {

inline void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFFU));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFFU));
}

inline void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    Put16(out, v & 0xFFFFU);
    Put16(out, v >> 16);
}

// Appends a block header whose body (everything after HEAD_CRC) is `body`, with its CRC.
inline void PutBlock(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& body) {
    Put16(out, Crc32(body) & 0xFFFFU);
    out.insert(out.end(), body.begin(), body.end());
}

constexpr std::uint32_t kLongBlock = 0x8000; // ADD_SIZE (the packed size) follows the header
constexpr std::uint32_t kDirectory = 0x00E0; // dictionary bits all set: a directory
constexpr std::uint32_t kHostWin32 = 2;
constexpr std::uint32_t kMethodStore = 0x30;
constexpr std::uint32_t kVersion29 = 29; // RAR 2.9 / 3.x / 4.x headers
constexpr std::uint32_t kDosTime2020 = ((2020U - 1980U) << 25) | (1U << 21) | (1U << 16); // 2020-01-01 00:00
constexpr std::uint32_t kAttrArchive = 0x20;
constexpr std::uint32_t kAttrDirectory = 0x10;

} // namespace detail

// The whole archive, in memory. Throws std::invalid_argument for an empty name, a name
// longer than 65535 bytes or an entry of 4 GiB or more (large-file headers are not written).
inline std::vector<std::uint8_t> MakeStoredRar4(const std::vector<Rar4Entry>& entries) {
    using namespace detail;
    std::vector<std::uint8_t> out = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};

    // Archive header: type, flags 0, size 13, two reserved fields.
    std::vector<std::uint8_t> main = {0x73};
    Put16(main, 0);
    Put16(main, 13);
    Put16(main, 0);
    Put32(main, 0);
    PutBlock(out, main);

    for (const Rar4Entry& e : entries) {
        if (e.name.empty() || e.name.size() > 0xFFFFU - 32U)
            throw std::invalid_argument("RAR 4 entry name empty or too long");
        const std::size_t size = e.directory ? 0 : e.data.size();
        if (size > 0xFFFFFFFFULL) throw std::invalid_argument("RAR 4 entry too large");
        const auto size32 = static_cast<std::uint32_t>(size);
        std::vector<std::uint8_t> file = {0x74};
        Put16(file, kLongBlock | (e.directory ? kDirectory : 0U));
        Put16(file, static_cast<std::uint32_t>(32U + e.name.size()));
        Put32(file, size32); // packed size
        Put32(file, size32); // unpacked size
        file.push_back(kHostWin32);
        Put32(file, e.directory ? 0U : Crc32(e.data));
        Put32(file, kDosTime2020);
        file.push_back(kVersion29);
        file.push_back(kMethodStore);
        Put16(file, static_cast<std::uint32_t>(e.name.size()));
        Put32(file, e.directory ? kAttrDirectory : kAttrArchive);
        file.insert(file.end(), e.name.begin(), e.name.end());
        PutBlock(out, file);
        if (!e.directory) out.insert(out.end(), e.data.begin(), e.data.end());
    }

    // End of archive: type 0x7B, flag 0x4000 (old readers skip the block), size 7.
    std::vector<std::uint8_t> end = {0x7B};
    Put16(end, 0x4000);
    Put16(end, 7);
    PutBlock(out, end);
    return out;
}

} // namespace orvane::rar4
