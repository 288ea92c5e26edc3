#pragma once
// The file a USB capture goes to: pcapng blocks written by a thread of its own, so that
// a transfer only hands its block over (a bounded queue) and never waits for the disk.
// Each block is written whole, with one write call as soon as the thread takes it, so
// that a process killed at any moment leaves a file readable up to its last whole
// block. The file is bounded: a block that would take it past the limit is not
// written, and the first such block says so once in the log; the file stays valid.
#include "sensor/usbmon_record.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane {

struct CaptureFileOptions {
    std::uint64_t limitBytes = 256ull << 20;
    std::size_t queueBytes = 64u << 20;          // blocks waiting for the disk, at most
    std::string comment;                         // goes into the section header
    std::function<void(const std::string&)> log; // the log line of the limit and of failures
};

class CaptureFile {
public:
    // Creates (or empties) `path` and writes the section header and the interface.
    // Open() tells whether that worked; a file that could not be opened drops every record.
    CaptureFile(const std::filesystem::path& path, CaptureFileOptions options);
    ~CaptureFile(); // Close()
    CaptureFile(const CaptureFile&) = delete;
    CaptureFile& operator=(const CaptureFile&) = delete;

    bool Open() const { return fd_ >= 0; }

    // Hands one record to the writer. Waits only when the queue is full (a disk slower
    // than the sensor for longer than the queue holds); never loses a record otherwise.
    void Add(const UsbmonRecord& record);
    // The same with the record's data given apart (copied once, into the block).
    void Add(const UsbmonRecord& record, const std::uint8_t* data, std::size_t size);
    // Waits until everything handed over is written and on the disk (the sensor left:
    // whatever happens next, the capture up to here is safe).
    void Sync();
    // Writes what is queued, syncs and closes. Later records are dropped.
    void Close();

    std::uint64_t BytesWritten() const;
    bool LimitReached() const;

private:
    void Run();
    bool WriteWhole(const std::vector<std::uint8_t>& block);

    std::filesystem::path path_;
    CaptureFileOptions options_;
    int fd_ = -1;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<std::uint8_t>> queue_;
    // Blocks written, kept for their room: an image-sized block is not allocated (and
    // its pages faulted in) again for every image.
    std::vector<std::vector<std::uint8_t>> spare_;
    std::size_t queued_ = 0;
    bool writing_ = false; // the thread holds a block taken from the queue
    bool closing_ = false;
    bool limitReached_ = false;
    std::uint64_t written_ = 0;
    std::uint64_t records_ = 0;
    std::thread writer_;
};

} // namespace orvane
