#pragma once
// Memory for a large working buffer (a picture's rows, a ring of filter rows, a file's
// bytes), taken from the system in one step: all its pages are made present by one call
// instead of one page fault each on first use, which costs more than the work done in
// the buffer afterwards. A released buffer is kept for the next one of the same size (a
// few of them), so that a program finishing picture after picture takes its memory
// from the system once. The bytes are not cleared: users write before they read.
#include <cstddef>

namespace orvane {

class PageBuffer {
public:
    PageBuffer() = default;
    // Throws std::bad_alloc when the memory cannot be had.
    explicit PageBuffer(std::size_t bytes);
    ~PageBuffer();
    PageBuffer(PageBuffer&& other) noexcept;
    PageBuffer& operator=(PageBuffer&& other) noexcept;
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;

    void* Data() const { return data_; }
    std::size_t Size() const { return size_; }

private:
    void Release() noexcept;

    void* data_ = nullptr;
    std::size_t size_ = 0;   // as asked for
    std::size_t mapped_ = 0; // whole pages
};

} // namespace orvane
