#pragma once
// UTF-8 text cut to a number of characters, and written as UTF-16LE.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace orvane {

// Cuts UTF-8 text after `maxChars` characters.
std::string CutUtf8Characters(const std::string& text, std::size_t maxChars);

// The text as UTF-16LE in `out` (at most out.size() / 2 - 1 units, zero-terminated; a
// character that does not fit whole is left out with everything after it).
void ToUtf16Le(const std::string& text, std::span<std::uint8_t> out);

} // namespace orvane
