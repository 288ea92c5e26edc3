// Test helper: RAR 5 archives whose entries are stored (no compression).
//
// Layout: the signature 52 61 72 21 1A 07 01 00, the main archive header (type 1), one
// file header (type 2) followed by the raw bytes per entry, and the end-of-archive header
// (type 5). Each header starts with the CRC-32 of its size field and its bytes; numbers
// are RAR 5 variable-length integers (7 bits a byte, low bits first). Entries are written
// as made on Windows (host 0, archive attribute) unless a Unix file mode is given.
#pragma once

#include "platform/crc32.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane::testing {

struct Rar5Entry {
    std::string name;
    std::vector<std::uint8_t> data;
    bool directory = false;
    bool recordCrc = true;                     // the header carries the data's CRC-32
    std::optional<std::uint64_t> declaredSize; // an unpacked size other than the data's
    std::uint32_t unixMode = 0;                // not 0: made on Unix (host 1) with this file mode
    std::uint64_t headerFlags = 0;             // more flags of the block header (0x0008, 0x0010: split)
};

namespace rar5 {

inline void PutVint(std::vector<std::uint8_t>& out, std::uint64_t v) {
    do {
        std::uint8_t b = v & 0x7F;
        v >>= 7;
        if (v != 0) b |= 0x80;
        out.push_back(b);
    } while (v != 0);
}

inline void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A whole block: CRC-32, header size, `header` (type onwards).
inline void PutBlock(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& header) {
    std::vector<std::uint8_t> sized;
    PutVint(sized, header.size());
    sized.insert(sized.end(), header.begin(), header.end());
    Put32(out, Crc32(sized));
    out.insert(out.end(), sized.begin(), sized.end());
}

} // namespace rar5

// `archiveFlags`: those of the main header (0x0001: a volume of a multi-volume set).
inline std::vector<std::uint8_t> MakeStoredRar5(const std::vector<Rar5Entry>& entries,
                                                std::uint8_t archiveFlags = 0) {
    using namespace rar5;
    std::vector<std::uint8_t> out = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};
    PutBlock(out, {1, 0, archiveFlags}); // main header: type 1, no flags, the archive flags
    for (const Rar5Entry& e : entries) {
        std::vector<std::uint8_t> h;
        PutVint(h, 2);                      // file header
        PutVint(h, 0x0002 | e.headerFlags); // a data area follows (of 0 bytes for a folder, as RAR writes it)
        PutVint(h, e.data.size());          // data size
        std::uint64_t fileFlags = 0;
        if (e.directory) fileFlags |= 0x0001;
        if (e.recordCrc && !e.directory) fileFlags |= 0x0004;
        PutVint(h, fileFlags);
        PutVint(h, e.declaredSize.value_or(e.data.size()));              // unpacked size
        PutVint(h, e.unixMode ? e.unixMode : e.directory ? 0x10 : 0x20); // attributes
        if (fileFlags & 0x0004) Put32(h, Crc32(e.data));
        PutVint(h, 0);                  // compression: version 0, method 0 (store)
        PutVint(h, e.unixMode ? 1 : 0); // host: Unix or Windows
        PutVint(h, e.name.size());
        h.insert(h.end(), e.name.begin(), e.name.end());
        PutBlock(out, h);
        out.insert(out.end(), e.data.begin(), e.data.end());
    }
    PutBlock(out, {5, 0, 0}); // end of archive: type 5, no flags, not a volume
    return out;
}

} // namespace orvane::testing
