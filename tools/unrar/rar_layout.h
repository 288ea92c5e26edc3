// The block chain of a RAR 4 or RAR 5 archive, walked before anything is extracted.
//
// libarchive checks headers and data as it reads, but an archive cut short between two
// headers, or inside the first bytes of a header, reads as one that simply ends there:
// the entries after the cut would be missing without a word. The walk finds where the
// archive ends: a RAR 5 archive must end with its end-of-archive block, and no block of
// either format may reach past the end of the file. It also collects the data checksum
// each file header records, so that the extractor can check what it writes.
//
// The walk also refuses, as damage, the file headers that libarchive would not return
// as entries of their own, so that no entry is lost without a word:
// - a file header marked as continued from, or in, another volume (only whole single
//   archives are read): libarchive drops such entries or joins their data;
// - in RAR 4, a file header of the same name as the file header before it: libarchive
//   takes it for the next part of a split file and loses its data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane::unrar {

enum class RarFormat { None, Rar4, Rar5 };

struct RarLayout {
    RarFormat format = RarFormat::None; // None: no RAR signature in the first MiB
    // The CRC-32 of the data of every file header, in archive order (the order libarchive
    // returns the entries in); none for a RAR 5 header that records no CRC-32.
    std::vector<std::optional<std::uint32_t>> fileCrcs;
    bool endBlock = false; // the end-of-archive block was reached
    std::string damage;    // empty when the chain is whole; otherwise what is wrong
};

// Walks the archive open on `fd` with pread (the file offset is left alone).
RarLayout ReadRarLayout(int fd);

// The data checksums of a RAR 4 archive's file headers walked before any damage;
// nothing when the file is not a RAR 4 archive.
std::optional<std::vector<std::uint32_t>> ReadRar4FileCrcs(int fd);

} // namespace orvane::unrar
