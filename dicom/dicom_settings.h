#pragma once
// The [DICOM] section of the acquisition program's settings file, read afresh at every
// call, and the place the DICOM output keeps its queue.
//
//   Export     1 = each published acquisition also gets "<base>.dcm" (default 0)
//   UidRoot    the root of every UID we make; a default under 2.25 (from a random UUID)
//              is made and stored the first time one is needed
//   StoreAE, StoreHost, StorePort   the PACS the files are sent to; all three set = send
//   CallingAE  our own AE title (default "ORVANE")
//
// Both programs read it: the acquisition program with its own settings path, the
// reconstruction program (which has no settings file of its own) with
// AcquisitionSettingsFile().
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::dicom {

inline constexpr std::string_view kSection = "DICOM";
inline constexpr std::string_view kExportKey = "Export";
inline constexpr std::string_view kUidRootKey = "UidRoot";
inline constexpr std::string_view kStoreAeKey = "StoreAE";
inline constexpr std::string_view kStoreHostKey = "StoreHost";
inline constexpr std::string_view kStorePortKey = "StorePort";
inline constexpr std::string_view kCallingAeKey = "CallingAE";
inline constexpr std::string_view kDefaultCallingAe = "ORVANE";

// Where a C-STORE goes.
struct StoreTarget {
    std::string calledAe;
    std::string host;
    std::uint16_t port = 0;
    std::string callingAe;
    friend bool operator==(const StoreTarget&, const StoreTarget&) = default;
};

struct DicomSettings {
    bool exportEnabled = false;
    std::string uidRoot;               // as stored; empty when not yet made
    std::optional<StoreTarget> target; // none unless StoreAE, StoreHost and a valid StorePort are set
    std::string targetProblem;         // why a partly set target is not used (for the log)
};

// The [DICOM] keys of `settingsFile` (a missing file reads as the defaults).
DicomSettings ReadDicomSettings(const std::filesystem::path& settingsFile);

// The stored UidRoot when it is a valid root with room for our suffixes; otherwise a new
// root "2.25.<UUID as a decimal integer>" is made, stored (an invalid stored value is
// left as it is and not used) and returned. When two processes make one at the same
// moment, both go on with the value that ends up stored.
std::string EnsureUidRoot(const std::filesystem::path& settingsFile, std::string* problem = nullptr);

// The acquisition program's settings file as every program of the set finds it:
// $XDG_CONFIG_HOME (else ~/.config) + "Orvane/Orvane.INI" (none when neither can be told).
std::optional<std::filesystem::path> AcquisitionSettingsFile();

// The queue of files waiting to be sent, which belongs to one settings file: for a
// settings file in the user's settings home (<$XDG_CONFIG_HOME>/<name>/<file>) it is
// <$XDG_STATE_HOME>/<name>/dicom/pending; for a settings file anywhere else,
// "dicom/pending" beside it.
std::filesystem::path PendingFolder(const std::filesystem::path& settingsFile);

// An integer the way the settings file is read: an optional sign and the leading
// decimal digits, 0 when there are none.
std::int64_t ParseSettingInt(std::string_view text);

} // namespace orvane::dicom
