/*
 * Turns the text stored in a settings file into checked values for the DICOM output and works out
 * the paths that go with that file. ReadDicomSettings writes nothing and hands back the UID root
 * as stored, even an unusable one; EnsureUidRoot is the step that checks it and makes one. A send
 * target is given whole or not at all, with the first failed test told in targetProblem. No state
 * is kept here, so two calls can differ when the file changes between them.
 */
#include "dicom/dicom_settings.h"

#include "dicom/dicom_uid.h"
#include "platform/known_folders.h"
#include "platform/profile.h"

namespace orvane::dicom {
namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& file, std::string_view key) {
    return profile::ReadString(file, kSection, key).value_or(std::string());
}

// An AE title: 1 to 16 characters of the default repertoire, no backslash or control
// character (leading and trailing blanks are not significant and were trimmed on reading).
bool IsValidAeTitle(std::string_view ae) {
    if (ae.empty() || ae.size() > 16) return false;
    for (char c : ae) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7F || c == '\\') return false;
    }
    return true;
}

// Stricter than IsValidUid alone: a valid UID of 46 to 64 characters is refused here, because
// MakeUid would have no room left for its suffix.
bool UsableRoot(std::string_view root) {
    return IsValidUid(root) && root.size() <= kMaxRootLength;
}

} // namespace

std::int64_t ParseSettingInt(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Once the value reaches 2^40 further digits are skipped, so a long run of digits cannot
        // overflow and still ends far outside a port's range. "104abc" gives 104.
        if (value < (std::int64_t(1) << 40)) value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

DicomSettings ReadDicomSettings(const fs::path& settingsFile) {
    DicomSettings s;
    if (const auto text = profile::ReadString(settingsFile, kSection, kExportKey))
        s.exportEnabled = ParseSettingInt(*text) != 0;
    s.uidRoot = ReadText(settingsFile, kUidRootKey);

    StoreTarget target;
    target.calledAe = ReadText(settingsFile, kStoreAeKey);
    target.host = ReadText(settingsFile, kStoreHostKey);
    const std::string portText = ReadText(settingsFile, kStorePortKey);
    target.callingAe = ReadText(settingsFile, kCallingAeKey);
    if (target.callingAe.empty()) target.callingAe = std::string(kDefaultCallingAe);
    // Nothing set means sending is not wanted, which is no problem to report. CallingAE does not
    // count, since it has a default.
    if (target.calledAe.empty() && target.host.empty() && portText.empty()) return s;

    const std::int64_t port = ParseSettingInt(portText);
    // Tested before the range, because an empty port parses as 0 and would be reported as a bad
    // number instead of a missing key.
    if (target.calledAe.empty() || target.host.empty() || portText.empty()) {
        s.targetProblem = "StoreAE, StoreHost and StorePort must all be set to send to a PACS";
    } else if (port < 1 || port > 65535) {
        s.targetProblem = "StorePort " + portText + " is not a port number (1 to 65535)";
    } else if (!IsValidAeTitle(target.calledAe)) {
        s.targetProblem = "StoreAE \"" + target.calledAe + "\" is not an AE title (1 to 16 characters)";
    } else if (!IsValidAeTitle(target.callingAe)) {
        s.targetProblem = "CallingAE \"" + target.callingAe + "\" is not an AE title (1 to 16 characters)";
    } else {
        target.port = static_cast<std::uint16_t>(port);
        s.target = std::move(target);
    }
    return s;
}

std::string EnsureUidRoot(const fs::path& settingsFile, std::string* problem) {
    const std::string stored = ReadText(settingsFile, kUidRootKey);
    if (UsableRoot(stored)) return stored;
    const std::string made = NewUuidRoot();
    if (!stored.empty()) {
        // A value someone typed is theirs to correct; this run uses a root of its own.
        if (problem)
            *problem = "UidRoot \"" + stored + "\" is not a UID root of at most " +
                       std::to_string(kMaxRootLength) + " characters; using " + made;
        return made;
    }
    if (!profile::WriteString(settingsFile, kSection, kUidRootKey, made)) {
        if (problem) *problem = "UidRoot could not be stored in " + settingsFile.string();
        return made;
    }
    // Read back because another process may have stored its own root since the first read;
    // returning the stored one keeps both on the same root.
    const std::string now = ReadText(settingsFile, kUidRootKey);
    return UsableRoot(now) ? now : made;
}

std::optional<fs::path> AcquisitionSettingsFile() {
    const auto config = known_folders::ConfigHome();
    if (!config) return std::nullopt;
    return *config / known_folders::kAppFolderName / "Orvane.INI";
}

fs::path PendingFolder(const fs::path& settingsFile) {
    const fs::path folder = settingsFile.has_parent_path() ? settingsFile.parent_path() : fs::path(".");
    const auto config = known_folders::ConfigHome();
    const auto state = known_folders::StateHome();
    // With settings home /c and state home /s, /c/Orvane/Orvane.INI gives /s/Orvane/dicom/pending,
    // while /c/Orvane.INI gives /c/dicom/pending. The comparison is of path text only; links are
    // not resolved.
    if (config && state && folder.has_filename() &&
        folder.parent_path().lexically_normal() == config->lexically_normal())
        return *state / folder.filename() / "dicom" / "pending";
    return folder / "dicom" / "pending";
}

} // namespace orvane::dicom
