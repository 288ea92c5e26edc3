#pragma once
// The sender: a thread of its own that sends the entries of the pending folder to the
// PACS named in the settings file, so that no store ever waits on, or holds up, the
// program that made the files.
//
// It looks at the folder every `poll` and when woken. Each pass reads the [DICOM] keys
// afresh, opens one association for the entries that are due, stores them oldest first
// and removes each entry the PACS has acknowledged. A PACS that cannot be reached or
// refuses the association is tried again after a back-off that doubles from `firstRetry`
// up to `maxRetry`; a file the PACS answers with a failure status waits out the same
// back-off on its own while the others go on. Nothing is ever dropped from the queue:
// what has not been acknowledged stays for the next pass, or the next start. An entry
// that can never be sent (see store_queue.h) is moved into the failed folder with one
// log line instead, so that it holds up neither the others nor the end of the run.
#include "dicom/dicom_export.h"
#include "dicom/store_association.h"
#include "dicom/store_queue.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace orvane::dicom {

struct SenderOptions {
    std::filesystem::path settingsFile;
    LogLine log; // one line per event (sent, failed, waiting); called on the sender's thread
    std::chrono::milliseconds poll{1000};
    std::chrono::milliseconds firstRetry{2000};
    std::chrono::milliseconds maxRetry{300000};
    StoreTimeouts timeouts;
    std::chrono::milliseconds readLimit{10000}; // reading one entry
};

// What one pass did.
struct PassReport {
    int sent = 0;     // entries stored and removed
    int failed = 0;   // entries tried and kept
    int waiting = 0;  // entries left for later (not due, held by another sender, or no PACS set)
    int setAside = 0; // entries that can never be sent, moved into the failed folder
    bool associationFailed = false;
};

class StoreSender {
public:
    explicit StoreSender(SenderOptions options);
    ~StoreSender(); // Stop()
    StoreSender(const StoreSender&) = delete;
    StoreSender& operator=(const StoreSender&) = delete;

    // Starts the thread (once).
    void Start();
    // A new entry may be there: look now.
    void Wake();
    // Has every entry tried once more, now, without waiting for its back-off, and waits
    // until the queue is empty or a try has failed (the rest stays queued), at most
    // `limit`. True when the queue is empty.
    bool Drain(std::chrono::milliseconds limit);
    // Ends the thread; a store under way is finished (bounded by the time-outs) first.
    void Stop();
    // Ends the thread now: a store under way is aborted (its association too) and its
    // entry stays queued.
    void StopNow();

    // One pass on the caller's thread (what the thread runs); `now` ignores every
    // back-off. Not to be called while the thread runs.
    PassReport RunPass(bool now);

private:
    void Loop();
    void Log(const std::string& line);
    bool Stopping();
    // Moves an entry that can never be sent into the failed folder, with one log line.
    void SetAside(const std::filesystem::path& entry, ClaimedEntry* claim, const std::string& why,
                  PassReport& report);

    SenderOptions options_;
    std::filesystem::path pending_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable drained_;
    bool stop_ = false;
    bool woken_ = false;
    std::uint64_t drainRequested_ = 0;
    std::uint64_t drainServed_ = 0;
    std::thread thread_;
    AbortSwitch abort_; // pulled by StopNow

    // Back-off state, touched by the pass only.
    using Clock = std::chrono::steady_clock;
    int associationFailures_ = 0;
    Clock::time_point associationRetryAt_{};
    struct EntryRetry {
        int failures = 0;
        Clock::time_point retryAt{};
    };
    std::map<std::string, EntryRetry> entryRetries_;
    std::string lastTargetProblem_;
};

} // namespace orvane::dicom
