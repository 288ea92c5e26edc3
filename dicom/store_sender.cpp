/*
 * Runs the passes that carry the pending folder's entries to the PACS, on one background thread
 * that callers steer through flags and two condition variables. Wake, Drain and Stop change the
 * flags under mutex_ and notify; Loop turns them into calls of RunPass, which runs with the mutex
 * free so that callers do not wait on the network. A full pass goes from the folder listing
 * through the settings, the back-off checks and the claims to one association and one send per
 * claimed entry. The back-off state has no lock, so RunPass must run on one thread at a time.
 */
#include "dicom/store_sender.h"

#include "dicom/dicom_settings.h"
#include "dicom/store_queue.h"
#include "platform/sync_folder.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <vector>

namespace orvane::dicom {
namespace fs = std::filesystem;

namespace {

// Doubles once for each failure after the first. With the default options failure 1 gives 2 s,
// failure 2 gives 4 s, failure 8 gives 256 s, and failure 9 reaches 512 s and is cut to 300 s. The
// loop ends once the limit is reached, so a long run of failures cannot overflow the delay.
std::chrono::milliseconds Backoff(const SenderOptions& options, int failures) {
    std::chrono::milliseconds delay = options.firstRetry;
    for (int i = 1; i < failures && delay < options.maxRetry; ++i) delay *= 2;
    return std::min(delay, options.maxRetry);
}

std::string Seconds(std::chrono::milliseconds delay) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(delay.count()) / 1000.0);
    return text;
}

} // namespace

// options_ is declared before pending_, so it is already filled when PendingFolder reads the
// settings path from it; the order of the two members matters.
StoreSender::StoreSender(SenderOptions options)
    : options_(std::move(options)), pending_(PendingFolder(options_.settingsFile)) {}

StoreSender::~StoreSender() {
    Stop();
}

void StoreSender::Start() {
    std::lock_guard lock(mutex_);
    // stop_ is never set back, so a sender that has been stopped cannot be started again.
    if (thread_.joinable() || stop_) return;
    thread_ = std::thread([this] { Loop(); });
}

void StoreSender::Wake() {
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    wake_.notify_all();
}

bool StoreSender::Drain(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    if (!thread_.joinable() || stop_) return PendingEntries(pending_).empty();
    // Each caller takes a number of its own, and Loop publishes the highest number it has served.
    // A request made during the pass for ticket 1 gets ticket 2 and waits for a further pass,
    // since its entry may have come after the folder was listed.
    const std::uint64_t ticket = ++drainRequested_;
    wake_.notify_all();
    drained_.wait_for(lock, limit, [&] { return drainServed_ >= ticket || stop_; });
    lock.unlock();
    return PendingEntries(pending_).empty();
}

void StoreSender::Stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    drained_.notify_all();
    // The join happens with the mutex free, because the thread needs it to finish. The thread-id
    // check keeps a Stop called on the sender's own thread, for instance from the log callback,
    // from joining itself.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void StoreSender::StopNow() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    // stop_ is set before the switch is pulled, so a pass whose transfer is aborted already finds
    // Stopping() true and does not take an interrupted read for a bad file.
    abort_.Pull();
    Stop();
}

bool StoreSender::Stopping() {
    std::lock_guard lock(mutex_);
    return stop_;
}

void StoreSender::SetAside(const fs::path& entry, ClaimedEntry* claim, const std::string& why,
                           PassReport& report) {
    std::string error;
    const std::optional<fs::path> moved = claim ? claim->MoveToFailed(error) : MoveToFailed(entry, error);
    const std::string name = entry.filename().string();
    if (moved) {
        ++report.setAside;
        entryRetries_.erase(name);
        Log(name + " can never be sent (" + why + "): moved to " + moved->string());
        return;
    }
    // When the move fails the entry is still in the pending folder and would be met again at the
    // next poll; the back-off keeps it from being tried and logged every time.
    EntryRetry& retry = entryRetries_[name];
    ++retry.failures;
    const auto delay = Backoff(options_, retry.failures);
    retry.retryAt = Clock::now() + delay;
    ++report.failed;
    Log(name + " can never be sent (" + why + ") and could not be moved aside: " + error + "; next try in " +
        Seconds(delay));
}

void StoreSender::Log(const std::string& line) {
    if (options_.log) options_.log("DICOM: " + line);
}

void StoreSender::Loop() {
    RemoveStaleTemporaries(pending_);
    std::unique_lock lock(mutex_);
    while (!stop_) {
        wake_.wait_for(lock, options_.poll,
                       [&] { return stop_ || woken_ || drainRequested_ > drainServed_; });
        if (stop_) break;
        // The flag is cleared and the ticket taken before the mutex is freed, so a wake or a drain
        // that comes during the pass stays visible and brings another one.
        woken_ = false;
        const std::uint64_t ticket = drainRequested_;
        const bool draining = ticket > drainServed_;
        lock.unlock();
        PassReport report = RunPass(draining);
        // While a drain waits, passes follow each other as long as they get somewhere.
        while (draining && report.sent > 0 && report.failed == 0 && !report.associationFailed &&
               !PendingEntries(pending_).empty()) {
            {
                std::lock_guard check(mutex_);
                if (stop_) break;
            }
            report = RunPass(true);
        }
        lock.lock();
        if (draining) {
            drainServed_ = std::max(drainServed_, ticket);
            drained_.notify_all();
        }
    }
}

PassReport StoreSender::RunPass(bool now) {
    PassReport report;
    const std::vector<fs::path> entries = PendingEntries(pending_);
    // Forget the back-off of entries that are gone.
    std::set<std::string> names;
    for (const fs::path& e : entries) names.insert(e.filename().string());
    std::erase_if(entryRetries_, [&](const auto& item) { return !names.contains(item.first); });
    if (entries.empty()) return report;

    const DicomSettings settings = ReadDicomSettings(options_.settingsFile);
    if (!settings.target) {
        const std::string problem =
            settings.targetProblem.empty() ? std::string("no PACS is set") : settings.targetProblem;
        // Logged only when the reason changes, not at every poll.
        if (problem != lastTargetProblem_)
            Log(std::to_string(entries.size()) + " file(s) wait to be sent: " + problem);
        lastTargetProblem_ = problem;
        report.waiting = static_cast<int>(entries.size());
        return report;
    }
    lastTargetProblem_.clear();

    const Clock::time_point start = Clock::now();
    // Checked before any entry is claimed, so no file is opened or locked while the PACS is in its
    // back-off.
    if (!now && associationFailures_ > 0 && start < associationRetryAt_) {
        report.waiting = static_cast<int>(entries.size());
        return report;
    }

    // The entries due now, held for the whole pass.
    std::vector<ClaimedEntry> claimed;
    std::vector<std::string> sopClasses;
    for (const fs::path& entry : entries) {
        const auto retry = entryRetries_.find(entry.filename().string());
        if (!now && retry != entryRetries_.end() && start < retry->second.retryAt) {
            ++report.waiting;
            continue;
        }
        // A link, a FIFO, a device or a folder is never opened.
        struct stat st {};
        // lstat looks at the name itself; stat would follow a symbolic link and could take it for
        // a regular file.
        if (::lstat(entry.c_str(), &st) != 0) continue; // gone meanwhile
        if (!S_ISREG(st.st_mode)) {
            SetAside(entry, nullptr, "not a regular file", report);
            continue;
        }
        std::optional<ClaimedEntry> claim = ClaimedEntry::Claim(entry);
        if (!claim) {
            ++report.waiting;
            continue;
        }
        if (const std::string problem = claim->Problem(); !problem.empty()) {
            SetAside(entry, &*claim, problem, report);
            continue;
        }
        const std::string sopClass = claim->SopClass();
        if (!sopClass.empty() &&
            std::find(sopClasses.begin(), sopClasses.end(), sopClass) == sopClasses.end())
            sopClasses.push_back(sopClass);
        claimed.push_back(std::move(*claim));
    }
    if (claimed.empty()) return report;
    // A file whose class cannot be read is still offered under ours, so that its failure
    // is reported per file.
    if (sopClasses.empty()) sopClasses.push_back("1.2.840.10008.5.1.4.1.1.1.3");

    const StoreTarget& target = *settings.target;
    StoreAssociation association(&abort_);
    std::string text;
    const OpenOutcome opened = association.Open(target, sopClasses, options_.timeouts, text);
    if (opened != OpenOutcome::Open) {
        ++associationFailures_;
        const auto delay = Backoff(options_, associationFailures_);
        associationRetryAt_ = Clock::now() + delay;
        Log(text + "; " + std::to_string(claimed.size()) + " file(s) stay queued, next try in " +
            Seconds(delay));
        report.failed = static_cast<int>(claimed.size());
        report.associationFailed = true;
        return report;
    }
    associationFailures_ = 0;

    // Native pixel data are read straight into the memory they are sent from; any other
    // entry is read whole (into one buffer for all of them) and sent from there.
    std::string head;
    std::string bytes;
    std::size_t removed = 0;
    for (std::size_t i = 0; i < claimed.size(); ++i) {
        {
            std::lock_guard lock(mutex_);
            if (stop_) {
                report.waiting += static_cast<int>(claimed.size() - i);
                break;
            }
        }
        ClaimedEntry& entry = claimed[i];
        const std::string name = entry.Path().filename().string();
        // One deadline covers every read of this entry, from its first bytes to its pixel data;
        // the time is not renewed between them.
        const Clock::time_point deadline = Clock::now() + options_.readLimit;
        const std::function<bool()> stop = [this] { return Stopping(); };
        std::string error;
        const std::uintmax_t size = entry.Size();
        // A short entry gives a short head. An unknown size gives 0, so no pixel data are found in
        // the head and the entry goes the way of the whole read.
        head.resize(static_cast<std::size_t>(std::min<std::uintmax_t>(size, kHeadBytes)));
        const std::optional<PixelDataPlace> place =
            entry.ReadAt(0, head.data(), head.size(), deadline, stop, error) ? PixelDataOfHead(head, size)
                                                                             : std::nullopt;
        SendOutcome outcome = SendOutcome::NotRead;
        if (place) {
            // Send gets the bytes before the pixel data element and fetches the value through this
            // callback. With element 1500, value 1512 and end 4421512, it is passed bytes 0 to
            // 1499, and the callback reads 4420000 bytes from byte 1512.
            const PixelDataSource pixels{
                place->end - place->value, place->words, [&](char* into, std::string& why) {
                    return entry.ReadAt(place->value, into, place->end - place->value, deadline, stop, why);
                }};
            outcome = association.Send(std::string_view(head).substr(0, place->element), name, text, &pixels);
        } else {
            if (!entry.Read(deadline, stop, bytes, error)) {
                // A stop makes Read fail as well, so it is checked first; otherwise a good file
                // would be moved to the failed folder.
                if (Stopping()) {
                    report.waiting += static_cast<int>(claimed.size() - i);
                    break;
                }
                SetAside(entry.Path(), &entry, error, report);
                continue;
            }
            std::string problem;
            const std::optional<std::size_t> extent = SentExtent(bytes, problem);
            if (!extent) {
                SetAside(entry.Path(), &entry, problem, report);
                continue;
            }
            outcome = association.Send(std::string_view(bytes).substr(0, *extent), name, text);
        }
        if (outcome == SendOutcome::NotRead) {
            if (Stopping()) {
                report.waiting += static_cast<int>(claimed.size() - i);
                break;
            }
            SetAside(entry.Path(), &entry, text, report);
            continue;
        }
        if (outcome == SendOutcome::Unreadable) {
            SetAside(entry.Path(), &entry, text, report);
            continue;
        }
        if (outcome == SendOutcome::Stored) {
            if (entry.Remove()) ++removed;
            entryRetries_.erase(name);
            ++report.sent;
            Log("sent " + name + " to " + target.calledAe + "@" + target.host + ":" +
                std::to_string(target.port) + " (" + text + ")");
            continue;
        }
        if (outcome == SendOutcome::Broken) {
            // The count was reset when the association opened, so a break waits no longer than
            // firstRetry. This entry and those after it stay queued: a break at i = 2 of 5 leaves
            // 3.
            ++associationFailures_;
            const auto delay = Backoff(options_, associationFailures_);
            associationRetryAt_ = Clock::now() + delay;
            Log(name + ": " + text + "; " + std::to_string(claimed.size() - i) +
                " file(s) stay queued, next try in " + Seconds(delay));
            report.failed += static_cast<int>(claimed.size() - i);
            report.associationFailed = true;
            break;
        }
        // What is left concerns this file alone, so only its own back-off grows and the loop goes
        // on to the next entry.
        EntryRetry& retry = entryRetries_[name];
        ++retry.failures;
        const auto delay = Backoff(options_, retry.failures);
        retry.retryAt = Clock::now() + delay;
        ++report.failed;
        Log(name + " not stored: " + text + "; it stays queued, next try in " + Seconds(delay));
    }
    association.Release();
    // The removals of the pass made durable at once.
    if (removed > 0) SyncFolder(pending_);
    // Leaving the function destroys the claims, which unlocks the entries that stay queued.
    return report;
}

} // namespace orvane::dicom
