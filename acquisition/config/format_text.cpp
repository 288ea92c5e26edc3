/*
 * Expands printf-style texts by taking each conversion apart and rebuilding it, so that snprintf
 * receives a specification made here and not the caller's format. FormatText scans from left to
 * right, converts the next argument to the type the conversion needs and appends the printed
 * piece. FormatString does the same for a language text, whose escapes GetString has already
 * replaced.
 */
#include "config/format_text.h"

#include "config/language.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace orvane {
namespace {

// Applied after each digit, so the running value cannot overflow however many digits follow:
// "%99999d" goes 9, 99, 999, 1024, 1024.
constexpr int kMaxWidth = 1024;

// strchr also finds the terminating zero of `set`, so a zero byte in the format has to be ruled
// out first.
bool In(const char* set, char c) {
    return c != '\0' && std::strchr(set, c) != nullptr;
}

// The type of `value` must match `spec`, which is why callers cast it and add "ll" themselves. Up
// to 255 characters fit the small buffer; a longer result is printed again into a string with room
// for the terminator.
std::string Printf(const std::string& spec, auto value) {
    char small[256];
    const int n = std::snprintf(small, sizeof small, spec.c_str(), value);
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), spec.c_str(), value);
    big.resize(static_cast<std::size_t>(n));
    return big;
}

std::int64_t AsInteger(const FormatArg& arg) {
    if (const auto* i = std::get_if<std::int64_t>(&arg)) return *i;
    if (const auto* d = std::get_if<double>(&arg)) return static_cast<std::int64_t>(*d);
    return 0;
}

double AsDouble(const FormatArg& arg) {
    if (const auto* i = std::get_if<std::int64_t>(&arg)) return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(&arg)) return *d;
    return 0.0;
}

std::string AsString(const FormatArg& arg) {
    if (const auto* s = std::get_if<std::string>(&arg)) return *s;
    if (const auto* i = std::get_if<std::int64_t>(&arg)) return std::to_string(*i);
    return Printf("%g", std::get<double>(arg));
}

} // namespace

std::string FormatText(std::string_view format, const std::vector<FormatArg>& args) {
    std::string out;
    std::size_t next = 0;
    std::size_t i = 0;
    while (i < format.size()) {
        const char c = format[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        const std::size_t start = i++;
        std::string flags;
        while (i < format.size() && In("-+ #0", format[i])) flags += format[i++];
        int width = 0;
        while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
            width = std::min(kMaxWidth, width * 10 + (format[i++] - '0'));
        }
        // -1 means no precision was written. A point without digits means 0, so "%.f" prints like
        // "%.0f".
        int precision = -1;
        if (i < format.size() && format[i] == '.') {
            ++i;
            precision = 0;
            while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
                precision = std::min(kMaxWidth, precision * 10 + (format[i++] - '0'));
            }
        }
        // Length modifiers, including the Windows I64/I32/I forms, do not matter here.
        while (i < format.size() && In("hlLqjztwI", format[i])) {
            // The three-character forms are tried before a lone "I"; otherwise the "6" of "I64"
            // would be taken for the conversion.
            if (format[i] == 'I' && format.substr(i, 3) == "I64") {
                i += 3;
            } else if (format[i] == 'I' && format.substr(i, 3) == "I32") {
                i += 3;
            } else {
                ++i;
            }
        }
        // The format ended inside a specification, so its text is kept as written: "50 %" stays
        // "50 %".
        if (i >= format.size()) {
            out.append(format.substr(start));
            break;
        }
        const char conversion = format[i++];
        if (conversion == '%') {
            out += '%';
            continue;
        }
        std::string spec = "%" + flags;
        if (width > 0) spec += std::to_string(width);
        if (precision >= 0) { // appended piecewise: GCC 12 warns falsely on "." + std::string&&
            spec += '.';
            spec += std::to_string(precision);
        }
        // "n" and "*" are not in this set. "%*d" therefore comes out unchanged, "%*" from here and
        // "d" as plain text, and takes no argument.
        const bool known = In("diuxXocsSCfFeEgGaA", conversion);
        if (!known) { // not a conversion: shown as written
            out.append(format.substr(start, i - start));
            continue;
        }
        // Scanning goes on after a missing argument, so the plain text behind it still appears.
        if (next >= args.size()) continue;
        const FormatArg& arg = args[next++];
        switch (conversion) {
        case 'd':
        case 'i':
            out += Printf(spec + "lld", static_cast<long long>(AsInteger(arg)));
            break;
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            // Only values that fit 32 bits are narrowed: -1 with "%X" gives FFFFFFFF, while
            // anything below INT32_MIN keeps its 64-bit pattern.
            const std::int64_t v = AsInteger(arg);
            // A negative 32-bit value prints as its 32-bit pattern (the Windows printf rule).
            const unsigned long long u = (v < 0 && v >= INT32_MIN)
                                             ? static_cast<unsigned long long>(static_cast<std::uint32_t>(v))
                                             : static_cast<unsigned long long>(v);
            out += Printf(spec + "ll" + conversion, u);
            break;
        }
        case 'c':
        case 'C':
            out += Printf(spec + "c", static_cast<int>(static_cast<unsigned char>(AsInteger(arg))));
            break;
        case 's':
        case 'S':
            out += Printf(spec + "s", AsString(arg).c_str());
            break;
        default:
            // Just the floating-point conversions get here, as the check against the known set has
            // dropped the rest.
            out += Printf(spec + conversion, AsDouble(arg));
            break;
        }
    }
    return out;
}

std::string FormatString(int id, const std::vector<FormatArg>& args) {
    return FormatText(GetString(id), args);
}

} // namespace orvane
