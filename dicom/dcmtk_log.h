#pragma once
// DCMTK's own messages (its oflog loggers), routed into our log instead of stderr and
// held to a rate: a file it cannot parse may make it warn millions of times.
#include "dicom/dicom_export.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

namespace orvane::dicom {

struct LogLimit {
    int lines = 20;                          // lines let through per window
    std::chrono::milliseconds window{60000}; // the window begins with its first line
};

// A log that lets at most `limit.lines` lines through per window. The first line held
// back says so; the first line of the next window is preceded by the number held back.
class RateLimitedLog {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    RateLimitedLog(LogLine sink, LogLimit limit, Clock clock = {});
    void operator()(const std::string& line);

private:
    LogLine sink_;
    LogLimit limit_;
    Clock clock_;
    std::mutex mutex_;
    std::chrono::steady_clock::time_point windowStart_{};
    bool windowOpen_ = false;
    int passed_ = 0;
    long long heldBack_ = 0;
};

// Every message of every DCMTK logger goes to `log` as "DCMTK <level>: <text>", held to
// `limit`; DCMTK's console output ends. A later call replaces the route.
void RouteDcmtkLog(LogLine log, LogLimit limit = {}, RateLimitedLog::Clock clock = {});

} // namespace orvane::dicom
