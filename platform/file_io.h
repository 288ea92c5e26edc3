#pragma once
// File helpers on file descriptors: whole-buffer writes, opening and reading files that
// must be regular files, and renames that never replace an existing file.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace orvane {

// Writes all `size` bytes to `fd`, retrying after interruptions and short writes.
// False on the first failed write (errno tells why).
bool WriteAll(int fd, const void* data, std::size_t size);

// Why a file was not opened or read by OpenRegularFile or ReadRegularFile.
enum class FileRefusal {
    None,
    CannotOpen, // missing, no permission, ... (the error code tells)
    NotRegular, // a folder, FIFO, device or socket: never read
    TooLarge,   // larger than the limit the caller gave
    CannotRead, // a read failed (the error code tells)
};

// A short text for a refusal ("not a regular file", "larger than 4194304 bytes", or
// the system's text for `error`), for one log line.
std::string RefusalText(FileRefusal refusal, int error, std::size_t maxBytes = 0);

// Opens `file` (symbolic links followed) with the open(2) `flags` only when it is a
// regular file. Special files are refused without being opened where their type can be
// seen beforehand, and the open itself never blocks (O_NONBLOCK, cleared again once the
// file is known to be regular), so a FIFO or a device in place of a file cannot hang the
// caller. O_CLOEXEC and O_NOCTTY are always added. Returns the descriptor, or -1 with
// `refusal` set (and errno for CannotOpen).
int OpenRegularFile(const std::filesystem::path& file, int flags, FileRefusal* refusal = nullptr);

struct RegularFileBytes {
    std::optional<std::string> bytes; // the whole file; none when refused
    FileRefusal refusal = FileRefusal::None;
    int error = 0; // errno for CannotOpen and CannotRead
};

// Reads the whole of `file` when it is a regular file of at most `maxBytes` bytes
// (checked on the open file, and again while reading, so a file that grows is refused
// rather than read without end).
RegularFileBytes ReadRegularFile(const std::filesystem::path& file, std::size_t maxBytes);

// Renames `from` to `to` unless `to` exists, whatever it is (a dangling symbolic link
// included): renameat2 with RENAME_NOREPLACE, or, on file systems that refuse that flag,
// a hard link of `from` as `to` followed by the removal of `from`. False with errno set
// otherwise: EEXIST when `to` is taken, in which case neither name is changed. For files
// and symbolic links (the link fallback cannot move folders).
bool RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// The link + unlink form of RenameNoReplace on its own (what it falls back to).
bool RenameNoReplaceByLink(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace orvane
