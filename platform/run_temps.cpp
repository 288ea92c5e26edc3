/*
 * Creates temporary files exclusively and keeps a list of those still to be removed; the
 * destructor unlinks whatever is left in it. A path leaves the list through Keep once it has been
 * renamed, or through Discard, which unlinks it first.
 */
#include "platform/run_temps.h"

#include "platform/file_io.h"
#include "platform/replace_file.h"

#include <fcntl.h>
#include <unistd.h>

namespace orvane {

RunTemps::~RunTemps() {
    for (const std::filesystem::path& p : paths_) ::unlink(p.c_str());
}

std::optional<std::filesystem::path> RunTemps::Create(const std::filesystem::path& folder, Fd& fd) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path p = TemporaryNameBeside(folder / "result");
        const int f = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (f >= 0) {
            fd = Fd(f);
            paths_.push_back(p);
            return p;
        }
        // Only a taken name is worth another try; another failure, such as a missing folder, would
        // meet the next name too.
        if (errno != EEXIST) return std::nullopt;
    }
    errno = EEXIST;
    return std::nullopt;
}

std::optional<std::filesystem::path> RunTemps::Write(const std::filesystem::path& folder, const void* bytes,
                                                     std::size_t size, std::optional<mode_t> mode) {
    return WriteWith(
        folder, [&](int fd) { return WriteAll(fd, bytes, size); }, mode);
}

void RunTemps::Keep(const std::filesystem::path& p) {
    std::erase(paths_, p);
}

void RunTemps::Discard(const std::filesystem::path& p) {
    ::unlink(p.c_str());
    // Forgetting the path keeps the destructor from unlinking a later file of the same name.
    Keep(p);
}

} // namespace orvane
