// Fuzzes the block walk of RAR 4 and RAR 5 archives: any bytes give a layout, a RAR 5
// chain is whole exactly when it reached its end block, a RAR 4 chain that reached its
// end block is whole, and the data checksums of a RAR 4 archive are those of the walk.
// RAR 5 headers carry a checksum that random bytes never match: the input is walked as
// it is and once more with the checksum of every header of the chain set right.
#include "fuzz_support.h"
#include "platform/crc32.h"
#include "tools/unrar/rar_layout.h"

#include <algorithm>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

using namespace orvane::unrar;
using orvane::fuzz::Check;

namespace {

int MemoryFile(const std::vector<std::uint8_t>& bytes) {
    const int fd = ::memfd_create("rar", MFD_CLOEXEC);
    Check(fd >= 0);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        Check(n > 0);
        done += std::size_t(n);
    }
    return fd;
}

void CheckLayout(const std::vector<std::uint8_t>& bytes) {
    const int fd = MemoryFile(bytes);
    const RarLayout layout = ReadRarLayout(fd);
    Check(::lseek(fd, 0, SEEK_CUR) == off_t(bytes.size())); // the file offset is left alone
    switch (layout.format) {
    case RarFormat::None:
        Check(layout.fileCrcs.empty() && !layout.endBlock && layout.damage.empty());
        break;
    case RarFormat::Rar4:
        if (layout.endBlock) Check(layout.damage.empty());
        for (const auto& crc : layout.fileCrcs) Check(crc.has_value());
        break;
    case RarFormat::Rar5:
        Check(layout.endBlock == layout.damage.empty());
        break;
    }
    const auto crcs = ReadRar4FileCrcs(fd);
    Check(crcs.has_value() == (layout.format == RarFormat::Rar4));
    if (crcs) {
        Check(crcs->size() == layout.fileCrcs.size());
        for (std::size_t i = 0; i < crcs->size(); ++i) Check((*crcs)[i] == *layout.fileCrcs[i]);
    }
    ::close(fd);
}

bool Vint(const std::vector<std::uint8_t>& b, std::size_t& at, std::uint64_t& value) {
    value = 0;
    for (int shift = 0; shift < 64 && at < b.size(); shift += 7) {
        const std::uint8_t x = b[at++];
        value |= std::uint64_t(x & 0x7F) << shift;
        if ((x & 0x80) == 0) return true;
    }
    return false;
}

// Sets the header checksums along a RAR 5 chain; false when the input holds no RAR 5 signature.
bool FixRar5Checksums(std::vector<std::uint8_t>& b) {
    static const std::uint8_t kSig[] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};
    const auto sig = std::search(b.begin(), b.end(), std::begin(kSig), std::end(kSig));
    if (sig == b.end()) return false;
    std::size_t pos = std::size_t(sig - b.begin()) + sizeof kSig;
    while (pos + 5 <= b.size()) {
        std::size_t at = pos + 4;
        std::uint64_t headSize = 0;
        if (!Vint(b, at, headSize) || headSize == 0 || headSize > b.size() - at) break;
        const std::size_t end = at + std::size_t(headSize);
        const std::uint32_t crc = orvane::Crc32(std::span(b.data() + pos + 4, end - pos - 4));
        for (int i = 0; i < 4; ++i) b[pos + std::size_t(i)] = std::uint8_t(crc >> (8 * i));
        std::size_t p = at;
        std::uint64_t type = 0, flags = 0, extra = 0, dataSize = 0;
        const std::vector<std::uint8_t> header(b.begin(), b.begin() + std::ptrdiff_t(end));
        if (!Vint(header, p, type) || !Vint(header, p, flags)) break;
        if ((flags & 1) && !Vint(header, p, extra)) break;
        if ((flags & 2) && !Vint(header, p, dataSize)) break;
        if (dataSize > b.size() - end) break;
        pos = end + std::size_t(dataSize);
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    CheckLayout(bytes);
    if (FixRar5Checksums(bytes)) CheckLayout(bytes);
    return 0;
}
