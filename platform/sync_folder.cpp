/*
 * Flushes a folder through a read-only descriptor, as a best effort: neither a failed open nor a
 * failed fsync is reported to the caller.
 */
#include "platform/sync_folder.h"

#include <fcntl.h>
#include <unistd.h>

namespace orvane {

void SyncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

void SyncFolderOf(const std::filesystem::path& file) {
    SyncFolder(file.has_parent_path() ? file.parent_path() : std::filesystem::path("."));
}

} // namespace orvane
