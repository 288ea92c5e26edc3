#include "tools/unrar/extract.h"

#include "platform/crc32.h"
#include "platform/file_io.h"
#include "tools/unrar/rar_layout.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <ostream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace orvane::unrar {
namespace {

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Plain glob with '*' and '?', case-insensitive for ASCII letters; linear backtracking.
bool GlobMatch(std::string_view name, std::string_view mask) {
    std::size_t n = 0, m = 0;
    std::size_t starMask = std::string_view::npos, starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == '*') {
            starMask = m++;
            starName = n;
        } else if (m < mask.size() && (mask[m] == '?' || LowerAscii(mask[m]) == LowerAscii(name[n]))) {
            ++m;
            ++n;
        } else if (starMask != std::string_view::npos) {
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    return m == mask.size();
}

std::string Normalized(std::string_view path) {
    std::string s(path);
    for (char& c : s)
        if (c == '\\') c = '/';
    while (s.starts_with("./")) s.erase(0, 2);
    while (s.starts_with('/')) s.erase(0, 1);
    return s;
}

std::string ErrnoText(int e) {
    return std::strerror(e);
}

// A name as it is shown in messages: control characters become '?', so that a name
// from an archive cannot drive the terminal.
std::string Shown(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

struct ArchiveCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

// Only the RAR formats (no compression filters): the calibration archive is a RAR
// archive, and every other format (a compressed tar of zeros, an mtree naming files on
// this machine) is refused.
void EnableReaders(archive* a) {
    archive_read_support_format_rar(a);
    archive_read_support_format_rar5(a);
}

bool IsRarFormat(int format) {
    format &= ARCHIVE_FORMAT_BASE_MASK;
    return format == ARCHIVE_FORMAT_RAR || format == ARCHIVE_FORMAT_RAR_V5;
}

std::string ArchiveError(archive* a) {
    const char* s = archive_error_string(a);
    return s ? s : "unknown error";
}

enum class EntryResult { Ok, NotOverwritten, ReadError, CrcError, WriteError, TooLarge, NoSpace };

// What the extraction may still write: the rest of the total allowance, and the free
// space to be left where the files go.
struct Budget {
    std::uint64_t limit = 0; // the total allowance
    std::uint64_t left = 0;
    std::uint64_t minFree = 0;
};

// True when `size` more bytes on the file system of `fd` leave at least `minFree` free.
bool Fits(int fd, std::uint64_t size, std::uint64_t minFree) {
    struct statvfs vfs {};
    if (::fstatvfs(fd, &vfs) != 0) return true; // unknown: the write itself tells
    const std::uint64_t free = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    return free >= minFree && free - minFree >= size;
}

// Writes the current entry's data to `folder`/`name` through a temporary file in the
// same folder, then gives it the name: over an existing file when `overwrite` (a
// symbolic link of that name is replaced, never followed), else only when the name is
// free. When the archive records the data's CRC-32 (`expectedCrc`), a file whose data
// does not match is not published. Whatever stops the entry removes what was written.
EntryResult WriteEntry(archive* a, const std::filesystem::path& folder, const std::string& name, mode_t mode,
                       std::optional<std::uint32_t> expectedCrc, bool overwrite, Budget& budget,
                       std::ostream& err) {
    const std::string target = (folder / name).string();
    struct stat existing {};
    if (!overwrite && ::lstat(target.c_str(), &existing) == 0) return EntryResult::NotOverwritten;
    std::string tmp = (folder / ".unrar-XXXXXX").string();
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        err << "Cannot create " << Shown(target) << ": " << ErrnoText(errno) << "\n";
        return EntryResult::WriteError;
    }
    auto fail = [&](EntryResult r) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return r;
    };
    std::vector<char> buffer(64 * 1024);
    std::uint32_t crc = 0;
    for (;;) {
        const la_ssize_t got = archive_read_data(a, buffer.data(), buffer.size());
        if (got == 0) break;
        if (got < 0) {
            err << "Cannot read " << Shown(name) << " from the archive: " << ArchiveError(a) << "\n";
            return fail(EntryResult::ReadError);
        }
        const auto size = static_cast<std::uint64_t>(got);
        if (size > budget.left) {
            err << "Stopped at " << Shown(name) << ": the archive holds more than " << budget.limit
                << " bytes of data\n";
            return fail(EntryResult::TooLarge);
        }
        if (!Fits(fd, size, budget.minFree)) {
            err << "Stopped at " << Shown(name) << ": not enough free space in " << Shown(folder.string())
                << "\n";
            return fail(EntryResult::NoSpace);
        }
        if (expectedCrc) crc = Crc32({reinterpret_cast<const std::uint8_t*>(buffer.data()), size}, crc);
        if (!WriteAll(fd, buffer.data(), size)) {
            const int error = errno;
            err << "Write error in " << Shown(target) << ": " << ErrnoText(error) << "\n";
            return fail(error == ENOSPC ? EntryResult::NoSpace : EntryResult::WriteError);
        }
        budget.left -= size;
    }
    if (expectedCrc && crc != *expectedCrc) {
        err << "CRC error in " << Shown(name) << ": the archive is damaged\n";
        return fail(EntryResult::CrcError);
    }
    if (::fchmod(fd, mode) != 0) {
        err << "Cannot set the mode of " << Shown(target) << ": " << ErrnoText(errno) << "\n";
        return fail(EntryResult::WriteError);
    }
    if (::close(fd) != 0) {
        err << "Write error in " << Shown(target) << ": " << ErrnoText(errno) << "\n";
        ::unlink(tmp.c_str());
        return EntryResult::WriteError;
    }
    const bool named = overwrite ? ::rename(tmp.c_str(), target.c_str()) == 0 : RenameNoReplace(tmp, target);
    if (!named) {
        const int error = errno;
        ::unlink(tmp.c_str());
        if (!overwrite && error == EEXIST) return EntryResult::NotOverwritten;
        err << "Cannot create " << Shown(target) << ": " << ErrnoText(error) << "\n";
        return EntryResult::WriteError;
    }
    return EntryResult::Ok;
}

} // namespace

std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args, std::string& error) {
    const char* usage = "usage: UnRAR e [-y] [-o+] <archive> [<mask>...] [<folder>/]";
    if (args.empty()) {
        error = std::string("No command given; ") + usage;
        return std::nullopt;
    }
    if (args[0] != "e" && args[0] != "E") {
        error = "Unknown command \"" + args[0] + "\"; " + usage;
        return std::nullopt;
    }
    std::size_t i = 1;
    bool overwrite = false;
    for (; i < args.size() && args[i].starts_with('-'); ++i) {
        const std::string& s = args[i];
        if (s == "--") {
            ++i;
            break;
        }
        if (s != "-y" && s != "-Y" && s != "-o+" && s != "-O+") {
            error = "Unknown switch \"" + s + "\"; " + usage;
            return std::nullopt;
        }
        overwrite = true;
    }
    if (i >= args.size() || args[i].empty()) {
        error = std::string("No archive given; ") + usage;
        return std::nullopt;
    }
    CommandLine cmd;
    cmd.overwrite = overwrite;
    cmd.archive = args[i++];
    std::size_t end = args.size();
    if (end > i && args[end - 1].ends_with('/')) {
        cmd.folder = args[end - 1];
        --end;
    } else {
        cmd.folder = ".";
    }
    for (; i < end; ++i) {
        if (args[i].empty()) {
            error = "Empty file mask";
            return std::nullopt;
        }
        cmd.masks.push_back(args[i]);
    }
    if (cmd.masks.empty()) cmd.masks.push_back("*");
    return cmd;
}

bool MatchesMask(std::string_view name, std::string_view mask) {
    if (GlobMatch(name, mask)) return true;
    // "name.*" also matches "name" (no extension), as on Windows.
    if (mask.ends_with(".*") && name.find('.') == std::string_view::npos)
        return GlobMatch(name, mask.substr(0, mask.size() - 2));
    return false;
}

bool EntrySelected(std::string_view path, std::string_view name, std::string_view mask) {
    if (mask.find_first_of("/\\") != std::string_view::npos)
        return MatchesMask(Normalized(path), Normalized(mask));
    return MatchesMask(name, mask);
}

std::optional<std::string> EntryFileName(std::string_view pathInArchive) {
    const std::size_t cut = pathInArchive.find_last_of("/\\");
    const std::string_view name =
        cut == std::string_view::npos ? pathInArchive : pathInArchive.substr(cut + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return std::string(name);
}

int Extract(const CommandLine& cmd, std::ostream& out, std::ostream& err, const ExtractLimits& limits) {
    // The archive: opened here, so that a missing or unreadable file is told apart from
    // one that is not an archive. Only a regular file is opened (a FIFO or a device in
    // its place is refused, never waited on).
    FileRefusal refusal = FileRefusal::None;
    const int fd = OpenRegularFile(cmd.archive, O_RDONLY, &refusal);
    if (fd < 0) {
        const int error = errno;
        err << "Cannot open " << Shown(cmd.archive.string()) << ": " << RefusalText(refusal, error) << "\n";
        return kExitOpenError;
    }
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};

    // The whole block chain is checked before anything is written.
    const RarLayout layout = ReadRarLayout(fd);
    if (layout.format == RarFormat::None) {
        err << Shown(cmd.archive.string()) << " is not an archive that can be read: not a RAR archive\n";
        return kExitFatal;
    }
    if (!layout.damage.empty()) {
        err << "Corrupt archive " << Shown(cmd.archive.string()) << ": " << layout.damage << "\n";
        return kExitFatal;
    }

    // The folder: created when missing.
    std::error_code ec;
    std::filesystem::create_directories(cmd.folder, ec);
    std::error_code statError;
    if (!std::filesystem::is_directory(cmd.folder, statError)) {
        err << "Cannot create folder " << Shown(cmd.folder.string()) << ": "
            << (ec ? ec.message() : std::string("not a folder")) << "\n";
        return kExitCreateError;
    }

    ArchivePtr a(archive_read_new());
    if (!a) {
        err << "Out of memory\n";
        return kExitFatal;
    }
    EnableReaders(a.get());
    if (archive_read_open_fd(a.get(), fd, 64 * 1024) != ARCHIVE_OK) {
        err << Shown(cmd.archive.string()) << " is not an archive that can be read: " << ArchiveError(a.get())
            << "\n";
        return kExitFatal;
    }

    const mode_t mask = ::umask(0);
    ::umask(mask);
    const mode_t mode = 0666 & ~mask;

    Budget budget{limits.maxTotalBytes, limits.maxTotalBytes, limits.minFreeBytes};
    int result = kExitOk;
    std::size_t extracted = 0;
    // Every file header of the walk must come back as an entry of its own, in order (the
    // checksums are matched by position): an entry the library joined to another, or
    // dropped, is an error, never a silent success.
    std::size_t index = 0;
    for (;; ++index) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF) {
            if (index != layout.fileCrcs.size()) {
                err << "Corrupt archive " << Shown(cmd.archive.string()) << ": " << index << " of its "
                    << layout.fileCrcs.size() << " entries could be read\n";
                result = kExitFatal;
            }
            break;
        }
        if (r < ARCHIVE_WARN || entry == nullptr || !IsRarFormat(archive_format(a.get()))) {
            err << "Corrupt archive " << Shown(cmd.archive.string()) << ": " << ArchiveError(a.get()) << "\n";
            result = kExitFatal;
            break;
        }
        const char* utf8 = archive_entry_pathname_utf8(entry);
        const char* raw = utf8 ? utf8 : archive_entry_pathname(entry);
        if (raw == nullptr || index >= layout.fileCrcs.size()) {
            err << "Corrupt archive " << Shown(cmd.archive.string()) << ": entry " << index + 1
                << " cannot be read apart from the one before it\n";
            result = kExitFatal;
            break;
        }
        // Regular files only: directories, links (symbolic and hard), devices are skipped.
        if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) != nullptr) continue;
        const std::string path = raw;
        const std::optional<std::string> name = EntryFileName(path);
        bool selected = false;
        for (const std::string& m : cmd.masks)
            selected = selected || EntrySelected(path, name.value_or(""), m);
        if (!selected) continue;
        if (!name) {
            err << "Refused entry name \"" << Shown(path) << "\"\n";
            if (result == kExitOk) result = kExitWarning;
            continue;
        }
        // An entry that says it holds more than is left is not even started.
        if (archive_entry_size_is_set(entry) &&
            static_cast<std::uint64_t>(std::max<la_int64_t>(archive_entry_size(entry), 0)) > budget.left) {
            err << "Stopped at " << Shown(*name) << ": the archive holds more than " << budget.limit
                << " bytes of data\n";
            result = kExitFatal;
            break;
        }
        out << "Extracting " << Shown(*name) << "\n";
        const std::optional<std::uint32_t> expectedCrc = layout.fileCrcs[index];
        const EntryResult w =
            WriteEntry(a.get(), cmd.folder, *name, mode, expectedCrc, cmd.overwrite, budget, err);
        if (w == EntryResult::NotOverwritten) {
            err << "Not overwritten: " << Shown((cmd.folder / *name).string()) << " exists\n";
            if (result == kExitOk) result = kExitWarning;
            continue;
        }
        if (w == EntryResult::ReadError || w == EntryResult::CrcError || w == EntryResult::TooLarge ||
            w == EntryResult::NoSpace) {
            result = w == EntryResult::CrcError  ? kExitCrcError
                     : w == EntryResult::NoSpace ? kExitWriteError
                                                 : kExitFatal;
            break;
        }
        if (w == EntryResult::WriteError) {
            result = kExitCreateError;
            continue;
        }
        ++extracted;
    }
    archive_read_close(a.get());
    if (result == kExitOk && extracted == 0) {
        err << "No files to extract\n";
        return kExitNoFiles;
    }
    if (result == kExitOk) out << "All OK\n";
    return result;
}

int RunUnrar(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::string error;
    const std::optional<CommandLine> cmd = ParseCommandLine(args, error);
    if (!cmd) {
        err << error << "\n";
        return kExitUserError;
    }
    return Extract(*cmd, out, err);
}

} // namespace orvane::unrar
