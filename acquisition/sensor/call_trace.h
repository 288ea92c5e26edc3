#pragma once
// The protocol trace of the sensor link: one process-wide text buffer that the
// sensor operations append to, written to "KAVRO_II.Log" in the local folder at
// every flush when LogInfo is on, each time preceded by a timing line.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

class CallTrace {
public:
    // Appends plain text, or a printf-formatted text.
    void Append(std::string_view text);
    void AppendF(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Replaces the whole buffer with `text`.
    void Replace(std::string_view text);

    // Writes the buffer (with its timing line) when LogInfo is on, then empties it.
    // A file error is reported and leaves the buffer as it was, for the next flush.
    void Flush();

    // The LogInfo switch (section SENSOR of the settings); off at start.
    void SetLogInfo(bool on);
    bool LogInfo() const;

    // Text not yet flushed.
    std::string Text() const;

    // Path of the trace file: the local folder + "KAVRO_II.Log".
    static std::filesystem::path LogPath();

private:
    mutable std::mutex mutex_;
    std::string buffer_;
    bool logInfo_ = false;
    bool frequencyQueried_ = false;
    std::int64_t frequency_ = 0; // 0 = timing unavailable
    std::optional<std::int64_t> previous_;
};

// The process-wide trace.
CallTrace& GetCallTrace();

// Shorthands on the process-wide trace.
void Trace(std::string_view text);
void TraceF(const char* format, ...) __attribute__((format(printf, 1, 2)));
void FlushTrace();

// printf-style formatting into a string.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace orvane
