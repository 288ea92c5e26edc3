#include "config/folders.h"

#include "config/format_text.h"
#include "config/language.h"
#include "config/parameters.h"
#include "config/settings_keys.h"
#include "config/settings_store.h"
#include "platform/clock.h"
#include "platform/known_folders.h"
#include "platform/log_rotation.h"
#include "platform/notify.h"
#include "platform/profile.h"
#include "platform/version.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;

// Creates the last level of `folder` (its parent must exist); true when it is there.
bool EnsureFolder(const fs::path& folder) {
    if (folder.empty()) return false;
    if (::mkdir(folder.c_str(), 0777) == 0) return true;
    std::error_code ec;
    return fs::is_directory(folder, ec);
}

// A user folder the system provides on Windows; here it is created with its parents.
void EnsureKnownFolder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
}

std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Creates "test.fil" in the folder, replacing an existing one (a link is replaced, not
// followed), and closes it at once. The file stays.
bool WriteTest(const std::string& folder) {
    const fs::path file = fs::path(folder) / "test.fil";
    ::unlink(file.c_str());
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

void Show(int id, const std::vector<FormatArg>& args, NotifyIcon icon) {
    GetNotifier().Show(ProgramBaseName(), FormatString(id, args), icon);
}

void EndProcess(const ExitHandler& endProcess, int code) {
    if (endProcess) {
        endProcess(code);
        return;
    }
    std::exit(code);
}

} // namespace

std::string ProgramBaseName() {
    return known_folders::ProgramPath().stem().string();
}

std::string GetDataFolder() {
    const auto config = known_folders::ConfigHome();
    if (!config) return {};
    EnsureKnownFolder(*config);
    const fs::path folder = *config / ProgramBaseName();
    EnsureFolder(folder);
    return WithSlash(folder.string());
}

std::string GetDefaultImagesFolder() {
    const auto documents = known_folders::CommonDocuments();
    if (!documents) {
        const std::string folder = fs::path(GetIniPath()).parent_path().string();
        return folder.empty() ? "./" : WithSlash(folder);
    }
    EnsureKnownFolder(*documents);
    const fs::path folder = *documents / ProgramBaseName();
    EnsureFolder(folder);
    return folder.string();
}

std::string GetImagesFolder() {
    CMAParameters& record = Parameters();
    if (record.ImagesFolder.empty()) {
        std::string folder = settings::ImagesPath();
        // An empty value would make the folder "/": it counts as absent.
        if (folder.empty()) folder = GetDefaultImagesFolder();
        record.ImagesFolder = WithSlash(std::move(folder));
    }
    return record.ImagesFolder;
}

std::string GetWorkingImagesFolder(const ExitHandler& endProcess) {
    CMAParameters& record = Parameters();
    std::string candidate;
    const std::string request = record.ImageFolderRequest;
    std::error_code ec;
    if (request.empty()) {
        candidate = GetImagesFolder();
        if (!fs::exists(candidate, ec)) EnsureFolder(candidate);
    } else if (fs::exists(request, ec) || EnsureFolder(request)) {
        candidate = request;
    } else {
        if (!record.FolderWarningShown) {
            Show(810, {request, GetDefaultImagesFolder()}, NotifyIcon::Warning);
            record.FolderWarningShown = true;
        }
        candidate = GetDefaultImagesFolder();
    }
    if (WriteTest(candidate)) return candidate;

    const std::string fallback = GetDefaultImagesFolder();
    if (EqualNoCase(candidate, fallback)) {
        Show(811, {candidate}, NotifyIcon::Error);
        EndProcess(endProcess, 1);
        return {};
    }
    if (!record.WriteTestWarningShown) {
        Show(812, {candidate, fallback}, NotifyIcon::Warning);
        record.WriteTestWarningShown = true;
    }
    candidate = fallback;
    if (WriteTest(candidate)) return candidate;
    Show(811, {candidate}, NotifyIcon::Error);
    EndProcess(endProcess, 1);
    return {};
}

std::string GetLogFolder() {
    CMAParameters& record = Parameters();
    if (record.LogFolder.empty()) {
        fs::path folder;
        if (const auto state = known_folders::AppStateFolder()) {
            folder = *state / known_folders::kAppLogFolder;
            EnsureKnownFolder(folder);
        } else {
            const std::string working = GetWorkingImagesFolder();
            if (working.empty()) return {};
            folder = fs::path(working) / known_folders::kAppLogFolder;
            EnsureFolder(folder);
        }
        record.LogFolder = folder.string();
    }
    return record.LogFolder;
}

void WriteAppLog(std::string_view message) {
    const std::string folder = GetLogFolder();
    if (folder.empty()) return;
    const fs::path file = fs::path(folder) / "LogDK2.Log";
    const std::string entry = clock::LocalTimeText("%Y%m%d-%H%M%S") + ";" + std::string(message) + "\n";
    (void)RotateLogWhenFull(file);
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    // One write per entry: appends of several processes do not mix within an entry.
    const ssize_t n = ::write(fd, entry.data(), entry.size());
    (void)n;
    ::close(fd);
}

std::string GetVersionSuffix() {
    const auto v = version::GetFileVersion();
    return " [" + std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch) +
           "]";
}

void LogNotifierMessages() {
    SetNotifyHook([](const std::string& title, const std::string& text) {
        // Finding the log folder may itself show a folder message: log that one only once.
        thread_local bool busy = false;
        if (busy) return;
        busy = true;
        WriteAppLog(title + ": " + text);
        busy = false;
    });
    // A settings or language file that is there but is not read (not a regular file, or
    // far too large) leaves one line in the application log.
    profile::SetProblemLog([](const std::string& line) { WriteAppLog(line); });
}

} // namespace orvane
