#pragma once
// What the DICOM tests share: a published acquisition made with the real descriptor
// writer, the settings file, DCMTK's own storage receiver (storescp) on a free local
// port, and the file comparisons.
#include "support/temp_dir.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvane::dicom::testing {

struct Published {
    std::filesystem::path nfo;
    std::filesystem::path bitmap;
    std::filesystem::path raw;
    int width = 0;
    int height = 0;
    std::vector<std::uint16_t> samples; // buffer order: row 0 is the bottom row
};

struct AcquisitionSpec {
    std::string patientName = "Dupont, Jean";
    std::string patientId = "1234";
    std::string doctorName = "Dr Martin";
    std::uint32_t serial = 350000; // an inside sensor
    int width = 64;
    int height = 48;
};

// Samples whose count-rule window is 999..2999 (half the samples 1000, half 3000), with
// one marker per row in column 0 (5000 + row, too rare to move the window).
std::vector<std::uint16_t> PatternSamples(int width, int height);

// The bitmap (any bytes: the DICOM step does not read it), the raw file and the
// published descriptor, as the in-process finishing leaves them, in `folder`.
Published PublishAcquisition(const std::filesystem::path& folder, const AcquisitionSpec& spec = {});

// Writes [DICOM] keys into a UTF-16LE settings file (created when missing).
void SetDicomKey(const std::filesystem::path& settings, const std::string& key, const std::string& value);

// Export on, and the PACS "PACS" at 127.0.0.1:port.
void SetExportToPacs(const std::filesystem::path& settings, std::uint16_t port);

// A free TCP port on 127.0.0.1 (nothing listens on it when this returns).
std::uint16_t FreePort();

// True when a connection to 127.0.0.1:port is accepted within `limit`.
bool WaitForListener(std::uint16_t port, std::chrono::milliseconds limit);

// DCMTK's storescp on 127.0.0.1, storing what it receives, bit-preserving, in `folder`.
class Receiver {
public:
    Receiver(std::uint16_t port, std::filesystem::path folder, std::vector<std::string> extra = {});
    ~Receiver(); // Stop()
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    bool Running() const { return pid_ > 0; }
    void Stop();
    // The files received so far.
    std::vector<std::filesystem::path> Files() const;

private:
    pid_t pid_ = -1;
    std::filesystem::path folder_;
};

// Waits until `done` holds or `limit` has passed; true when it holds.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit);

// The data set of a DICOM file: its bytes after the preamble, "DICM" and the meta group.
std::string DatasetBytes(const std::filesystem::path& file);

// Lines written to a sender's or exporter's log, readable from any thread.
class LogLines {
public:
    std::function<void(const std::string&)> Sink();
    std::vector<std::string> Lines() const;
    bool Contains(const std::string& part) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// The full path of a program found on PATH; empty when there is none.
std::filesystem::path FindProgram(const std::string& name);

} // namespace orvane::dicom::testing
