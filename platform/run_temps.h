#pragma once
// The temporary files of one run of a file transaction: each is created in the folder of
// the file it is to become, under the short temporary name of platform/replace_file.h
// (with the writer's process id), and removed when the run ends unless it has become a
// result in the meantime.
#include "platform/fd.h"

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace orvane {

class RunTemps {
public:
    RunTemps() = default;
    RunTemps(const RunTemps&) = delete;
    RunTemps& operator=(const RunTemps&) = delete;
    ~RunTemps();

    // A new, empty file in `folder`, open for writing, under the short temporary name
    // that carries our process id (a name left by an earlier process with the same id
    // is passed over).
    std::optional<std::filesystem::path> Create(const std::filesystem::path& folder, Fd& fd);

    // A temporary file holding `bytes`, flushed to disk; `mode` when given.
    std::optional<std::filesystem::path> Write(const std::filesystem::path& folder, const void* bytes,
                                               std::size_t size, std::optional<mode_t> mode = std::nullopt);

    // A temporary file filled by `write` (false: it failed, errno tells why), flushed to
    // disk; `mode` when given.
    template <class Write>
    std::optional<std::filesystem::path> WriteWith(const std::filesystem::path& folder, Write&& write,
                                                   std::optional<mode_t> mode = std::nullopt) {
        Fd fd;
        const std::optional<std::filesystem::path> p = Create(folder, fd);
        if (!p) return std::nullopt;
        bool ok = write(fd.get());
        if (ok && mode) ok = ::fchmod(fd.get(), *mode) == 0;
        ok = ok && ::fsync(fd.get()) == 0;
        const int error = errno;
        ok = fd.Close() && ok;
        if (!ok) {
            Discard(*p);
            errno = error;
            return std::nullopt;
        }
        return p;
    }

    // The file has been renamed to a result: nothing to remove any more.
    void Keep(const std::filesystem::path& p);
    // Removes the file now.
    void Discard(const std::filesystem::path& p);

private:
    std::vector<std::filesystem::path> paths_;
};

} // namespace orvane
