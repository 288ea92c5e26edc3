#pragma once
// DICOM unique identifiers: the default root under the UUID arc 2.25 and the UIDs we
// make under a root.
#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::dicom {

inline constexpr std::size_t kMaxUidLength = 64;
// The longest root we make UIDs under: leaves room for ".k." and the 16 digits of the
// time in microseconds (a root made by NewUuidRoot has at most 44 characters).
inline constexpr std::size_t kMaxRootLength = kMaxUidLength - 19;

// "2.25." followed by a fresh random (version 4) UUID read as one 128-bit decimal integer.
std::string NewUuidRoot();

// True for a syntactically valid UID: components of digits separated by single dots,
// no component with a leading zero (except "0" itself), at most 64 characters.
bool IsValidUid(std::string_view uid);

// What a UID names, the first component after the root.
enum class UidKind { Study = 1, Series = 2, Instance = 3 };

// root + "." + kind + "." + the microseconds since 1970 (strictly increasing within the
// process) followed by random digits, as many as fit in 64 characters. `root` must be
// valid and at most kMaxRootLength characters long.
std::string MakeUid(std::string_view root, UidKind kind);

} // namespace orvane::dicom
