/*
 * Cleans free text into values that fit DICOM's rules for names and short strings. Both public
 * functions first turn forbidden characters into blanks, then trim and cut; ToPersonName also
 * splits the text into components and joins them with carets. Lengths count characters, not bytes.
 */
#include "dicom/person_name.h"

#include <vector>

namespace orvane::dicom {
namespace {

std::string Trim(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && text[begin] == ' ') ++begin;
    while (end > begin && text[end - 1] == ' ') --end;
    return std::string(text.substr(begin, end - begin));
}

// Cuts `text` to `maxChars` characters, counting UTF-8 sequences as one.
std::string CutToChars(std::string text, std::size_t maxChars) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto u = static_cast<unsigned char>(text[i]);
        if ((u & 0xC0) == 0x80) continue; // continuation byte
        // The cut waits for the start of the next character, so the last one kept has all its
        // bytes: "aéb" cut to 2 keeps 3 bytes, "aé".
        if (chars == maxChars) {
            text.resize(i);
            break;
        }
        ++chars;
    }
    return text;
}

std::string Blanked(std::string_view text, bool personName) {
    std::string out(text);
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up are left alone, which keeps UTF-8 sequences whole.
        if (u < 0x20 || u == 0x7F || c == '\\' || (personName && c == '=')) c = ' ';
    }
    return out;
}

} // namespace

std::string ToPersonName(std::string_view text) {
    const std::string clean = Blanked(text, true);
    std::vector<std::string> components;
    if (clean.find('^') != std::string::npos) {
        std::size_t start = 0;
        for (;;) {
            const std::size_t caret = clean.find('^', start);
            // Without a further caret the count is larger than what remains, and substr stops at
            // the end of the text.
            components.push_back(Trim(std::string_view(clean).substr(start, caret - start)));
            if (caret == std::string::npos) break;
            start = caret + 1;
        }
        if (components.size() > 5) components.resize(5);
    } else if (const std::size_t comma = clean.find(',');
               comma != std::string::npos && clean.find(',', comma + 1) == std::string::npos) {
        // "Doe, John" becomes Doe^John; "Doe, John, MD" has two commas and stays one component.
        components = {Trim(std::string_view(clean).substr(0, comma)),
                      Trim(std::string_view(clean).substr(comma + 1))};
    } else {
        components = {Trim(clean)};
    }
    // Empty trailing components are left out.
    while (!components.empty() && components.back().empty()) components.pop_back();
    std::string name;
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (i > 0) name += '^';
        name += components[i];
    }
    // The cut can leave a caret or blank at the end, so the stripping has to follow it.
    name = CutToChars(std::move(name), 64);
    while (!name.empty() && (name.back() == '^' || name.back() == ' ')) name.pop_back();
    return name;
}

std::string ToShortText(std::string_view text, std::size_t maxChars) {
    // Trimmed first so that leading blanks do not use up the limit, and again because the cut may
    // end on a blank: "  ab cd" cut to 3 gives "ab".
    return Trim(CutToChars(Trim(Blanked(text, false)), maxChars));
}

} // namespace orvane::dicom
