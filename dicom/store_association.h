#pragma once
// One association with a PACS that stores files (C-STORE), on DCMTK's SCU classes.
// Every network wait is bounded by the timeouts given.
#include "dicom/dicom_settings.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace orvane::dicom {

struct StoreTimeouts {
    int connectSeconds = 5;
    int acseSeconds = 10;  // association negotiation and release
    int dimseSeconds = 30; // each message of a store
};

// How opening an association ended.
enum class OpenOutcome {
    Open,
    Unreachable, // no connection (nothing listens, host unknown, time-out)
    Refused,     // the PACS rejected the association
    NoContext,   // the PACS accepted none of the storage classes proposed
};

// How storing one file ended.
enum class SendOutcome {
    Stored,     // acknowledged with success or a warning status
    Rejected,   // the PACS answered with a failure status
    Unreadable, // the file cannot be read as a DICOM file, or its class was not accepted
    Broken,     // the association broke down (nothing more can be sent on it)
};

class StoreAssociation {
public:
    StoreAssociation();
    ~StoreAssociation(); // releases an open association (aborts it when the release fails)
    StoreAssociation(const StoreAssociation&) = delete;
    StoreAssociation& operator=(const StoreAssociation&) = delete;

    // Proposes each SOP class of `sopClasses` with explicit and implicit VR little endian.
    OpenOutcome Open(const StoreTarget& target, const std::vector<std::string>& sopClasses,
                     const StoreTimeouts& timeouts, std::string& text);

    // Sends one file over the open association.
    SendOutcome Send(const std::filesystem::path& file, std::string& text);

    void Release();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The SOP class a DICOM file names in its meta header; empty when it cannot be read.
std::string SopClassOfFile(const std::filesystem::path& file);

} // namespace orvane::dicom
