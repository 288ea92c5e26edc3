#pragma once
// Debian's Orthanc as the PACS of a test: started on free local ports (HTTP and DICOM)
// with its configuration, storage and index in a folder of the test, no remote access,
// no authentication, any AE title accepted; its REST API read on 127.0.0.1.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvane::dicom::testing {

struct PacsCounts {
    int patients = -1;
    int studies = -1;
    int series = -1;
    int instances = -1;
};

class Orthanc {
public:
    explicit Orthanc(std::filesystem::path folder); // throws when it does not start
    ~Orthanc();
    Orthanc(const Orthanc&) = delete;
    Orthanc& operator=(const Orthanc&) = delete;

    std::uint16_t DicomPort() const { return dicomPort_; }
    static constexpr const char* kAeTitle = "ORTHANC";

    // GET of a REST path ("/statistics"); none when it gives no 200 answer.
    std::optional<std::string> Get(const std::string& path) const;
    // The counts of /statistics (-1 each when it cannot be read).
    PacsCounts Counts() const;
    // The Instance Number of every instance stored, sorted.
    std::vector<int> InstanceNumbers() const;
    // The Study Instance UID of every study stored.
    std::vector<std::string> StudyUids() const;
    // What it logged.
    std::string Log() const;

private:
    void Stop();
    std::filesystem::path folder_;
    std::uint16_t httpPort_ = 0;
    std::uint16_t dicomPort_ = 0;
    pid_t pid_ = -1;
};

} // namespace orvane::dicom::testing
