#pragma once
// Gather writes (writev, pwritev) that may stop short: the pieces still to write.
#include <cstddef>
#include <sys/uio.h>

namespace orvane {

// Steps `pieces` and `count` past the first `written` bytes: the pieces wholly written
// are dropped and the next one starts where the write stopped.
inline void SkipWritten(iovec*& pieces, int& count, std::size_t written) {
    while (count > 0 && written >= pieces->iov_len) {
        written -= pieces->iov_len;
        ++pieces;
        --count;
    }
    if (count > 0) {
        pieces->iov_base = static_cast<char*>(pieces->iov_base) + written;
        pieces->iov_len -= written;
    }
}

} // namespace orvane
