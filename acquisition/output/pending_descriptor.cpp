/*
 * Puts a descriptor on disk in one step and holds its lock through an open file. Write fills,
 * syncs and locks a temporary file before renaming it; the lock belongs to the open file, so it
 * survives the rename. Publish and Remove work by path and still function after Release.
 */
#include "output/pending_descriptor.h"

#include "output/descriptor.h"
#include "platform/file_io.h"
#include "platform/replace_file.h"
#include "platform/sync_folder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace orvane {
namespace fs = std::filesystem;

namespace {} // namespace

std::optional<PendingDescriptor> PendingDescriptor::Write(const fs::path& nfot, const std::string& text) {
    const std::string bytes = EncodeDescriptor(text);
    const fs::path temporary = TemporaryNameBeside(nfot);
    const int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return std::nullopt;
    // Locked before it has its name: nobody sees it unowned.
    bool ok = WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0 && ::flock(fd, LOCK_EX) == 0 &&
              RenameNoReplace(temporary, nfot);
    if (!ok) {
        // Cleaning up may change errno, from which the caller learns the reason.
        const int error = errno;
        ::unlink(temporary.c_str());
        ::close(fd);
        errno = error;
        return std::nullopt;
    }
    SyncFolderOf(nfot);
    return PendingDescriptor(nfot, fd);
}

PendingDescriptor::PendingDescriptor(PendingDescriptor&& other) noexcept
    : path_(std::move(other.path_)), fd_(other.fd_) {
    // Otherwise the moved-from object's destructor would close the file and drop the lock.
    other.fd_ = -1;
}

PendingDescriptor::~PendingDescriptor() {
    Release();
}

void PendingDescriptor::Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool PendingDescriptor::Publish() {
    std::string target = path_.string();
    target.pop_back();
    if (!RenameNoReplace(path_, target)) return false;
    SyncFolderOf(target);
    // A later Remove then acts on the published file.
    path_ = target;
    return true;
}

void PendingDescriptor::Remove() {
    ::unlink(path_.c_str());
    SyncFolderOf(path_);
}

} // namespace orvane
