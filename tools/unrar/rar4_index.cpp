/*
 * Walks the block chain of a RAR 4 archive and gathers the CRC-32 that each file header records.
 * The marker is looked for in the first MiB of the file, and from there the header size plus the
 * data size of a block leads to the next one. The walk ends at the end block, at the end of the
 * file or at a block whose data reaches past it; a header too small for its fields gives no result
 * at all.
 */
#include "tools/unrar/rar4_index.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::unrar {
namespace {

constexpr std::array<std::uint8_t, 7> kMarker = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
constexpr std::size_t kSfxSearch = 1 << 20; // a self-extracting stub before the marker

// pread may return fewer bytes than asked for, so the loop goes on until size is used up; end of
// file counts as failure.
bool ReadAt(int fd, std::uint64_t offset, std::uint8_t* buf, std::size_t size) {
    while (size > 0) {
        const ssize_t got = ::pread(fd, buf, size, static_cast<off_t>(offset));
        if (got <= 0) return false;
        buf += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

std::uint32_t Le16(const std::uint8_t* p) {
    return p[0] | (p[1] << 8);
}
std::uint32_t Le32(const std::uint8_t* p) {
    return Le16(p) | (Le16(p + 2) << 16);
}

} // namespace

std::optional<std::vector<std::uint32_t>> ReadRar4FileCrcs(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(kMarker.size())) return std::nullopt;
    const auto fileSize = static_cast<std::uint64_t>(st.st_size);

    std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kSfxSearch)));
    if (!ReadAt(fd, 0, head.data(), head.size())) return std::nullopt;
    const auto marker = std::search(head.begin(), head.end(), kMarker.begin(), kMarker.end());
    if (marker == head.end()) return std::nullopt;

    std::vector<std::uint32_t> crcs;
    std::uint64_t pos = static_cast<std::uint64_t>(marker - head.begin()) + kMarker.size();
    while (pos + 7 <= fileSize) {
        std::array<std::uint8_t, 32> h{};
        // Near the end of the file the rest of h stays zero; the checks on avail below keep fields
        // from being taken out of that fill.
        const std::size_t avail = static_cast<std::size_t>(std::min<std::uint64_t>(h.size(), fileSize - pos));
        if (!ReadAt(fd, pos, h.data(), avail)) return std::nullopt;
        const std::uint32_t type = h[2];
        const std::uint32_t flags = Le16(&h[3]);
        const std::uint32_t headSize = Le16(&h[5]);
        // A size of 0 without data would leave pos where it is and the loop would never end.
        if (headSize < 7) return std::nullopt;
        std::uint64_t addSize = 0;
        if (flags & 0x8000U) {
            if (avail < 11) return std::nullopt;
            addSize = Le32(&h[7]);
        }
        if (type == 0x74) {
            if (headSize < 32 || avail < 32) return std::nullopt;
            crcs.push_back(Le32(&h[16]));
            if (flags & 0x0100U) { // large file: the high halves of the sizes follow the fixed fields
                std::array<std::uint8_t, 4> high{};
                if (headSize < 40 || !ReadAt(fd, pos + 32, high.data(), high.size())) return std::nullopt;
                addSize |= static_cast<std::uint64_t>(Le32(high.data())) << 32;
            }
        }
        if (type == 0x7B) break; // end of archive
        // A block that reaches past the end of the file ends the walk (a 64-bit size could
        // otherwise wrap the position round to an earlier block).
        if (addSize > fileSize - pos) break;
        // A block at 20 with a 45-byte header and 100 bytes of data puts the next one at 165.
        pos += headSize + addSize;
    }
    return crcs;
}

} // namespace orvane::unrar
