#include "tools/unrar/extract.h"

#include "tools/unrar/rar4_index.h"
#include "platform/crc32.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <ostream>
#include <sys/stat.h>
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

// Formats and filters read. The mtree format is left out on purpose: its entries name
// files on this machine, which an archive from outside must never make us copy.
void EnableReaders(archive* a) {
    archive_read_support_format_7zip(a);
    archive_read_support_format_ar(a);
    archive_read_support_format_cab(a);
    archive_read_support_format_cpio(a);
    archive_read_support_format_iso9660(a);
    archive_read_support_format_lha(a);
    archive_read_support_format_rar(a);
    archive_read_support_format_rar5(a);
    archive_read_support_format_tar(a);
    archive_read_support_format_warc(a);
    archive_read_support_format_xar(a);
    archive_read_support_format_zip(a);
    archive_read_support_filter_bzip2(a);
    archive_read_support_filter_compress(a);
    archive_read_support_filter_gzip(a);
    archive_read_support_filter_lz4(a);
    archive_read_support_filter_lzip(a);
    archive_read_support_filter_lzma(a);
    archive_read_support_filter_xz(a);
    archive_read_support_filter_zstd(a);
}

std::string ArchiveError(archive* a) {
    const char* s = archive_error_string(a);
    return s ? s : "unknown error";
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t w = ::write(fd, data, size);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += w;
        size -= static_cast<std::size_t>(w);
    }
    return true;
}

enum class EntryResult { Ok, ReadError, CrcError, WriteError };

// Writes the current entry's data to `folder`/`name` through a temporary file in the
// same folder, then renames it over any existing file (a symbolic link of that name is
// replaced, never followed).
// When the archive records the data's CRC-32 (`expectedCrc`), a file whose data does not
// match is not published.
EntryResult WriteEntry(archive* a, const std::filesystem::path& folder, const std::string& name, mode_t mode,
                       std::optional<std::uint32_t> expectedCrc, std::ostream& err) {
    std::string tmp = (folder / ".unrar-XXXXXX").string();
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        err << "Cannot create " << Shown((folder / name).string()) << ": " << ErrnoText(errno) << "\n";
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
        if (expectedCrc)
            crc = Crc32(
                {reinterpret_cast<const std::uint8_t*>(buffer.data()), static_cast<std::size_t>(got)}, crc);
        if (!WriteAll(fd, buffer.data(), static_cast<std::size_t>(got))) {
            err << "Write error in " << Shown((folder / name).string()) << ": " << ErrnoText(errno) << "\n";
            return fail(EntryResult::WriteError);
        }
    }
    if (expectedCrc && crc != *expectedCrc) {
        err << "CRC error in " << Shown(name) << ": the archive is damaged\n";
        return fail(EntryResult::CrcError);
    }
    if (::fchmod(fd, mode) != 0) {
        err << "Cannot set the mode of " << Shown((folder / name).string()) << ": " << ErrnoText(errno)
            << "\n";
        return fail(EntryResult::WriteError);
    }
    if (::close(fd) != 0) {
        err << "Write error in " << Shown((folder / name).string()) << ": " << ErrnoText(errno) << "\n";
        ::unlink(tmp.c_str());
        return EntryResult::WriteError;
    }
    const std::string target = (folder / name).string();
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        err << "Cannot create " << Shown(target) << ": " << ErrnoText(errno) << "\n";
        ::unlink(tmp.c_str());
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
    }
    if (i >= args.size() || args[i].empty()) {
        error = std::string("No archive given; ") + usage;
        return std::nullopt;
    }
    CommandLine cmd;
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

int Extract(const CommandLine& cmd, std::ostream& out, std::ostream& err) {
    // The archive: opened here, so that a missing or unreadable file is told apart from
    // one that is not an archive.
    const int fd = ::open(cmd.archive.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err << "Cannot open " << cmd.archive.string() << ": " << ErrnoText(errno) << "\n";
        return kExitOpenError;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        err << "Cannot open " << cmd.archive.string() << ": "
            << (S_ISDIR(st.st_mode) ? "Is a directory" : ErrnoText(errno)) << "\n";
        ::close(fd);
        return kExitOpenError;
    }

    // The folder: created when missing.
    std::error_code ec;
    std::filesystem::create_directories(cmd.folder, ec);
    std::error_code statError;
    if (!std::filesystem::is_directory(cmd.folder, statError)) {
        err << "Cannot create folder " << cmd.folder.string() << ": "
            << (ec ? ec.message() : std::string("not a folder")) << "\n";
        ::close(fd);
        return kExitCreateError;
    }

    ArchivePtr a(archive_read_new());
    if (!a) {
        ::close(fd);
        err << "Out of memory\n";
        return kExitFatal;
    }
    EnableReaders(a.get());
    const std::optional<std::vector<std::uint32_t>> rarCrcs = ReadRar4FileCrcs(fd);
    if (archive_read_open_fd(a.get(), fd, 64 * 1024) != ARCHIVE_OK) {
        err << cmd.archive.string() << " is not an archive that can be read: " << ArchiveError(a.get())
            << "\n";
        ::close(fd);
        return kExitFatal;
    }

    const mode_t mask = ::umask(0);
    ::umask(mask);
    const mode_t mode = 0666 & ~mask;

    int result = kExitOk;
    std::size_t extracted = 0;
    for (std::size_t index = 0;; ++index) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN || entry == nullptr) {
            err << "Corrupt archive " << cmd.archive.string() << ": " << ArchiveError(a.get()) << "\n";
            result = kExitFatal;
            break;
        }
        // Regular files only: directories, links (symbolic and hard), devices are skipped.
        if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) != nullptr) continue;
        const char* utf8 = archive_entry_pathname_utf8(entry);
        const char* raw = utf8 ? utf8 : archive_entry_pathname(entry);
        const std::string path = raw ? raw : "";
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
        out << "Extracting " << Shown(*name) << "\n";
        std::optional<std::uint32_t> expectedCrc;
        if ((archive_format(a.get()) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_RAR && rarCrcs &&
            index < rarCrcs->size())
            expectedCrc = (*rarCrcs)[index];
        const EntryResult w = WriteEntry(a.get(), cmd.folder, *name, mode, expectedCrc, err);
        if (w == EntryResult::ReadError || w == EntryResult::CrcError) {
            result = w == EntryResult::CrcError ? kExitCrcError : kExitFatal;
            break;
        }
        if (w == EntryResult::WriteError) {
            result = kExitCreateError;
            continue;
        }
        ++extracted;
    }
    archive_read_close(a.get());
    ::close(fd);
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
