/*
 * Cuts UTF-8 at a character boundary and converts it to UTF-16LE in a buffer of fixed size. Both
 * functions work byte by byte and share no state.
 */
#include "platform/utf_text.h"

#include <algorithm>

namespace orvane {

std::string CutUtf8Characters(const std::string& text, std::size_t maxChars) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Continuation bytes (10xxxxxx) are not counted, so the cut falls just before a
        // character's first byte. "aéb" cut after 2 is returned at i = 3, with both bytes of é
        // kept.
        if ((c & 0xC0) != 0x80) {
            if (chars == maxChars) return text.substr(0, i);
            ++chars;
        }
    }
    return text;
}

void ToUtf16Le(const std::string& text, std::span<std::uint8_t> out) {
    // Clearing everything first supplies the terminator and leaves no old bytes behind a short
    // text.
    std::fill(out.begin(), out.end(), 0);
    const std::size_t maxUnits = out.size() / 2 - 1;
    std::size_t units = 0;
    auto put = [&](std::uint16_t u) {
        if (units >= maxUnits) return false;
        out[units * 2] = static_cast<std::uint8_t>(u & 0xFF);
        out[units * 2 + 1] = static_cast<std::uint8_t>(u >> 8);
        ++units;
        return true;
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::uint32_t cp = 0;
        std::size_t len = 1;
        if (c < 0x80)
            cp = c;
        else if ((c & 0xE0) == 0xC0)
            cp = c & 0x1F, len = 2;
        else if ((c & 0xF0) == 0xE0)
            cp = c & 0x0F, len = 3;
        else if ((c & 0xF8) == 0xF0)
            cp = c & 0x07, len = 4;
        else
            cp = '?';
        // A sequence cut off by the end of the text is dropped, not read past the end.
        if (i + len > text.size()) break;
        for (std::size_t k = 1; k < len; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += len;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            // Room for both halves is checked first, so a surrogate pair is never split. U+1F600
            // leaves 0xF600 and becomes D83D DE00.
            if (units + 2 > maxUnits) break;
            put(static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
            put(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
        } else if (!put(static_cast<std::uint16_t>(cp))) {
            break;
        }
    }
}

} // namespace orvane
