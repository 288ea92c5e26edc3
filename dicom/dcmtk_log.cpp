/*
 * Takes DCMTK's messages off its console and hands them to the caller's sink at a limited rate.
 * One appender at the root logger turns each message it gets into a line for a RateLimitedLog,
 * which forwards it or only counts it. The sink is called with that log's mutex held, so it must
 * not log through DCMTK itself.
 */
#include "dicom/dcmtk_log.h"

#include <dcmtk/config/osconfig.h>

#include <dcmtk/oflog/appender.h>
#include <dcmtk/oflog/logger.h>
#include <dcmtk/oflog/oflog.h>
#include <dcmtk/oflog/spi/logevent.h>

#include <memory>

namespace orvane::dicom {
namespace {

namespace l4 = dcmtk::log4cplus;

// Tests run from the highest threshold down, so a level between two names gets the lower one.
std::string LevelText(l4::LogLevel level) {
    if (level >= l4::FATAL_LOG_LEVEL) return "fatal";
    if (level >= l4::ERROR_LOG_LEVEL) return "error";
    if (level >= l4::WARN_LOG_LEVEL) return "warning";
    if (level >= l4::INFO_LOG_LEVEL) return "info";
    return "debug";
}

class RoutedAppender final : public l4::Appender {
public:
    explicit RoutedAppender(std::shared_ptr<RateLimitedLog> log) : log_(std::move(log)) {}
    // log4cplus needs this call in the most derived destructor, because it calls the virtual
    // close().
    ~RoutedAppender() override { destructorImpl(); }
    void close() override {}

protected:
    void append(const l4::spi::InternalLoggingEvent& event) override {
        std::string text = event.getMessage().c_str();
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        (*log_)("DCMTK " + LevelText(event.getLogLevel()) + ": " + text);
    }

private:
    std::shared_ptr<RateLimitedLog> log_;
};

} // namespace

RateLimitedLog::RateLimitedLog(LogLine sink, LogLimit limit, Clock clock)
    : sink_(std::move(sink)), limit_(limit),
      clock_(clock ? std::move(clock) : Clock(&std::chrono::steady_clock::now)) {}

void RateLimitedLog::operator()(const std::string& line) {
    std::lock_guard lock(mutex_);
    const auto now = clock_();
    // No timer runs: a window ends only when a later line arrives. With 20 lines allowed and 50
    // sent, 20 pass, the 21st is replaced by the notice, and the next window starts by reporting
    // 30.
    if (!windowOpen_ || now - windowStart_ >= limit_.window) {
        if (heldBack_ > 0 && sink_)
            sink_("DCMTK: " + std::to_string(heldBack_) + " more message(s) were left out");
        windowOpen_ = true;
        windowStart_ = now;
        passed_ = 0;
        heldBack_ = 0;
    }
    if (passed_ < limit_.lines) {
        ++passed_;
        if (sink_) sink_(line);
        return;
    }
    if (heldBack_++ == 0 && sink_)
        sink_("DCMTK: more messages follow; they are left out for the next " +
              std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit_.window).count()) + " s");
}

void RouteDcmtkLog(LogLine log, LogLimit limit, RateLimitedLog::Clock clock) {
    // The first use of DCMTK's logging sets up its console output; it is made here, then
    // replaced.
    (void)OFLog::getLogger("dcmtk");
    l4::Logger root = l4::Logger::getRoot();
    root.removeAllAppenders();
    root.addAppender(l4::SharedAppenderPtr(
        new RoutedAppender(std::make_shared<RateLimitedLog>(std::move(log), limit, std::move(clock)))));
}

} // namespace orvane::dicom
