#pragma once
// printf-style formatting of texts that come from outside the program (the language file).
//
// The format cannot reach memory it was not given: every conversion takes the next
// argument from the list, whatever its type, and is printed from that argument's own
// value; missing arguments print nothing, "%n" and "*" widths are not honoured, and
// width and precision are capped. So a language text with the wrong conversions shows
// wrong text but never crashes the program.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvane {

using FormatArg = std::variant<std::int64_t, double, std::string>;

std::string FormatText(std::string_view format, const std::vector<FormatArg>& args);

// GetString(id) formatted with `args`.
std::string FormatString(int id, const std::vector<FormatArg>& args);

} // namespace orvane
