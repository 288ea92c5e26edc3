#pragma once
// The user interface language as a Windows language identifier.
#include <cstdint>
#include <string_view>

namespace orvane::locale {

// Language identifier of a POSIX locale name such as "fr_BE.UTF-8" or "de_DE@euro":
// a known language and territory gives its own identifier (fr_BE -> 0x080C), a known
// language with another or no territory its primary identifier (fr_CI -> 0x040C);
// "C", "POSIX", empty and unknown names give 0x0409 (English, United States).
std::uint16_t LanguageIdFromName(std::string_view localeName);

// The first non-empty of LC_ALL, LC_MESSAGES and LANG, mapped as above.
std::uint16_t UserLanguageId();

} // namespace orvane::locale
