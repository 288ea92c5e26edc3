/*
 * Turns USB records into pcapng blocks on the calling thread and appends them to the file on a
 * background thread. Add encodes a block and queues it, Run takes blocks out in order and writes
 * them, and written buffers go back to Add for reuse. One mutex guards the queue and the counters,
 * and one condition variable carries every change of them to producers, writer and Sync. Close
 * lets the writer empty the queue before the descriptor is closed.
 */
#include "sensor/capture_file.h"

#include "sensor/pcapng_writer.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orvane {

CaptureFile::CaptureFile(const std::filesystem::path& path, CaptureFileOptions options)
    : path_(path), options_(std::move(options)) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        if (options_.log)
            options_.log("USB capture: cannot create " + path.string() + ": " + std::strerror(errno) +
                         "; nothing is captured.");
        return;
    }
    const std::vector<std::uint8_t> header = PcapngSectionHeader(options_.comment);
    const std::vector<std::uint8_t> interface = PcapngUsbInterface(0x7FFFFFFF, "usbmon1");
    if (!WriteWhole(header) || !WriteWhole(interface)) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    written_ = header.size() + interface.size();
    // Started last: the writer appends behind the two header blocks and relies on written_ already
    // counting them.
    writer_ = std::thread([this] { Run(); });
}

CaptureFile::~CaptureFile() {
    Close();
}

void CaptureFile::Add(const UsbmonRecord& record) {
    Add(record, record.data.data(), record.data.size());
}

void CaptureFile::Add(const UsbmonRecord& record, const std::uint8_t* data, std::size_t size) {
    if (fd_ < 0) return;
    std::vector<std::uint8_t> block;
    {
        std::lock_guard lock(mutex_);
        // The spare with the most room.
        if (!spare_.empty()) {
            // If even the roomiest spare cannot hold the data, all spares stay where they are and
            // the block allocates its own memory.
            auto best = std::max_element(spare_.begin(), spare_.end(), [](const auto& a, const auto& b) {
                return a.capacity() < b.capacity();
            });
            if (best->capacity() >= size) {
                block = std::move(*best);
                spare_.erase(best);
            }
        }
    }
    // Encoding copies the data outside the lock, so a large image holds up neither the writer nor
    // other callers. Closing may begin meanwhile, hence the check of closing_ after locking again.
    PcapngUsbPacketInto(block, record, data, size);
    std::unique_lock lock(mutex_);
    if (closing_) return;
    // A block larger than the whole queue still goes in, alone.
    changed_.wait(lock,
                  [&] { return closing_ || queued_ == 0 || queued_ + block.size() <= options_.queueBytes; });
    if (closing_) return;
    queued_ += block.size();
    queue_.push_back(std::move(block));
    changed_.notify_all();
}

void CaptureFile::Sync() {
    if (fd_ < 0) return;
    std::unique_lock lock(mutex_);
    // An empty queue is not enough: the last block may have been taken out but not yet written,
    // which writing_ shows.
    changed_.wait(lock, [&] { return closing_ || (queue_.empty() && !writing_); });
    if (fd_ >= 0) ::fdatasync(fd_);
}

void CaptureFile::Close() {
    {
        std::lock_guard lock(mutex_);
        // Makes a repeated call harmless, such as the destructor's after an explicit Close.
        if (closing_) return;
        closing_ = true;
    }
    changed_.notify_all();
    // Joined without holding the mutex, which Run needs to finish, and before the descriptor it
    // writes to is closed.
    if (writer_.joinable()) writer_.join();
    if (fd_ >= 0) {
        ::fdatasync(fd_);
        ::close(fd_);
        fd_ = -1;
    }
}

std::uint64_t CaptureFile::BytesWritten() const {
    std::lock_guard lock(mutex_);
    return written_;
}

bool CaptureFile::LimitReached() const {
    std::lock_guard lock(mutex_);
    return limitReached_;
}

// Called without the mutex, as a write may take long. A short write continues with the remaining
// bytes.
bool CaptureFile::WriteWhole(const std::vector<std::uint8_t>& block) {
    const std::uint8_t* p = block.data();
    std::size_t left = block.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (options_.log)
                options_.log("USB capture: writing " + path_.string() + " failed: " + std::strerror(errno) +
                             "; the capture ends here.");
            return false;
        }
        p += n;
        left -= std::size_t(n);
    }
    return true;
}

void CaptureFile::Run() {
    // The writer yields to the acquisition: its work can wait, the program's cannot.
    ::setpriority(PRIO_PROCESS, ::gettid(), 10);
    std::unique_lock lock(mutex_);
    bool failed = false;
    for (;;) {
        changed_.wait(lock, [&] { return closing_ || !queue_.empty(); });
        if (queue_.empty()) break; // closing, and everything is written
        std::vector<std::uint8_t> block = std::move(queue_.front());
        queue_.pop_front();
        writing_ = true;
        // A block that ends exactly at the limit still fits. Once one has been refused, smaller
        // ones are refused too, so the capture ends at one point instead of having gaps.
        const bool over = limitReached_ || written_ + block.size() > options_.limitBytes;
        const bool firstOver = over && !limitReached_;
        if (over) limitReached_ = true;
        // Counts refused records as well, starting at 1, so the log line names the position in the
        // whole stream.
        const std::uint64_t number = ++records_;
        lock.unlock();
        if (firstOver && options_.log)
            options_.log("USB capture: " + path_.string() + " reached its limit of " +
                         std::to_string(options_.limitBytes >> 20) + " MiB; record " +
                         std::to_string(number) + " and the ones after it are not in the capture.");
        const bool wrote = !over && !failed && WriteWhole(block);
        // After a failed write nothing more is appended behind a possibly partial block; later
        // blocks are still taken out, so Add does not stall.
        if (!over && !wrote) failed = true;
        lock.lock();
        if (wrote) written_ += block.size();
        writing_ = false;
        // Has to come before the block is moved into spare_, since its size is gone afterwards.
        queued_ -= block.size();
        // Only the large ones are worth keeping; a few of them.
        if (block.capacity() >= (64u << 10) && spare_.size() < 3) spare_.push_back(std::move(block));
        changed_.notify_all();
    }
}

} // namespace orvane
