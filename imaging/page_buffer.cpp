/*
 * Hands out anonymous mappings of whole pages and recycles them through one process-wide store
 * guarded by a mutex. The constructor asks the store first and calls mmap only when nothing there
 * fits. Release offers the mapping back and unmaps it when the store refuses, so a mapping belongs
 * either to one PageBuffer or to the store. Reused memory still holds its former bytes.
 */
#include "imaging/page_buffer.h"

#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace orvane {

namespace {

// Released mappings kept for reuse: at most this many, and this many bytes in all.
constexpr std::size_t kKeptBuffers = 6;
constexpr std::size_t kKeptBytes = std::size_t(32) << 20;

struct Mapping {
    void* at;
    std::size_t bytes;
};

class KeptMappings {
public:
    void* Take(std::size_t bytes) {
        std::lock_guard lock(mutex_);
        for (auto it = kept_.begin(); it != kept_.end(); ++it) {
            // Only an equal page-rounded size matches: the new owner later unmaps by its own
            // mapped_, which would free just part of a larger block.
            if (it->bytes == bytes) {
                void* at = it->at;
                total_ -= bytes;
                kept_.erase(it);
                return at;
            }
        }
        return nullptr;
    }
    // True when the mapping is kept (else the caller unmaps it).
    bool Keep(void* at, std::size_t bytes) {
        std::lock_guard lock(mutex_);
        // A full store refuses the newcomer and evicts nothing; a mapping above 32 MiB is never
        // kept.
        if (kept_.size() >= kKeptBuffers || total_ + bytes > kKeptBytes) return false;
        kept_.push_back({at, bytes});
        total_ += bytes;
        return true;
    }

private:
    std::mutex mutex_;
    std::vector<Mapping> kept_;
    std::size_t total_ = 0;
};

KeptMappings& Kept() {
    static KeptMappings* kept = new KeptMappings; // never destroyed: buffers may outlive statics
    return *kept;
}

std::size_t WholePages(std::size_t bytes) {
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // With 4096-byte pages, 5000 gives 9095 / 4096 * 4096 = 8192, while 4096 and 0 stay unchanged.
    return (bytes + page - 1) / page * page;
}

} // namespace

PageBuffer::PageBuffer(std::size_t bytes) : size_(bytes), mapped_(WholePages(bytes)) {
    if (bytes == 0) return;
    data_ = Kept().Take(mapped_);
    if (data_ != nullptr) return;
    void* memory =
        ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    data_ = memory;
}

void PageBuffer::Release() noexcept {
    if (data_ != nullptr && !Kept().Keep(data_, mapped_)) ::munmap(data_, mapped_);
    data_ = nullptr;
    // With the fields cleared, a second Release does nothing.
    size_ = mapped_ = 0;
}

PageBuffer::~PageBuffer() {
    Release();
}

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
    if (this != &other) {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
    }
    return *this;
}

} // namespace orvane
