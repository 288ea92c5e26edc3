#include "config/folders_migration.h"

#include "platform/known_folders.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

namespace fs = std::filesystem;

bool Exists(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Renames without ever replacing: a `to` that appeared meanwhile (another start moving
// the same layout) fails the rename with EEXIST instead of being overwritten.
bool RenameNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // A file system without the flag: the check just before the rename has to do.
    if (errno != EINVAL) return false;
    struct stat info {};
    if (::lstat(to.c_str(), &info) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool IsFolder(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Copies `from` to `to` (which must not exist) under a temporary name beside `to`,
// renamed into place once complete; then removes `from`.
bool CopyThenRemove(const fs::path& from, const fs::path& to, std::string& error) {
    const fs::path temp =
        to.parent_path() / ("." + to.filename().string() + ".moving-" + std::to_string(::getpid()));
    std::error_code ec;
    fs::remove_all(temp, ec);
    fs::copy(from, temp, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (!ec && !RenameNoReplace(temp, to)) ec = std::error_code(errno, std::generic_category());
    if (ec) {
        error = ec.message();
        std::error_code ignored;
        fs::remove_all(temp, ignored);
        return false;
    }
    fs::remove_all(from, ec);
    if (ec) error = "copied, but the old entry could not be removed: " + ec.message();
    return true;
}

class Mover {
public:
    explicit Mover(MoveMethod method) : method_(method) {}

    void Move(const fs::path& from, const fs::path& to) {
        if (!Exists(from)) return;
        if (!Exists(to)) {
            std::error_code ec;
            fs::create_directories(to.parent_path(), ec);
            std::string error;
            errno = 0;
            if (method_ == MoveMethod::RenameElseCopy && RenameNoReplace(from, to)) {
                lines_.push_back("moved " + from.string() + " to " + to.string());
            } else if (errno == EEXIST && Exists(to)) {
                // Taken in the meantime: as if it had been there before.
                MoveInto(from, to);
            } else if (method_ == MoveMethod::Copy || errno == EXDEV) {
                if (CopyThenRemove(from, to, error))
                    lines_.push_back("copied " + from.string() + " to " + to.string() +
                                     (error.empty() ? "" : " (" + error + ")"));
                else
                    lines_.push_back("could not move " + from.string() + " to " + to.string() + ": " + error +
                                     "; it stays where it is");
            } else {
                lines_.push_back("could not move " + from.string() + " to " + to.string() + ": " +
                                 std::strerror(errno) + "; it stays where it is");
            }
            return;
        }
        MoveInto(from, to);
    }

    std::vector<std::string> Lines() { return std::move(lines_); }

private:
    // `to` exists: two folders are merged entry by entry; anything else stays.
    void MoveInto(const fs::path& from, const fs::path& to) {
        if (IsFolder(from) && IsFolder(to)) {
            std::error_code ec;
            std::vector<fs::path> children;
            for (const auto& entry : fs::directory_iterator(from, ec)) children.push_back(entry.path());
            for (const fs::path& child : children) Move(child, to / child.filename());
            ::rmdir(from.c_str()); // only when it is empty now
            return;
        }
        lines_.push_back("kept " + from.string() + ": " + to.string() + " already exists");
    }

    MoveMethod method_;
    std::vector<std::string> lines_;
};

} // namespace

std::optional<FolderLayout> UserFolderLayout(const std::string& baseName) {
    const auto data = known_folders::LocalAppData();
    const auto config = known_folders::ConfigHome();
    const auto state = known_folders::StateHome();
    const auto cache = known_folders::CacheHome();
    if (!data || !config || !state || !cache || baseName.empty()) return std::nullopt;
    return FolderLayout{*data, *config, *state, *cache, baseName};
}

std::vector<LayoutMove> OldLayoutMoves(const FolderLayout& layout) {
    const fs::path app = layout.state / known_folders::kAppFolderName;
    return {
        {layout.oldData / layout.baseName / "dicom", layout.state / layout.baseName / "dicom"},
        {layout.oldData / layout.baseName, layout.config / layout.baseName},
        {layout.oldData / "Logs MAW", app / known_folders::kAppLogFolder},
        {layout.oldData / "Logs KV", app / known_folders::kSensorLogFolder},
        {layout.oldData / "KAVRO_II.Log", app / known_folders::kProtocolTraceFolder / "KAVRO_II.Log"},
        {layout.oldData / "FFC K2",
         layout.cache / known_folders::kAppFolderName / known_folders::kCalibrationFolder},
    };
}

std::vector<std::string> MoveOldLayout(const FolderLayout& layout, MoveMethod method) {
    Mover mover(method);
    // The same folder on both sides (XDG variables pointed at one place): nothing to move.
    for (const LayoutMove& move : OldLayoutMoves(layout))
        if (move.from.lexically_normal() != move.to.lexically_normal()) mover.Move(move.from, move.to);
    return mover.Lines();
}

} // namespace orvane
