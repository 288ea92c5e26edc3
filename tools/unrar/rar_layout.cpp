/*
 * Checks the structure of a RAR 4 or RAR 5 archive by stepping from block header to block header,
 * without unpacking any data. ReadRarLayout finds the signature, tells the format from the bytes
 * after it and hands the position of the first block to WalkRar4 or WalkRar5. Both fill the same
 * RarLayout: one checksum slot for each file header in archive order, a mark when the end block is
 * reached, and the reason in damage when the walk has to stop.
 */
#include "tools/unrar/rar_layout.h"

#include "platform/crc32.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::unrar {
namespace {

// The version bytes that follow are left out, so that one search finds both formats.
constexpr std::array<std::uint8_t, 6> kSignature = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07}; // "Rar!" 1A 07
constexpr std::size_t kSfxSearch = 1 << 20;       // a self-extracting stub before the signature
constexpr std::uint64_t kMaxRar5Header = 2 << 20; // the format's own limit on a header

// All or nothing: a short pread is continued, and end of file before size bytes is a failure. A
// size of 0 succeeds at once, as for an empty name.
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

// Put together byte by byte, so neither the host's byte order nor the alignment of p matters: 34
// 12 gives 0x1234.
std::uint32_t Le16(const std::uint8_t* p) {
    return p[0] | (p[1] << 8);
}
std::uint32_t Le32(const std::uint8_t* p) {
    return Le16(p) | (Le16(p + 2) << 16);
}

// A name from an archive as it is shown in a message: control characters become '?'.
std::string Shown(std::string name) {
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return name;
}

std::string SplitDamage(std::size_t entry) {
    return "entry " + std::to_string(entry) +
           " is part of a file split across volumes (only whole archives are read)";
}

// RAR 4: marker block, then blocks of HEAD_CRC(2) HEAD_TYPE(1) HEAD_FLAGS(2) HEAD_SIZE(2)
// and, for file and sub-blocks or with flag 0x8000, a 32-bit data size. The end block is
// optional in this format (archives made without it end after their last block).
void WalkRar4(int fd, std::uint64_t pos, std::uint64_t fileSize, RarLayout& layout) {
    // Other blocks do not reset it, so two file headers with only a sub-block between them still
    // count as neighbours. While it is empty it equals no name, not even an empty one.
    std::optional<std::string> previousName; // the name field of the last file header
    while (pos < fileSize) {
        std::array<std::uint8_t, 40> h{};
        const std::uint64_t left = fileSize - pos;
        if (left < 7) {
            layout.damage = "the archive ends inside a block header";
            return;
        }
        const auto avail = static_cast<std::size_t>(std::min<std::uint64_t>(h.size(), left));
        if (!ReadAt(fd, pos, h.data(), avail)) {
            layout.damage = "the archive cannot be read";
            return;
        }
        const std::uint32_t type = h[2];
        const std::uint32_t flags = Le16(&h[3]);
        const std::uint32_t headSize = Le16(&h[5]);
        if (headSize < 7) {
            layout.damage = "a block header is damaged";
            return;
        }
        // Once the header is known to fit in the file, each headSize check below also proves that
        // the field was really read and is not the zero fill of h.
        if (headSize > left) {
            layout.damage = "the archive ends inside a block header";
            return;
        }
        std::uint64_t dataSize = 0;
        if (type == 0x74 || type == 0x7A) { // file header, sub-block: the packed size follows
            if (headSize < 32) {
                layout.damage = "a file header is damaged";
                return;
            }
            dataSize = Le32(&h[7]);
            if (flags & 0x0100U) { // large file: the high halves of the sizes follow the fixed fields
                if (headSize < 40) {
                    layout.damage = "a file header is damaged";
                    return;
                }
                // High half 1 and low half 5 give 0x100000005, a little over 4 GiB.
                dataSize |= static_cast<std::uint64_t>(Le32(&h[32])) << 32;
            }
            if (type == 0x74) {
                layout.fileCrcs.push_back(Le32(&h[16]));
                const std::size_t entry = layout.fileCrcs.size();
                // The checksum was stored just before, so entry counts from 1, as the messages
                // show it.
                if (flags & 0x0003U) { // continued from, or in, another volume
                    layout.damage = SplitDamage(entry);
                    return;
                }
                const std::uint32_t nameSize = Le16(&h[26]);
                const std::uint32_t nameAt = (flags & 0x0100U) ? 40 : 32;
                // The name starts after the fixed fields: a 10-byte name needs a header of at
                // least 42 bytes, or 50 with the large-file fields.
                if (nameAt + nameSize > headSize) {
                    layout.damage = "a file header is damaged";
                    return;
                }
                std::string name(nameSize, '\0');
                if (!ReadAt(fd, pos + nameAt, reinterpret_cast<std::uint8_t*>(name.data()), name.size())) {
                    layout.damage = "the archive cannot be read";
                    return;
                }
                if (previousName == name) {
                    layout.damage = "entries " + std::to_string(entry - 1) + " and " + std::to_string(entry) +
                                    ", one after the other, are both named " + Shown(name) +
                                    " (the second would read as a part of the first)";
                    return;
                }
                previousName = std::move(name);
            }
        } else if (flags & 0x8000U) {
            if (headSize < 11) {
                layout.damage = "a block header is damaged";
                return;
            }
            dataSize = Le32(&h[7]);
        }
        // Tested before the data size is compared, so whatever follows the end block is not looked
        // at.
        if (type == 0x7B) {
            layout.endBlock = true;
            return;
        }
        // Compared without adding, so that a 64-bit size cannot wrap the position round.
        if (dataSize > left - headSize) {
            layout.damage = "the archive ends inside the data of a block";
            return;
        }
        // The checks above keep the sum within the file, and headSize is at least 7, so the walk
        // moves forward with each block.
        pos += headSize + dataSize;
    }
}

// A RAR 5 variable-length number: 7 bits a byte, low bits first.
bool ReadVint(std::span<const std::uint8_t> bytes, std::size_t& at, std::uint64_t& value) {
    // A set top bit means that another byte follows: 85 01 gives 5 + (1 << 7) = 133. It fails when
    // the bytes run out or when the tenth byte still asks for more; at has then moved on all the
    // same.
    value = 0;
    for (int shift = 0; shift < 64 && at < bytes.size(); shift += 7) {
        const std::uint8_t b = bytes[at++];
        value |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        if ((b & 0x80) == 0) return true;
    }
    return false;
}

// RAR 5: signature, then blocks of CRC32(4), header size (vint), header (type, flags,
// [extra size], [data size], type fields), data. The end-of-archive block (type 5) is
// always written.
void WalkRar5(int fd, std::uint64_t pos, std::uint64_t fileSize, RarLayout& layout) {
    std::vector<std::uint8_t> header;
    while (pos < fileSize) {
        const std::uint64_t left = fileSize - pos;
        std::array<std::uint8_t, 14> head{}; // CRC and the longest header size number
        const auto avail = static_cast<std::size_t>(std::min<std::uint64_t>(head.size(), left));
        if (!ReadAt(fd, pos, head.data(), avail)) {
            layout.damage = "the archive cannot be read";
            return;
        }
        std::size_t at = 4;
        std::uint64_t headSize = 0;
        if (avail < 5 || !ReadVint(std::span(head).first(avail), at, headSize)) {
            layout.damage = "the archive ends inside a block header";
            return;
        }
        // Checked before the buffer is resized, so a damaged size number cannot ask for more than
        // about 2 MiB of memory.
        if (headSize == 0 || headSize > kMaxRar5Header) {
            layout.damage = "a block header is damaged";
            return;
        }
        // at never passes avail, which is at most left, so the subtraction cannot wrap.
        if (headSize > left - at) {
            layout.damage = "the archive ends inside a block header";
            return;
        }
        // The block's CRC covers the size number as well as the header, so both go into the
        // buffer. With a header size of 300 the number takes 2 bytes, at is 6 and the buffer holds
        // 302 bytes.
        header.resize(at - 4 + static_cast<std::size_t>(headSize));
        if (!ReadAt(fd, pos + 4, header.data(), header.size())) {
            layout.damage = "the archive cannot be read";
            return;
        }
        if (Crc32(header) != Le32(head.data())) {
            layout.damage = "a block header is damaged (checksum)";
            return;
        }
        const std::span<const std::uint8_t> body(header);
        // Skips the size number at the front of the buffer, so that parsing starts at the block
        // type.
        std::size_t p = at - 4;
        std::uint64_t type = 0, flags = 0, extraSize = 0, dataSize = 0;
        bool ok = ReadVint(body, p, type) && ReadVint(body, p, flags);
        // Read only to get past it to the data size: the extra area is part of headSize and must
        // not be added to the position again.
        if (ok && (flags & 0x0001U)) ok = ReadVint(body, p, extraSize);
        if (ok && (flags & 0x0002U)) ok = ReadVint(body, p, dataSize);
        if (ok && type == 2) { // file header: flags, unpacked size, attributes, [mtime], [CRC32]
            std::uint64_t fileFlags = 0, unpacked = 0, attributes = 0;
            ok = ReadVint(body, p, fileFlags) && ReadVint(body, p, unpacked) && ReadVint(body, p, attributes);
            // The modification time is not used, but p has to pass its 4 bytes to reach the CRC.
            if (ok && (fileFlags & 0x0002U)) ok = (p += 4) <= body.size();
            std::optional<std::uint32_t> crc;
            if (ok && (fileFlags & 0x0004U)) {
                ok = p + 4 <= body.size();
                if (ok) crc = Le32(body.data() + p);
            }
            // A file without a recorded CRC gets an empty slot, because the extractor finds
            // checksums by entry position; leaving it out would shift all later ones.
            if (ok) layout.fileCrcs.push_back(crc);
            if (ok && (flags & 0x0018U)) { // continued from, or in, another volume
                layout.damage = SplitDamage(layout.fileCrcs.size());
                return;
            }
        }
        if (!ok) {
            layout.damage = "a block header is damaged";
            return;
        }
        // The headers after this block are encrypted, so the chain cannot be followed further.
        if (type == 4) {
            layout.damage = "the archive's headers are encrypted";
            return;
        }
        if (type == 5) {
            layout.endBlock = true;
            return;
        }
        // Cannot wrap, since headSize was checked against left - at. The 64-bit dataSize is then
        // compared without being added to anything.
        const std::uint64_t afterHeader = left - at - headSize;
        if (dataSize > afterHeader) {
            layout.damage = "the archive ends inside the data of a block";
            return;
        }
        // at covers the CRC and the size number: a block at 8 with at 5, a 12-byte header and no
        // data is followed by one at 25.
        pos += at + headSize + dataSize;
    }
    // Reached when the last block ends exactly at the end of the file. An archive cut between two
    // blocks has only whole blocks, and the absent end block is what gives it away.
    layout.damage = "the archive ends before its end-of-archive block";
}

} // namespace

RarLayout ReadRarLayout(int fd) {
    RarLayout layout;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size < 7) return layout;
    const auto fileSize = static_cast<std::uint64_t>(st.st_size);

    std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kSfxSearch)));
    if (!ReadAt(fd, 0, head.data(), head.size())) return layout;
    auto marker = head.begin();
    // The signature bytes can also turn up inside a stub. A hit that no known version follows is
    // passed by one byte and the search goes on.
    for (;; ++marker) {
        marker = std::search(marker, head.end(), kSignature.begin(), kSignature.end());
        const auto at = static_cast<std::uint64_t>(marker - head.begin());
        if (marker == head.end() || at + 7 > fileSize) return layout;
        std::array<std::uint8_t, 2> next{};
        // Read from the file and not from head, as a signature at the very end of the searched
        // part has its version bytes beyond it.
        if (!ReadAt(fd, at + 6, next.data(), 2)) return layout;
        if (next[0] == 0x00) {
            layout.format = RarFormat::Rar4;
            WalkRar4(fd, at + 7, fileSize, layout);
            return layout;
        }
        // The RAR 5 signature is one byte longer than the RAR 4 one, so its first block starts at
        // at + 8 and not at + 7.
        if (next[0] == 0x01 && next[1] == 0x00 && at + 8 <= fileSize) {
            layout.format = RarFormat::Rar5;
            WalkRar5(fd, at + 8, fileSize, layout);
            return layout;
        }
    }
}

std::optional<std::vector<std::uint32_t>> ReadRar4FileCrcs(int fd) {
    const RarLayout layout = ReadRarLayout(fd);
    if (layout.format != RarFormat::Rar4) return std::nullopt;
    std::vector<std::uint32_t> crcs;
    // WalkRar4 stores a value for each file header, so the 0 merely turns the optional into a
    // plain number.
    for (const auto& crc : layout.fileCrcs) crcs.push_back(crc.value_or(0));
    return crcs;
}

} // namespace orvane::unrar
