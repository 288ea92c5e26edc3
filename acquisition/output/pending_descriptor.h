#pragma once
// A descriptor under its temporary name "<name>.NFOT", as an acquisition's writer holds
// it: it appears whole (written beside it and renamed, never over an existing name) and
// stays locked (flock) until its writer lets go of it, so that the tidying of another
// start (output/leftovers.h) leaves it to its owner. Published, it becomes "<name>.NFO",
// again never over an existing name.
#include <filesystem>
#include <optional>
#include <string>

namespace orvane {

class PendingDescriptor {
public:
    // Writes `text` (the descriptor text, output/descriptor.h) as `nfot`. None when it
    // cannot be written or the name is taken (errno tells why).
    static std::optional<PendingDescriptor> Write(const std::filesystem::path& nfot, const std::string& text);

    PendingDescriptor(PendingDescriptor&& other) noexcept;
    PendingDescriptor& operator=(PendingDescriptor&&) = delete;
    PendingDescriptor(const PendingDescriptor&) = delete;
    PendingDescriptor& operator=(const PendingDescriptor&) = delete;
    ~PendingDescriptor(); // lets go of the lock; the file stays

    const std::filesystem::path& Path() const { return path_; }
    // Renames it to "<name>.NFO" and makes that durable; false when that name is taken
    // or the rename fails.
    bool Publish();
    // Removes it.
    void Remove();
    // Lets go of the lock (for a program that takes the descriptor over).
    void Release();

private:
    PendingDescriptor(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    std::filesystem::path path_;
    int fd_ = -1;
};

} // namespace orvane
