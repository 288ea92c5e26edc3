#pragma once
// The queue of DICOM files waiting to be sent to the PACS: a folder ("pending") whose
// entries are complete DICOM files, each a hard link of the published file where the
// file system allows it, else a copy, so that what is sent is what was written even
// when the published file is moved or removed meanwhile. Entries are named
// "<milliseconds since 1970>-<process id>-<n>.dcm" (the names sort oldest first) and
// appear under that name only when complete. An entry goes when the PACS has
// acknowledged it; a sender holds an advisory lock on the entry while it sends it, so
// two senders never send the same entry at once, and a sender that dies (even by
// SIGKILL) leaves the entry in place, unlocked.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvane::dicom {

// Makes an entry holding the bytes of `file` (created with the folder when needed).
// Returns its path, or none with `error` set.
std::optional<std::filesystem::path> EnqueueFile(const std::filesystem::path& pendingFolder,
                                                 const std::filesystem::path& file, std::string& error);

// The entries of the folder, oldest first (none when it does not exist).
std::vector<std::filesystem::path> PendingEntries(const std::filesystem::path& pendingFolder);

// Removes the temporary files of writers that are gone.
void RemoveStaleTemporaries(const std::filesystem::path& pendingFolder);

// An entry held by this sender: open and locked for the life of the object.
class ClaimedEntry {
public:
    // None when the entry is gone or another sender holds it.
    static std::optional<ClaimedEntry> Claim(const std::filesystem::path& entry);

    ClaimedEntry(ClaimedEntry&& other) noexcept;
    ClaimedEntry& operator=(ClaimedEntry&& other) noexcept;
    ClaimedEntry(const ClaimedEntry&) = delete;
    ClaimedEntry& operator=(const ClaimedEntry&) = delete;
    ~ClaimedEntry();

    const std::filesystem::path& Path() const { return path_; }
    // Removes the entry (it has been stored) and releases it.
    bool Remove();

private:
    ClaimedEntry(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    std::filesystem::path path_;
    int fd_ = -1;
};

} // namespace orvane::dicom
