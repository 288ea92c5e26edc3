#pragma once
// One association with a PACS that stores files (C-STORE), on DCMTK's SCU classes.
// Every network wait is bounded by the timeouts given, and an AbortSwitch ends the
// association at once from another thread, whatever it is waiting for.
#include "dicom/dicom_settings.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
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
    Broken,     // the association broke down or was aborted (nothing more can be sent on it)
    NotRead,    // the pixel data could not be read (nothing was sent)
};

// Native pixel data of a file, read straight into the memory they are sent from.
struct PixelDataSource {
    std::size_t length = 0; // bytes
    bool words = true;      // OW; else OB
    // Fills `into` with the `length` bytes; false with `error` set when they cannot be read.
    std::function<bool(char* into, std::string& error)> read;
};

// Ends the connection of an association from any thread: its socket is shut down, so
// that a send or a wait on it returns at once. Once pulled, it stays pulled: a
// connection made later is shut down as it is made.
class AbortSwitch {
public:
    void Pull();
    bool Pulled() const;

    // The association's side: the socket of its connection, and its end.
    void Connected(int socket);
    void Closing(int socket);

private:
    mutable std::mutex mutex_;
    bool pulled_ = false;
    int socket_ = -1;
};

class StoreAssociation {
public:
    // `abort` (may be null) ends the association from another thread; it must outlive it.
    explicit StoreAssociation(AbortSwitch* abort = nullptr);
    ~StoreAssociation(); // releases an open association (aborts it when the release fails)
    StoreAssociation(const StoreAssociation&) = delete;
    StoreAssociation& operator=(const StoreAssociation&) = delete;

    // Proposes each SOP class of `sopClasses` with explicit and implicit VR little endian.
    OpenOutcome Open(const StoreTarget& target, const std::vector<std::string>& sopClasses,
                     const StoreTimeouts& timeouts, std::string& text);

    // Sends one file, given as its bytes (`name` for the texts), over the open
    // association (see SentExtent for the part of an entry that is given). With
    // `pixels`, `bytes` end where the pixel data element begins, and its value comes
    // from `pixels` (see PixelDataOfHead).
    SendOutcome Send(std::string_view bytes, const std::string& name, std::string& text,
                     const PixelDataSource* pixels = nullptr);

    void Release();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace orvane::dicom
