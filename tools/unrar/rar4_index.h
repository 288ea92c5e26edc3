// Data checksums of a RAR 4 archive's file headers.
//
// libarchive checks the header checksums of RAR 4 archives but not every version checks
// the data of stored entries; the extractor compares what it wrote with the CRC-32 the
// archive records for each file, so that a damaged calibration file is never published.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace orvane::unrar {

// The FILE_CRC of every file header (type 0x74) of the RAR 4 archive open on `fd`, in
// archive order (the order libarchive returns the entries in). Nothing when the file is
// not a RAR 4 archive or its block chain cannot be walked. Reads with pread: the file
// offset is left alone.
std::optional<std::vector<std::uint32_t>> ReadRar4FileCrcs(int fd);

} // namespace orvane::unrar
