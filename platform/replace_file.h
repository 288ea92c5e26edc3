#pragma once
// Replacing a file's content all at once: the new bytes go to a temporary file in the
// same folder, which is renamed over the file only when complete, so readers see the
// old file or the new one and never a part.
//
// Temporary files are named ".~orv<pid>-<n>.tmp": short, so that a target name of up to
// the file system's limit still has room, and carrying the writer's process id, so that
// a later start can tell the leftovers of a writer that is gone from the files of one
// that still runs.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <sys/types.h>

namespace orvane {

// A new temporary name beside `target` (in its folder), unique within this process.
std::filesystem::path TemporaryNameBeside(const std::filesystem::path& target);

// The writer's process id when `name` (a file name, no folder) is one of our temporary
// names; none otherwise.
std::optional<pid_t> TemporaryNameWriter(std::string_view name);

struct ReplaceOptions {
    bool sync = false;     // fsync the file and its folder (the settings file)
    bool keepMode = false; // the new file takes the permission bits of the old one
};

// Which step of a replacement failed.
enum class ReplaceFailure {
    None,    // replaced
    Refused, // the target exists and is not a regular file (or a symbolic link)
    Create,  // the temporary file could not be created
    Write,   // writing, syncing or closing it failed
    Rename,  // it could not take the target's name
};

// Replaces `target` by a file holding the `size` bytes at `data`. A target that exists
// and is neither a regular file nor a symbolic link (a folder, a device, a FIFO) is left
// alone. On any failure the temporary file is removed, the target is unchanged and errno
// tells why (EEXIST for a refused target).
ReplaceFailure ReplaceFileWith(const std::filesystem::path& target, const void* data, std::size_t size,
                               const ReplaceOptions& options = {});

} // namespace orvane
