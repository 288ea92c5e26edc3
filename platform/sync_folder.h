#pragma once
// Makes the names in a folder durable: after a rename or a removal, the folder itself is
// flushed to disk (fsync on the folder), so that the change survives a power cut.
#include <filesystem>

namespace orvane {

// Flushes `folder`; a folder that cannot be opened is passed over.
void SyncFolder(const std::filesystem::path& folder);

// Flushes the folder `file` is in (the current folder for a bare name).
void SyncFolderOf(const std::filesystem::path& file);

} // namespace orvane
