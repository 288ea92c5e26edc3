// The UnRAR-compatible extractor: command line, name rules and extraction.
//
//   UnRAR e [-y] [-o+] [--] <archive> [<mask>...] [<folder>/]
//
// Extracts the regular files of <archive> whose names match one of the masks (default
// "*") into <folder> (default the current folder), without their paths, overwriting
// files of the same name. The archive may be in any format libarchive reads: RAR 4 and 5,
// zip, 7z, tar (plain or compressed), cpio, ar, ISO 9660, cab, lha, xar, warc.
#pragma once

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
    kExitWarning = 1,     // some entries were not extracted (refused names)
    kExitFatal = 2,       // the archive is not an archive, or is corrupt
    kExitCrcError = 3,    // an entry's data does not match its recorded checksum
    kExitOpenError = 6,   // the archive cannot be opened
    kExitUserError = 7,   // bad command line
    kExitCreateError = 9, // the folder or a file in it cannot be created or written
    kExitNoFiles = 10,    // no entry matched
};

struct CommandLine {
    std::filesystem::path archive;
    std::vector<std::string> masks; // never empty after parsing
    std::filesystem::path folder;   // "." when none was given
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
int Extract(const CommandLine& cmd, std::ostream& out, std::ostream& err);

// Whole program: parse `args` (after the program name) and extract.
int RunUnrar(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace orvane::unrar
