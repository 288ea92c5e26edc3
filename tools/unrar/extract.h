// The UnRAR-compatible extractor: command line, name rules and extraction.
//
//   UnRAR e [-y] [-o+] [--] <archive> [<mask>...] [<folder>/]
//
// Extracts the regular files of <archive> whose names match one of the masks (default
// "*") into <folder> (default the current folder), without their paths. Only RAR
// archives are read (RAR 4 and RAR 5, as libarchive reads them); anything else is
// refused, and so is an archive whose block chain is cut short or damaged, or that holds
// entries libarchive would not return one by one (parts of split files, and in RAR 4 two
// entries of one name one after the other), before any file is written. Every file
// header of the archive must then come back from libarchive as an entry of its own: one
// that does not is an error (exit code 2), never a success.
//
// Existing files: with -y (or -o+) an entry replaces a file of the same name, so of
// several entries with one name the last one wins; without it nothing is ever replaced:
// the file that is there first (from before, or from an earlier entry) is kept, and each
// entry not extracted for that reason is reported ("Not overwritten") with exit code 1.
//
// Limits: at most kMaxExtractedBytes are written in all, and never so much that less
// than kMinFreeBytes would stay free where the files go. An entry that would pass
// either limit is not published (what was written of it is removed) and extraction
// stops there with a failure exit code; entries already extracted stay.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::unrar {

// Exit codes, as the RAR command-line tools use them.
enum ExitCode : int {
    kExitOk = 0,
    kExitWarning = 1,     // some entries were not extracted (refused names, files not overwritten)
    kExitFatal = 2,       // not a RAR archive, corrupt, or more data than kMaxExtractedBytes
    kExitCrcError = 3,    // an entry's data does not match its recorded checksum
    kExitWriteError = 5,  // writing would leave less than kMinFreeBytes free
    kExitOpenError = 6,   // the archive cannot be opened
    kExitUserError = 7,   // bad command line
    kExitCreateError = 9, // the folder or a file in it cannot be created or written
    kExitNoFiles = 10,    // no entry matched
};

// Far above a calibration file (a few MiB), far below what fills a disk.
inline constexpr std::uint64_t kMaxExtractedBytes = std::uint64_t(256) << 20;
// Room left for the acquisitions that share the disk.
inline constexpr std::uint64_t kMinFreeBytes = std::uint64_t(32) << 20;

struct CommandLine {
    std::filesystem::path archive;
    std::vector<std::string> masks; // never empty after parsing
    std::filesystem::path folder;   // "." when none was given
    bool overwrite = false;         // -y or -o+
};

struct ExtractLimits {
    std::uint64_t maxTotalBytes = kMaxExtractedBytes;
    std::uint64_t minFreeBytes = kMinFreeBytes;
};

// Parses the arguments after the program name. Returns the command line, or nothing with
// `error` set to the reason.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args, std::string& error);

// Wildcard match as on Windows: '*' any run of characters, '?' one character, letters
// compared without regard to case; a mask ending in ".*" also matches the name without
// any extension, so "*.*" matches every name.
bool MatchesMask(std::string_view name, std::string_view mask);

// True when an entry whose full path in the archive is `path` (and whose file name is
// `name`) is selected by `mask`: a mask holding a folder separator is matched against
// the whole path, any other mask against the file name alone.
bool EntrySelected(std::string_view path, std::string_view name, std::string_view mask);

// The file name an entry is extracted under: the last component of its path ('/' and
// '\\' both separate components). Nothing for names that cannot be a file in the folder:
// empty, "." or "..".
std::optional<std::string> EntryFileName(std::string_view pathInArchive);

// Runs the extraction. Progress goes to `out`, problems to `err`; returns an ExitCode.
int Extract(const CommandLine& cmd, std::ostream& out, std::ostream& err, const ExtractLimits& limits = {});

// Whole program: parse `args` (after the program name) and extract.
int RunUnrar(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace orvane::unrar
