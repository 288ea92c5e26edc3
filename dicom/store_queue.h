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
//
// An entry that can never be sent (not a regular file, larger than kMaxEntryBytes, not
// a DICOM file with a data set, or one that cannot be read) is moved into the folder
// "failed" beside the pending folder, so that it never holds up the others.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::dicom {

// The largest entry that is read: the file of a size-2 image (1300 x 1700 samples) has
// about 4.4 MB, so an entry above 32 MiB is none of ours.
inline constexpr std::uintmax_t kMaxEntryBytes = std::uintmax_t(32) << 20;

// "failed" beside the pending folder.
std::filesystem::path FailedFolder(const std::filesystem::path& pendingFolder);

// Moves `entry` (whatever it is) into the failed folder, under its own name or, when
// that is taken, a free variant of it. Returns where it went, or none with `error` set.
std::optional<std::filesystem::path> MoveToFailed(const std::filesystem::path& entry, std::string& error);

// Why the bytes at the start of an entry of `size` bytes cannot be a DICOM file we
// send: no "DICM" after the 128-byte preamble, no meta group length, or no data set
// element after the meta group. Empty when they can be.
std::string HeaderProblem(std::string_view head, std::uintmax_t size);
// The part of a whole entry that is sent: the elements of its meta group and of its data
// set are walked up to the end of the pixel data (element_walk.h). Each must have a VR of
// the standard (none in implicit VR little endian), a tag above the one before and a length within
// the file, sequences and items within what holds them, and the pixel data must be there
// whole; what follows them (a file padded with zeros) is left out. None with `problem`
// set when it cannot be sent; a data set in big endian or deflated is refused too.
std::optional<std::size_t> SentExtent(std::string_view bytes, std::string& problem);
// The bytes HeaderProblem needs at most.
inline constexpr std::size_t kHeaderBytes = 4096;

// Where the pixel data of an entry lie, when they are native (OW or OB of a given
// length) in explicit VR little endian: the part sent is then the bytes before their
// element, the element and its value, and the value need not be held in memory before
// it is sent.
struct PixelDataPlace {
    std::size_t element = 0; // where the pixel data element begins
    std::size_t value = 0;   // where its value begins
    std::size_t end = 0;     // where it ends: the end of the part sent (as SentExtent gives it)
    bool words = true;       // OW; else OB
    friend bool operator==(const PixelDataPlace&, const PixelDataPlace&) = default;
};
// The place found from the first bytes of an entry of `size` bytes, walked as SentExtent
// walks them; none when they do not tell (the pixel data are not in them, an element
// before them is not sound or reaches past them, the pixel data are encapsulated or in
// another syntax) or the entry is larger than kMaxEntryBytes: the whole entry is then
// read and walked.
std::optional<PixelDataPlace> PixelDataOfHead(std::string_view head, std::uintmax_t size);
// The first bytes that are read of an entry to find its pixel data.
inline constexpr std::size_t kHeadBytes = std::size_t(64) << 10;

// The SOP class the meta group at the start of an entry names (its Media Storage SOP
// Class UID); empty when it names none.
std::string MetaSopClass(std::string_view head);

// Makes an entry holding the bytes of `file` (created with the folder when needed).
// Returns its path, or none with `error` set.
std::optional<std::filesystem::path> EnqueueFile(const std::filesystem::path& pendingFolder,
                                                 const std::filesystem::path& file, std::string& error);

// The entries of the folder, oldest first (none when it does not exist): every name
// with the entry extension that is not hidden, whatever kind of file it is.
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
    // Removes the entry (it has been stored) and releases it. The removal is made durable
    // by a later SyncFolder of the pending folder (once for all the entries of a pass):
    // an entry whose removal a crash undoes is sent again, never lost.
    bool Remove();
    // Moves the entry into the failed folder (MoveToFailed) and releases it.
    std::optional<std::filesystem::path> MoveToFailed(std::string& error);

    // Why the entry cannot be sent, seen from its size and its first bytes (see
    // HeaderProblem, kMaxEntryBytes); empty when it may be sent.
    std::string Problem() const;
    // The SOP class its meta group names (MetaSopClass); empty when it names none.
    std::string SopClass() const;
    // The whole entry into `bytes`, read in pieces until `deadline` or until `stop` says
    // so; false with `error` set when it cannot be read in time, or grows beyond
    // kMaxEntryBytes. The storage of `bytes` is reused: one buffer serves entry after entry.
    bool Read(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& stop,
              std::string& bytes, std::string& error) const;
    // `size` bytes from byte `from` into `into`, read as Read reads; false with `error` set
    // when they cannot all be read in time.
    bool ReadAt(std::uintmax_t from, char* into, std::size_t size,
                std::chrono::steady_clock::time_point deadline, const std::function<bool()>& stop,
                std::string& error) const;
    // The size of the entry now; 0 when it cannot be known.
    std::uintmax_t Size() const;

private:
    ClaimedEntry(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    std::filesystem::path path_;
    int fd_ = -1;
};

} // namespace orvane::dicom
