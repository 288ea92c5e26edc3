#pragma once
// Names and short texts in the forms DICOM values take.
#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::dicom {

// A name as the command line gives it (free text, UTF-8) in the DICOM person-name form
// (family^given^middle^prefix^suffix, one component group):
//   - a text that already holds "^" is taken as that form (at most five components);
//   - "Family, Given" (one comma) becomes "Family^Given";
//   - any other text is the family-name component as it is, since its parts cannot be told.
// Backslashes, "=" and control characters become blanks, blanks around components
// are dropped, and the result is cut to 64 characters (never inside a UTF-8 sequence).
std::string ToPersonName(std::string_view text);

// A text for a value of a short string type: control characters and backslashes become
// blanks, blanks at both ends are dropped, and it is cut to `maxChars` characters.
std::string ToShortText(std::string_view text, std::size_t maxChars);

} // namespace orvane::dicom
