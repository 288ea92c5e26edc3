#include "output/leftovers.h"

#include "config/folders.h"
#include "config/settings_keys.h"
#include "config/settings_store.h"
#include "dicom/dicom_export.h"
#include "output/descriptor.h"
#include "output/reconstruction_handoff.h"
#include "platform/file_io.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/replace_file.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <set>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {
namespace fs = std::filesystem;

namespace {

std::mutex& Guard() {
    static std::mutex mutex;
    return mutex;
}

std::set<fs::path>& HandedOver() {
    static std::set<fs::path> descriptors;
    return descriptors;
}

std::set<fs::path>& Reported() {
    static std::set<fs::path> files;
    return files;
}

bool HandedOverHere(const fs::path& descriptor) {
    std::lock_guard lock(Guard());
    return HandedOver().count(descriptor) != 0;
}

// Logs `text` about `file` once per process.
void ReportOnce(const fs::path& file, const std::string& text) {
    {
        std::lock_guard lock(Guard());
        if (!Reported().insert(file).second) return;
    }
    WriteAppLog(text);
}

bool HasSuffix(const std::string& name, const char* suffix) {
    const std::string s(suffix);
    if (name.size() < s.size()) return false;
    return std::equal(s.rbegin(), s.rend(), name.rbegin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

// Whether the process still runs: one that has ended but is not reaped yet (a zombie,
// whose parent died with it) writes nothing any more.
bool ProcessRuns(pid_t pid) {
    if (::kill(pid, 0) != 0 && errno != EPERM) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return true;
    const char state = line[close + 2];
    return state != 'Z' && state != 'X';
}

// True when a running OrvaneRbld holds the descriptor's lock.
bool LockedByOwner(const fs::path& descriptor) {
    const int fd = ::open(descriptor.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

void RemoveStaleTemporaries(const fs::path& folder, LeftoverOutcome& outcome) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto writer = TemporaryNameWriter(it->path().filename().string());
        if (!writer || ProcessRuns(*writer)) continue;
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        if (::unlink(it->path().c_str()) == 0) outcome.removedTemporaries.push_back(it->path());
    }
}

// Removes `file` when it is a regular file (a link or anything else in its place stays).
void RemoveFile(const fs::path& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(file.c_str());
}

bool IsRegularFile(const fs::path& file, off_t* size = nullptr) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (size) *size = st.st_size;
    return true;
}

// An in-process descriptor names the results after its own name: "<name>.bmp" and
// "<name>.RAW".
bool IsInProcessDescriptor(const fs::path& descriptor, const std::string& file8, const std::string& file16) {
    return !file8.empty() && file8 == WithExtension(descriptor, ".bmp").string() &&
           file16 == WithExtension(descriptor, ".RAW").string();
}

// The in-process finishing was stopped before publication: its descriptor is
// published when the bitmap and the raw file it names are both there (each is written
// whole or not at all), else it goes with what there is of them.
void FinishInProcessDescriptor(const fs::path& descriptor, const std::string& file8,
                               const std::string& file16, LeftoverOutcome& outcome) {
    std::string published = descriptor.string();
    published.pop_back();
    if (IsRegularFile(file8) && IsRegularFile(file16)) {
        if (RenameNoReplace(descriptor, published)) {
            outcome.published.push_back(published);
            WriteAppLog("The acquisition " + published + " of an earlier run was complete; it is published.");
            // Its DICOM copy, as for an acquisition of this run, but without this visit's
            // teeth or study: it is a study of its own, as an earlier run's hand-off is.
            (void)dicom::ExportDicomForDescriptor(published, GetIniPath(), settings::ConvertWith2p10000(),
                                                  [](const std::string& line) { WriteAppLog(line); });
            return;
        }
        outcome.unfinished.push_back(descriptor);
        ReportOnce(descriptor, "The descriptor " + descriptor.string() +
                                   " of an earlier run could not be published; it is kept as it is.");
        return;
    }
    RemoveFile(file8);
    RemoveFile(file16);
    ::unlink(descriptor.c_str());
    outcome.removedIncomplete.push_back(descriptor);
    WriteAppLog("The acquisition " + published +
                " of an earlier run was stopped before its files were written; " +
                "what there was of it is removed.");
}

// A hand-off descriptor whose working file was never filled (the run was stopped
// between the two): the acquisition never reached a file. When the working file is the
// descriptor's own ("<name>.TMP" beside it), both go.
bool RemoveUnfilledHandoff(const fs::path& descriptor, const std::string& working, LeftoverOutcome& outcome) {
    const fs::path own = WithExtension(descriptor, ".TMP");
    if (working != own.string()) return false;
    struct stat st {};
    const bool missing = ::lstat(own.c_str(), &st) != 0 && errno == ENOENT;
    const bool empty = !missing && S_ISREG(st.st_mode) && st.st_size == 0;
    if (!missing && !empty) return false;
    if (empty) ::unlink(own.c_str());
    ::unlink(descriptor.c_str());
    outcome.removedIncomplete.push_back(descriptor);
    WriteAppLog("The descriptor " + descriptor.string() +
                " of an earlier run names a working file that holds nothing; both are removed.");
    return true;
}

void FinishDescriptor(const fs::path& descriptor, const ResultStage& stage, LeftoverOutcome& outcome) {
    if (HandedOverHere(descriptor) || LockedByOwner(descriptor)) return;
    const std::string file8 = profile::ReadString(descriptor, "ACQUISITION", "File8").value_or("");
    const std::string working = profile::ReadString(descriptor, "ACQUISITION", "File16").value_or("");
    if (IsInProcessDescriptor(descriptor, file8, working))
        return FinishInProcessDescriptor(descriptor, file8, working, outcome);
    std::error_code ec;
    // Without its working file the run was stopped after publication, while it removed
    // what it no longer needed: OrvaneRbld sees its published descriptor and tidies up.
    const bool published = fs::exists(fs::path(descriptor).replace_extension(".NFO"), ec);
    off_t size = 0;
    const bool holdsExposure = !working.empty() && IsRegularFile(working, &size) && size > 0;
    if (!published && !holdsExposure) {
        if (RemoveUnfilledHandoff(descriptor, working, outcome)) return;
        outcome.unfinished.push_back(descriptor);
        ReportOnce(descriptor, "The descriptor " + descriptor.string() +
                                   " of an earlier run names no working file of its own that holds an "
                                   "acquisition; it is kept as it is.");
        return;
    }
    const fs::path program = stage.programFolder / kRebuildProgramName;
    const ReconstructionCall call = MakeReconstructionCall(program, descriptor, stage);
    if (::access(program.c_str(), X_OK) != 0 ||
        !process::StartAndWaitStarted(program, ReconstructionArguments(call), kRebuildStartWaitMs).started) {
        outcome.unfinished.push_back(descriptor);
        ReportOnce(descriptor, "The descriptor " + descriptor.string() +
                                   " of an earlier run could not be handed to " +
                                   std::string(kRebuildProgramName) + "; it is kept as it is.");
        return;
    }
    RememberHandedOver(descriptor);
    outcome.handedOver.push_back(descriptor);
    WriteAppLog("The descriptor " + descriptor.string() + " of an earlier run was handed to " +
                std::string(kRebuildProgramName) + ".");
}

} // namespace

void RememberHandedOver(const fs::path& descriptor) {
    std::lock_guard lock(Guard());
    HandedOver().insert(descriptor);
}

LeftoverOutcome FinishLeftovers(const ResultStage& stage) {
    LeftoverOutcome outcome;
    const fs::path& folder = stage.imageFolder;
    if (folder.empty()) return outcome;

    std::vector<fs::path> descriptors;
    std::vector<fs::path> workingFiles;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (HasSuffix(name, ".NFOT")) descriptors.push_back(it->path());
        if (HasSuffix(name, ".TMP") && name.size() > 3 && name.compare(0, 3, "LAS") == 0)
            workingFiles.push_back(it->path());
    }
    std::sort(descriptors.begin(), descriptors.end());

    RemoveStaleTemporaries(folder, outcome);
    const fs::path settings = GetIniPath();
    if (settings.has_parent_path() && settings.parent_path() != folder)
        RemoveStaleTemporaries(settings.parent_path(), outcome);

    std::set<std::string> named;
    for (const fs::path& descriptor : descriptors) {
        const std::string working = profile::ReadString(descriptor, "ACQUISITION", "File16").value_or("");
        if (!working.empty()) named.insert(fs::path(working).filename().string());
        FinishDescriptor(descriptor, stage, outcome);
    }
    for (const fs::path& working : workingFiles) {
        if (named.count(working.filename().string()) != 0) continue;
        if (fs::exists(fs::path(working).replace_extension(".NFOT"), ec)) continue;
        std::error_code sizeError;
        if (fs::file_size(working, sizeError) == 0 || sizeError) continue; // a name taken, nothing in it
        outcome.keptWorkingFiles.push_back(working);
        ReportOnce(working, "The working file " + working.string() +
                                " holds an acquisition without a descriptor; it is kept.");
    }
    return outcome;
}

} // namespace orvane
