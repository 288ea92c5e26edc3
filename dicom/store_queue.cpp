/*
 * Keeps a queue of DICOM files as a folder on disk, where file names and file locks hold the state
 * that separate sender processes share. A file enters under a temporary name and is renamed to a
 * time-ordered one once its content is in place, so a listing yields finished entries. A sender
 * claims an entry through a lock on its open descriptor, checks its header, reads it whole or in
 * head and pixel data, and then removes it or moves it to the folder of failures; both end the
 * claim. The byte-level functions walk the elements of an entry to find where its pixel data lie
 * and to refuse files that cannot be walked.
 */
#include "dicom/store_queue.h"

#include "dicom/element_walk.h"

#include "platform/file_io.h"
#include "platform/replace_file.h"
#include "platform/sync_folder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::dicom {
namespace fs = std::filesystem;

namespace {

constexpr const char* kEntryExtension = ".dcm";

// The milliseconds are padded to 13 digits, so sorting names as text sorts them by time. The
// process id and the counter keep apart entries made in the same millisecond: time 1700000000000,
// process 42 and count 3 give "1700000000000-42-3.dcm".
std::string EntryName() {
    static std::atomic<unsigned> counter{0};
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    char name[96];
    std::snprintf(name, sizeof name, "%013lld-%d-%u%s", static_cast<long long>(ms),
                  static_cast<int>(::getpid()), counter.fetch_add(1), kEntryExtension);
    return name;
}

// A copy of `file` as `temp` (created new), flushed to disk.
bool CopyInto(const fs::path& file, const fs::path& temp, std::string& error) {
    const int in = OpenRegularFile(file, O_RDONLY);
    if (in < 0) {
        error = file.string() + ": " + std::strerror(errno);
        return false;
    }
    // O_EXCL makes a name already in use an error. The file is then someone else's, which is why
    // this failure returns without unlinking it.
    const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        error = temp.string() + ": " + std::strerror(errno);
        ::close(in);
        return false;
    }
    std::vector<char> buffer(std::size_t(1) << 16);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        if (!WriteAll(out, buffer.data(), static_cast<std::size_t>(n))) {
            ok = false;
            break;
        }
    }
    // The content reaches the disk before the caller renames the copy, so an entry's name does not
    // outlive a crash that its bytes did not. After a failed read or write the fsync is skipped,
    // which keeps that step's errno for the message below.
    ok = ok && ::fsync(out) == 0;
    if (!ok) error = temp.string() + ": " + std::strerror(errno);
    // The close stands first so that it runs even when `ok` is already false; a close that fails
    // makes the copy fail too.
    ok = (::close(out) == 0) && ok;
    ::close(in);
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

} // namespace

std::optional<fs::path> EnqueueFile(const fs::path& pendingFolder, const fs::path& file, std::string& error) {
    std::error_code ec;
    fs::create_directories(pendingFolder, ec);
    if (ec) {
        error = pendingFolder.string() + ": " + ec.message();
        return std::nullopt;
    }
    const fs::path temp = TemporaryNameBeside(pendingFolder / "entry");
    // A hard link costs no copying, but shares the inode with `file`: removing the original leaves
    // the entry intact, while writing into it in place would change the entry as well. Where
    // linking fails, for example across file systems, the bytes are copied instead.
    if (::link(file.c_str(), temp.c_str()) != 0 && !CopyInto(file, temp, error)) return std::nullopt;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path entry = pendingFolder / EntryName();
        if (RenameNoReplace(temp, entry)) {
            SyncFolder(pendingFolder);
            return entry;
        }
        // Only a name already taken is worth another attempt, since EntryName gives a new one on
        // each call; any other error would repeat.
        if (errno != EEXIST) break;
    }
    // Reached after an error or after 100 taken names. The message is built before the unlink,
    // which may overwrite errno.
    error = pendingFolder.string() + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
    return std::nullopt;
}

// A folder that is missing or cannot be read gives an empty list, and an error midway ends the
// list with what was found so far; neither is reported.
std::vector<fs::path> PendingEntries(const fs::path& pendingFolder) {
    std::vector<fs::path> entries;
    std::error_code ec;
    for (auto it = fs::directory_iterator(pendingFolder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.' || it->path().extension() != kEntryExtension) continue;
        entries.push_back(it->path());
    }
    // A directory is listed in no particular order; the sort puts the oldest entries first,
    // because their names begin with the time.
    std::sort(entries.begin(), entries.end());
    return entries;
}

void RemoveStaleTemporaries(const fs::path& pendingFolder) {
    std::error_code ec;
    for (auto it = fs::directory_iterator(pendingFolder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const auto writer = TemporaryNameWriter(it->path().filename().string());
        // Signal 0 sends nothing and only tests whether the process exists. ESRCH alone means it
        // is gone: EPERM would mean a living process of another user, whose temporary must stay.
        // This process's own temporaries are left alone, as another thread may be writing one.
        if (writer && *writer != ::getpid() && ::kill(*writer, 0) != 0 && errno == ESRCH)
            ::unlink(it->path().c_str());
    }
}

// The folder sits beside the pending one: "/q/pending" gives "/q/failed". The path must have no
// trailing slash, or parent_path strips just the slash and the result is "/q/pending/failed".
fs::path FailedFolder(const fs::path& pendingFolder) {
    return pendingFolder.parent_path() / "failed";
}

std::optional<fs::path> MoveToFailed(const fs::path& entry, std::string& error) {
    const fs::path folder = FailedFolder(entry.parent_path());
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        error = folder.string() + ": " + ec.message();
        return std::nullopt;
    }
    const std::string stem = entry.stem().string();
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The first attempt keeps the entry's name; later ones number it, so "a.dcm" is followed
        // by "a-1.dcm" and so on up to "a-99.dcm".
        const fs::path target =
            folder / (attempt == 0 ? entry.filename().string()
                                   : stem + "-" + std::to_string(attempt) + kEntryExtension);
        // A plain rename(2) moves folders too; it never replaces, since the name is
        // checked free first and only this folder's senders write there.
        struct stat st {};
        // lstat does not follow links, so a symbolic link that points nowhere still counts as a
        // taken name.
        if (::lstat(target.c_str(), &st) == 0) continue;
        if (::rename(entry.c_str(), target.c_str()) == 0) {
            // The rename changes two folders, and the one that gained the name is flushed first,
            // so that the new name is on disk before the loss of the old one is forced there.
            SyncFolder(folder);
            SyncFolder(entry.parent_path());
            return target;
        }
        error = entry.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    error = folder.string() + ": no free name";
    return std::nullopt;
}

// Judges a file from its first bytes `head` and its full length `size`; an empty result means no
// problem was found. Nothing is read beyond `head`, so each offset is checked against it first.
std::string HeaderProblem(std::string_view head, std::uintmax_t size) {
    constexpr std::size_t kPreamble = 128;
    if (head.size() < kPreamble + 4 || head.substr(kPreamble, 4) != "DICM") return "not a DICOM file";
    // The first meta element is the group length (0002,0000) UL, as every file we write
    // has it: tag, "UL", length 4, value.
    constexpr std::size_t kLengthAt = kPreamble + 4;
    // The length 6 is given explicitly because the literal contains zero bytes, at which a plain C
    // string would end.
    if (head.size() < kLengthAt + 12 ||
        head.substr(kLengthAt, 6) != std::string_view("\x02\x00\x00\x00UL", 6))
        return "no meta group length";
    // The step through unsigned char matters where char is signed: 0xC8 would otherwise widen to
    // 0xFFFFFFC8 and spoil the bits above it.
    const auto byte = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(head[i]));
    };
    const std::uint32_t metaLength = byte(kLengthAt + 8) | byte(kLengthAt + 9) << 8 |
                                     byte(kLengthAt + 10) << 16 | byte(kLengthAt + 11) << 24;
    // The group length counts the bytes after its own 12-byte element. With a length of 200 the
    // data set begins at 132 + 12 + 200 = 344. The sum is made in the wide type, so a length near
    // 4 GiB does not wrap in 32 bits.
    const std::uintmax_t dataset = kLengthAt + 12 + std::uintmax_t(metaLength);
    // Eight bytes are the least an element header takes, so in that example the file must have at
    // least 352. This test is against the whole file, the next one against the part at hand.
    if (dataset + 8 > size) return "no data set after the meta group";
    if (dataset + 2 > head.size())
        return "a meta group longer than " + std::to_string(head.size()) + " bytes";
    // A data set begins with a group above the meta group (0002); zeros there are no
    // element at all.
    const std::uint32_t group =
        byte(static_cast<std::size_t>(dataset)) | byte(static_cast<std::size_t>(dataset) + 1) << 8;
    if (group <= 0x0002) return "no data set after the meta group";
    return {};
}

namespace {

constexpr std::string_view kExplicitLittleEndian = "1.2.840.10008.1.2.1";

// Walks the meta group and the data set of `bytes`, the first bytes of an entry of
// `size` bytes, up to the pixel data (see SentExtent); their element is answered for by
// atPixelData(at, header, form, syntax). None with `problem` set when an element before
// them is not sound, or there are none.
template <class AtPixelData>
std::optional<std::size_t> WalkToPixelData(std::string_view bytes, std::uintmax_t size, std::string& problem,
                                           AtPixelData&& atPixelData) {
    problem = HeaderProblem(bytes.substr(0, kHeaderBytes), size);
    if (!problem.empty()) return std::nullopt;
    const auto fail = [&problem](std::string text) -> std::optional<std::size_t> {
        problem = std::move(text);
        return std::nullopt;
    };
    const auto u16 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
    };
    // The first meta element follows the 128-byte preamble and the four bytes "DICM".
    std::size_t at = 132;
    std::uint32_t previous = 0;
    bool first = true;
    std::string_view syntax;
    while (at < bytes.size()) {
        if (at + 8 > bytes.size()) return fail("an element cut short at byte " + std::to_string(at));
        // The group goes into the upper half, so comparing tags as numbers follows their order in
        // the file: the bytes 02 00 10 00 give 0x00020010.
        const std::uint32_t tag = u16(at) << 16 | u16(at + 2);
        VrForm form = VrForm::Explicit;
        // The meta group is in explicit VR whatever the data set uses, so the transfer syntax
        // counts only from the first element beyond it.
        if ((tag >> 16) != 0x0002) {
            if (syntax.empty()) return fail("no transfer syntax in the meta group");
            // The little endian syntaxes are walked (the implicit one without VRs); big
            // endian and deflated data sets are none of ours.
            if (syntax == "1.2.840.10008.1.2.2" || syntax == "1.2.840.10008.1.2.1.99")
                return fail("a data set in transfer syntax " + std::string(syntax));
            if (syntax == "1.2.840.10008.1.2") form = VrForm::Implicit;
        }
        // Tags must rise strictly, so a repeated element is refused too. `first` exempts the first
        // element, which has no predecessor.
        if (!first && tag <= previous) return fail("elements out of order at byte " + std::to_string(at));
        const std::optional<ElementHeader> header = ReadElementHeader(bytes, at, form, problem);
        if (!header) return std::nullopt;
        // Handled before ElementEnd is asked, because `bytes` may be just the head of the entry
        // and the pixel value may lie beyond it.
        if (tag == kPixelDataTag) return atPixelData(at, *header, form, syntax);
        const std::optional<std::size_t> next = ElementEnd(bytes, at, bytes.size(), *header, form, problem);
        if (!next) return std::nullopt;
        if (tag == 0x00020010) {
            // UID values are padded to an even length, so the padding is taken off before the
            // comparisons above. The view points into `bytes`.
            syntax = bytes.substr(at + header->headerBytes, *next - at - header->headerBytes);
            while (!syntax.empty() && (syntax.back() == '\0' || syntax.back() == ' '))
                syntax.remove_suffix(1);
        }
        previous = tag;
        first = false;
        at = *next;
    }
    return fail("no pixel data");
}

} // namespace

// Gives the offset just past the pixel data element; anything that follows it is outside the
// extent. Here `bytes` must be the whole entry, since its size also serves as the file's size.
std::optional<std::size_t> SentExtent(std::string_view bytes, std::string& problem) {
    return WalkToPixelData(bytes, bytes.size(), problem,
                           [&](std::size_t at, const ElementHeader& header, VrForm form, std::string_view) {
                               return ElementEnd(bytes, at, bytes.size(), header, form, problem);
                           });
}

// Locates the pixel value from the head alone, so that the value can be read separately. None
// means that this shortcut does not apply; the reason is dropped, and it need not mean that the
// file is bad.
std::optional<PixelDataPlace> PixelDataOfHead(std::string_view head, std::uintmax_t size) {
    if (head.size() > size || size > kMaxEntryBytes) return std::nullopt;
    std::optional<PixelDataPlace> place;
    std::string problem;
    (void)WalkToPixelData(head, size, problem,
                          [&](std::size_t at, const ElementHeader& header, VrForm form,
                              std::string_view syntax) -> std::optional<std::size_t> {
                              const bool words = header.vr == "OW";
                              // An open length has no stated end, as with encapsulated frames, and
                              // an OW value of odd length does not divide into two-byte words.
                              if (form != VrForm::Explicit || syntax != kExplicitLittleEndian ||
                                  (!words && header.vr != "OB") || header.length == kOpenLength ||
                                  (words && header.length % 2 != 0))
                                  return std::nullopt;
                              const std::size_t value = at + header.headerBytes;
                              // Comparing by subtraction cannot overflow, as `value` is known to
                              // be within `size`. With the element at 1000, a 12-byte header and a
                              // size of 2000, the value begins at 1012 and may have up to 988
                              // bytes.
                              if (value > size || header.length > size - value) return std::nullopt;
                              place = PixelDataPlace{at, value, value + header.length, words};
                              return place->end;
                          });
    return place;
}

// Steps through the meta group only and stops with an empty result at the first element outside
// it, of open length, or reaching past `head`. The data set is not looked at, so a result does not
// vouch for the rest of the file.
std::string MetaSopClass(std::string_view head) {
    if (head.size() < 132 || head.substr(128, 4) != "DICM") return {};
    std::string problem;
    for (std::size_t at = 132; at + 8 <= head.size();) {
        const std::optional<ElementHeader> header = ReadElementHeader(head, at, VrForm::Explicit, problem);
        if (!header || (header->tag >> 16) != 0x0002 || header->length == kOpenLength) return {};
        const std::size_t value = at + header->headerBytes;
        if (value > head.size() || header->length > head.size() - value) return {};
        if (header->tag == 0x00020002) {
            std::string_view uid = head.substr(value, header->length);
            while (!uid.empty() && (uid.back() == '\0' || uid.back() == ' ')) uid.remove_suffix(1);
            return std::string(uid);
        }
        at = value + header->length;
    }
    return {};
}

std::optional<ClaimedEntry> ClaimedEntry::Claim(const fs::path& entry) {
    const int fd = OpenRegularFile(entry, O_RDONLY);
    if (fd < 0) return std::nullopt;
    // The lock belongs to the open file and ends when its descriptor is closed, also when the
    // process dies, so the entry of a crashed sender can be claimed again. LOCK_NB gives up at
    // once on an entry that another sender holds.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    // Another sender may have sent and removed it between our open and our lock.
    struct stat opened {
    }, named{};
    // A lock can be had on a file whose name is already gone. Only if the path still leads to the
    // same device and inode is the locked file the entry itself.
    if (::fstat(fd, &opened) != 0 || ::stat(entry.c_str(), &named) != 0 || opened.st_dev != named.st_dev ||
        opened.st_ino != named.st_ino) {
        ::close(fd);
        return std::nullopt;
    }
    return ClaimedEntry(entry, fd);
}

ClaimedEntry::ClaimedEntry(ClaimedEntry&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_) {
    // One object owns the descriptor; without this the destructor of `other` would close it and
    // drop the lock.
    other.fd_ = -1;
}

ClaimedEntry& ClaimedEntry::operator=(ClaimedEntry&& other) noexcept {
    if (this != &other) {
        // Closing gives up the claim held so far, whose entry stays in its folder.
        if (fd_ >= 0) ::close(fd_);
        path_ = std::move(other.path_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

// Letting a claim go out of scope neither removes nor moves the entry; it becomes free for another
// sender.
ClaimedEntry::~ClaimedEntry() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<fs::path> ClaimedEntry::MoveToFailed(std::string& error) {
    // The qualifier is needed because the member hides the free function of the same name. The
    // move happens under the lock, which is given up afterwards even when the move failed.
    std::optional<fs::path> moved = dicom::MoveToFailed(path_, error);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return moved;
}

std::string ClaimedEntry::Problem() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return "cannot be read";
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    const auto size = static_cast<std::uintmax_t>(st.st_size);
    if (size > kMaxEntryBytes) return "larger than " + std::to_string(kMaxEntryBytes) + " bytes";
    std::string head(kHeaderBytes, '\0');
    // pread leaves the descriptor's file position alone, so the checks and the reads can follow
    // each other in any order.
    const ssize_t n = ::pread(fd_, head.data(), head.size(), 0);
    if (n < 0) return std::string("cannot be read: ") + std::strerror(errno);
    // A file shorter than the buffer must be judged by the bytes it has, not by the zeros the
    // buffer was filled with.
    head.resize(static_cast<std::size_t>(n));
    return HeaderProblem(head, size);
}

std::string ClaimedEntry::SopClass() const {
    std::string head(kHeaderBytes, '\0');
    const ssize_t n = fd_ < 0 ? -1 : ::pread(fd_, head.data(), head.size(), 0);
    if (n < 0) return {};
    head.resize(static_cast<std::size_t>(n));
    return MetaSopClass(head);
}

namespace {

// Whether a read in pieces ends before its next piece: past its deadline or stopped
// (with `error` saying which).
bool ReadingEnds(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& stop,
                 std::string& error) {
    if (std::chrono::steady_clock::now() > deadline) {
        error = "not read in time";
        return true;
    }
    // An empty `stop` is allowed and means that only the deadline counts; calling it would throw.
    if (stop && stop()) {
        error = "reading stopped";
        return true;
    }
    return false;
}

} // namespace

// True means the bytes up to the end of the file are in `bytes`. After false its content is not
// usable: it may already have the full size with zeros where nothing was read.
bool ClaimedEntry::Read(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& stop,
                        std::string& bytes, std::string& error) const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || static_cast<std::uintmax_t>(st.st_size) > kMaxEntryBytes) {
        error = "cannot be read, or larger than " + std::to_string(kMaxEntryBytes) + " bytes";
        return false;
    }
    // Read straight into the result, in pieces (the deadline and the stop are looked at
    // between them); a file that has grown meanwhile is read on, up to the limit.
    bytes.resize(static_cast<std::size_t>(st.st_size));
    constexpr std::size_t kPiece = std::size_t(1) << 20;
    std::size_t done = 0;
    for (;;) {
        if (ReadingEnds(deadline, stop, error)) return false;
        char more[4096];
        // Once the expected size is filled, a small read into `more` tests for the end. A file of
        // 2.5 MiB takes reads of 1, 1 and 0.5 MiB if none falls short, then one that returns 0.
        // What a grown file still yields is appended, which keeps `done` equal to the size.
        const bool atSize = done == bytes.size();
        char* into = atSize ? more : bytes.data() + done;
        const std::size_t want = atSize ? sizeof more : std::min(kPiece, bytes.size() - done);
        const ssize_t n = ::pread(fd_, into, want, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::string("cannot be read: ") + std::strerror(errno);
            return false;
        }
        if (n == 0) {
            // Cuts off the unread tail when the file has shrunk since its size was taken.
            bytes.resize(done);
            return true;
        }
        if (done + static_cast<std::size_t>(n) > kMaxEntryBytes) {
            error = "larger than " + std::to_string(kMaxEntryBytes) + " bytes";
            return false;
        }
        if (atSize) bytes.append(more, static_cast<std::size_t>(n));
        done += static_cast<std::size_t>(n);
    }
}

// Fills exactly `size` bytes of `into`, which the caller must provide, from offset `from`. A size
// of 0 succeeds without looking at the deadline or the stop.
bool ClaimedEntry::ReadAt(std::uintmax_t from, char* into, std::size_t size,
                          std::chrono::steady_clock::time_point deadline, const std::function<bool()>& stop,
                          std::string& error) const {
    constexpr std::size_t kPiece = std::size_t(1) << 20;
    std::size_t done = 0;
    while (done < size) {
        if (ReadingEnds(deadline, stop, error)) return false;
        const ssize_t n =
            ::pread(fd_, into + done, std::min(kPiece, size - done), static_cast<off_t>(from + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::string("cannot be read: ") + std::strerror(errno);
            return false;
        }
        // Unlike in Read, the end of the file is a failure here, because the length was settled
        // beforehand and a shorter value would not match it.
        if (n == 0) {
            error = "cut short while it was read";
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Zero stands for an empty file as well as for a claim already given up or a failed query.
std::uintmax_t ClaimedEntry::Size() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || st.st_size < 0) return 0;
    return static_cast<std::uintmax_t>(st.st_size);
}

bool ClaimedEntry::Remove() {
    // The name goes before the lock does. A sender that opened the file earlier may then get the
    // lock, but fails the comparison in Claim, so the entry is not sent twice. The claim ends even
    // when the unlink fails.
    const bool removed = ::unlink(path_.c_str()) == 0;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return removed;
}

} // namespace orvane::dicom
