/*
 * Collects trace text in memory and moves it to the end of a size-limited log file at each flush.
 * The free functions work on one shared CallTrace, whose mutex guards the buffer, the switch and
 * the timing state. Flush first settles whether there is anything to write, then opens and caps
 * the file, builds the timing line and writes it together with the text in front of which it
 * stands. The buffer is emptied only after a complete write or when the text is to be discarded.
 */
#include "sensor/call_trace.h"

#include "platform/clock.h"
#include "sensor/hardware_logs.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {
namespace {

// A file of 1,048,575 bytes is left alone; one of 1,048,576 shrinks to 65,536. After a cut, about
// 960 KiB of new text fits before the next one.
constexpr off_t kCapBytes = 1048576; // a trace file this long restarts with its tail
constexpr off_t kKeepBytes = 65536;

std::string FormatV(const char* format, va_list args) {
    // The measuring call uses up the argument list it is given, so it works on a copy and leaves
    // args for the real formatting call.
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) return {};
    // One byte more than the text, because vsnprintf also writes a terminating zero; the resize
    // below takes it off again.
    std::string out(std::size_t(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(std::size_t(n));
    return out;
}

// Returns a view into the caller's text, valid only as long as that text; text of nothing but
// white space gives an empty view.
std::string_view Trimmed(std::string_view s) {
    constexpr std::string_view ws = " \t\r\n\v\f";
    auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

// Writes at explicit offsets and leaves the file position alone. A short write goes on with the
// rest, and an interrupted one is repeated.
bool WriteAll(int fd, const char* data, std::size_t size, off_t at) {
    while (size > 0) {
        ssize_t n = ::pwrite(fd, data, size, at);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= std::size_t(n);
        at += n;
    }
    return true;
}

// Cuts a file of 1 MiB or more to its last 64 KiB. Returns the new length, or -1.
off_t CapFile(int fd) {
    off_t size = ::lseek(fd, 0, SEEK_END);
    if (size < 0) return -1;
    if (size < kCapBytes) return size;
    // The tail has to be in memory before the file is truncated, since truncation removes the only
    // copy. For a file of 1,050,000 bytes, reading starts at offset 984,464.
    std::vector<char> tail(static_cast<std::size_t>(kKeepBytes));
    std::size_t got = 0;
    while (got < tail.size()) {
        ssize_t n = ::pread(fd, tail.data() + got, tail.size() - got, size - kKeepBytes + off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        got += std::size_t(n);
    }
    if (::ftruncate(fd, 0) != 0) return -1;
    if (!WriteAll(fd, tail.data(), tail.size(), 0)) return -1;
    return kKeepBytes;
}

} // namespace

void CallTrace::Append(std::string_view text) {
    std::lock_guard lock(mutex_);
    buffer_.append(text);
}

void CallTrace::AppendF(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Formatting happens before the lock is taken; Append locks the mutex itself, and it cannot be
    // locked twice by one thread.
    std::string text = FormatV(format, args);
    va_end(args);
    Append(text);
}

void CallTrace::Replace(std::string_view text) {
    std::lock_guard lock(mutex_);
    buffer_.assign(text);
}

void CallTrace::SetLogInfo(bool on) {
    std::lock_guard lock(mutex_);
    logInfo_ = on;
}

bool CallTrace::LogInfo() const {
    std::lock_guard lock(mutex_);
    return logInfo_;
}

std::string CallTrace::Text() const {
    std::lock_guard lock(mutex_);
    return buffer_;
}

std::filesystem::path CallTrace::LogPath() {
    return HardwareLogFolder() / "KAVRO_II.Log";
}

void CallTrace::Flush() {
    std::unique_lock lock(mutex_);
    // The counter frequency is asked for once per trace object; zero or less is stored as 0, which
    // leaves out the timing line from then on.
    if (!frequencyQueried_) {
        frequencyQueried_ = true;
        std::int64_t f = clock::PerformanceFrequency();
        frequency_ = f > 0 ? f : 0;
    }
    // With the switch off the text is dropped, so the buffer cannot grow without end. previous_
    // stays as it is, so the next written dT also spans the flushes skipped here.
    if (!logInfo_ || buffer_.empty()) {
        buffer_.clear();
        return;
    }

    // The log is written in the system's code page, which is UTF-8 here: the buffer
    // already holds UTF-8 text ("KAVRO²", "µ"), so its bytes go out unchanged.
    const std::filesystem::path path = LogPath();
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    off_t end = fd >= 0 ? CapFile(fd) : -1;
    if (end < 0) {
        // errno is saved first because close may overwrite it.
        int err = errno;
        if (fd >= 0) ::close(fd);
        // The lock is released before reporting, so that a report which itself adds to the trace
        // does not deadlock.
        lock.unlock();
        ReportLogFileError(path, err);
        return;
    }

    std::string out;
    if (frequency_ > 0) {
        std::int64_t now = clock::PerformanceCounter();
        // A failed reading leaves previous_ untouched; the next good one measures from the last
        // good one.
        if (now < 0) {
            out = "\r\nTimer error";
        } else if (!previous_) {
            out = "\r\nTimer start";
            previous_ = now;
        } else {
            // Microseconds since the previous flush; split the division so that long
            // runs with a fast counter do not overflow.
            std::int64_t ticks = now - *previous_;
            // With a frequency of 10,000,000 and 12,345,678 ticks: 1 * 1000000 + 2,345,678 *
            // 1000000 / 10,000,000 = 1,234,567 microseconds, printed as "1s234m567µ".
            std::int64_t t = (ticks / frequency_) * 1000000 + (ticks % frequency_) * 1000000 / frequency_;
            char line[96];
            std::snprintf(line, sizeof line, "\r\ndT : %llds%03lldm%03lld\u00b5 ",
                          static_cast<long long>(t / 1000000), static_cast<long long>((t % 1000000) / 1000),
                          static_cast<long long>(t % 1000));
            out = line;
            previous_ = now;
        }
    }
    out.append(Trimmed(buffer_));
    if (!WriteAll(fd, out.data(), out.size(), end)) {
        int err = errno;
        ::close(fd);
        lock.unlock();
        ReportLogFileError(path, err);
        return;
    }
    ::close(fd);
    buffer_.clear();
}

CallTrace& GetCallTrace() {
    // Built on first use, which the language makes thread-safe, so tracing works during static
    // initialisation as well.
    static CallTrace trace;
    return trace;
}

void Trace(std::string_view text) {
    GetCallTrace().Append(text);
}

void TraceF(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    GetCallTrace().Append(text);
}

void FlushTrace() {
    GetCallTrace().Flush();
}

std::string FormatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    return text;
}

} // namespace orvane
