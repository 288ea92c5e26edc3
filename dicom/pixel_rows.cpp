#include "dicom/pixel_rows.h"

#include "platform/io_pieces.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace orvane::dicom {

namespace {

// A band of rows fits the processor's cache: it is read, held to the stored bits and
// written while it is there.
constexpr std::size_t kBandBytes = std::size_t(256) << 10;
// Writeback to the disk is started each time this much more has been written.
constexpr off_t kWritebackBytes = off_t(1) << 20;

void HoldToStoredBits(std::uint16_t* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) samples[i] = std::min(samples[i], kMaxStoredValue);
}

// Writes the pieces whole at `at`, going on after a short write.
bool WritePieces(int fd, off_t at, iovec* pieces, int count) {
    while (count > 0) {
        const ssize_t n = ::pwritev(fd, pieces, count, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        at += n;
        SkipWritten(pieces, count, static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

SampleRows RowsInMemory(const std::uint16_t* samples, std::size_t width) {
    return [samples, width](std::size_t firstRow, std::size_t rows, std::uint16_t* into, std::string&) {
        std::memcpy(into, samples + firstRow * width, rows * width * sizeof(std::uint16_t));
        return true;
    };
}

SampleRows RowsOfFile(int fd, std::size_t width) {
    static_assert(std::endian::native == std::endian::little, "the raw file is read in the host's order");
    return [fd, width](std::size_t firstRow, std::size_t rows, std::uint16_t* into, std::string& error) {
        const std::size_t rowBytes = width * sizeof(std::uint16_t);
        auto* bytes = reinterpret_cast<char*>(into);
        const std::size_t size = rows * rowBytes;
        const auto from = static_cast<off_t>(firstRow * rowBytes);
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pread(fd, bytes + done, size - done, from + static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (n == 0) errno = EIO;
                error = n == 0 ? std::string("the raw file ended early") : std::strerror(errno);
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    };
}

bool WritePixelRows(int fd, off_t at, std::size_t width, std::size_t height, const SampleRows& rows,
                    std::string& error) {
    if (width == 0 || height == 0) return true;
    const std::size_t rowBytes = width * sizeof(std::uint16_t);
    const std::size_t bandRows =
        std::clamp<std::size_t>(kBandBytes / rowBytes, 1, static_cast<std::size_t>(IOV_MAX));
    std::vector<std::uint16_t> band(std::min(bandRows, height) * width);
    std::vector<iovec> pieces(std::min(bandRows, height));
    off_t writtenFrom = at;
    for (std::size_t top = 0; top < height; top += bandRows) {
        // File rows top.. are buffer rows height-1-top downwards: the band is read in
        // buffer order and written from its last row to its first.
        const std::size_t count = std::min(bandRows, height - top);
        const std::size_t first = height - top - count;
        if (!rows(first, count, band.data(), error)) return false;
        HoldToStoredBits(band.data(), count * width);
        for (std::size_t r = 0; r < count; ++r) pieces[r] = {band.data() + (count - 1 - r) * width, rowBytes};
        if (!WritePieces(fd, at, pieces.data(), static_cast<int>(count))) {
            error = std::strerror(errno);
            return false;
        }
        at += static_cast<off_t>(count * rowBytes);
        if (at - writtenFrom >= kWritebackBytes) {
            // Only advice: the flush at the end is what makes the file durable.
            (void)::sync_file_range(fd, writtenFrom, at - writtenFrom, SYNC_FILE_RANGE_WRITE);
            writtenFrom = at;
        }
    }
    return true;
}

} // namespace orvane::dicom
