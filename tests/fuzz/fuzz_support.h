#pragma once
// What the fuzz targets share: the check that stops a run on a broken property, a reader
// of input bytes that gives zeros once they are used up, and a private temporary folder
// removed at exit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <unistd.h>

namespace orvane::fuzz {

inline void Check(bool condition) {
    if (!condition) std::abort();
}

class ByteSource {
public:
    ByteSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool Empty() const { return at_ >= size_; }
    std::size_t Left() const { return Empty() ? 0 : size_ - at_; }
    std::uint8_t Byte() { return Empty() ? 0 : data_[at_++]; }
    std::uint16_t Word() { return static_cast<std::uint16_t>(Byte() | Byte() << 8); }
    // Up to `n` bytes (fewer at the end of the input).
    std::span<const std::uint8_t> Take(std::size_t n) {
        const std::size_t k = n < Left() ? n : Left();
        const std::span<const std::uint8_t> part(data_ + at_, k);
        at_ += k;
        return part;
    }
    std::span<const std::uint8_t> Rest() { return Take(Left()); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// A folder of this process in memory (/dev/shm, else the temporary folder), made on first
// use, removed at exit: the targets write and sync files on every run.
inline const std::filesystem::path& PrivateFolder() {
    static const std::filesystem::path folder = [] {
        std::error_code ec;
        const std::filesystem::path base =
            ::access("/dev/shm", W_OK) == 0 && std::filesystem::is_directory("/dev/shm", ec)
                ? std::filesystem::path("/dev/shm")
                : std::filesystem::temp_directory_path();
        std::string pattern = (base / "orvane-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(PrivateFolder(), ec);
        });
        return std::filesystem::path(pattern);
    }();
    return folder;
}

} // namespace orvane::fuzz
