/*
 * Checks the nested structure of a data set by arithmetic on offsets, without copying values.
 * ElementEnd takes a header read by ReadElementHeader and, when the value holds items, calls
 * Items, which calls ItemElements, which comes back to ElementEnd for each element inside. Each
 * level passes down the `end` of what encloses it and returns the offset just past what it walked.
 * The first failure sets `problem` and ends the whole walk with an empty result.
 */
#include "dicom/element_walk.h"

namespace orvane::dicom {
namespace {

constexpr std::uint32_t kItemTag = 0xFFFEE000u;
constexpr std::uint32_t kItemEndTag = 0xFFFEE00Du;
constexpr std::uint32_t kSequenceEndTag = 0xFFFEE0DDu;

// No bounds check here: the caller must have made sure that the bytes read lie within the view.
std::uint32_t U16(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8;
}
std::uint32_t U32(std::string_view b, std::size_t at) {
    return U16(b, at) | U16(b, at + 2) << 16;
}

std::string At(const char* what, std::size_t at) {
    return std::string(what) + " at byte " + std::to_string(at);
}

// Every VR of the standard; the toolkit reads any other as having a 4-byte length.
bool KnownVr(std::string_view vr) {
    for (std::string_view v : {"AE", "AS", "AT", "CS", "DA", "DS", "DT", "FD", "FL", "IS", "LO", "LT",
                               "OB", "OD", "OF", "OL", "OV", "OW", "PN", "SH", "SL", "SQ", "SS", "ST",
                               "SV", "TM", "UC", "UI", "UL", "UN", "UR", "US", "UT", "UV"})
        if (vr == v) return true;
    return false;
}

// In the explicit form these have two reserved bytes after the VR and then a 4-byte length, so the
// header takes 12 bytes; the other known VRs have a 2-byte length and 8 bytes in all.
bool LongForm(std::string_view vr) {
    for (std::string_view v : {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"})
        if (vr == v) return true;
    return false;
}

// Whether the value at `at` (of `length` bytes, or open) begins with an item.
bool StartsWithItem(std::string_view bytes, std::size_t at, std::size_t end) {
    // A tag is two little-endian halves, group first, so it cannot be read as one U32: the bytes
    // FE FF 00 E0 give 0xFFFEE000.
    return at + 4 <= end && (U16(bytes, at) << 16 | U16(bytes, at + 2)) == kItemTag;
}

// Declared ahead because Items and ItemElements reach each other through ElementEnd.
std::optional<std::size_t> Items(std::string_view bytes, std::size_t at, std::size_t end, bool open,
                                 bool fragments, VrForm form, std::string& problem, int depth);

// The elements of an item from `at`: up to `end`, or up to its delimiter when open.
std::optional<std::size_t> ItemElements(std::string_view bytes, std::size_t at, std::size_t end, bool open,
                                        VrForm form, std::string& problem, int depth) {
    // An open item does not stop at `end`: it goes round once more, so that the test below reports
    // the missing delimiter.
    while (open || at < end) {
        if (at + 8 > end) {
            problem = At(open ? "an item without its end" : "an element cut short", at);
            return std::nullopt;
        }
        const std::uint32_t tag = U16(bytes, at) << 16 | U16(bytes, at + 2);
        if (tag == kItemEndTag) {
            if (!open) {
                problem = At("an item end in an item of given length", at);
                return std::nullopt;
            }
            return at + 8;
        }
        // The header is checked against the whole buffer, not against `end`; a header that runs
        // past the item is caught by ElementEnd.
        const std::optional<ElementHeader> header = ReadElementHeader(bytes, at, form, problem);
        if (!header) return std::nullopt;
        const std::optional<std::size_t> next = ElementEnd(bytes, at, end, *header, form, problem, depth);
        if (!next) return std::nullopt;
        at = *next;
    }
    return at;
}

// The items of a sequence (or the fragments of encapsulated pixel data) from `at`: up to
// `end`, or up to the sequence delimiter when open.
std::optional<std::size_t> Items(std::string_view bytes, std::size_t at, std::size_t end, bool open,
                                 bool fragments, VrForm form, std::string& problem, int depth) {
    // Depth grows by one for each sequence inside an item, so levels 0 to 15 are walked and a
    // seventeenth is refused. This also bounds the recursion on the stack.
    if (depth >= kMaxNesting) {
        problem = At("sequences nested too deep", at);
        return std::nullopt;
    }
    while (open || at < end) {
        if (at + 8 > end) {
            problem = At(open ? "a sequence without its end" : "an item cut short", at);
            return std::nullopt;
        }
        const std::uint32_t tag = U16(bytes, at) << 16 | U16(bytes, at + 2);
        const std::uint32_t length = U32(bytes, at + 4);
        // In a sequence of given length the delimiter is not accepted and falls through to the
        // error below.
        if (tag == kSequenceEndTag && open) return at + 8;
        if (tag != kItemTag) {
            problem = At("no item in a sequence", at);
            return std::nullopt;
        }
        const std::size_t value = at + 8;
        if (length == kOpenLength && !fragments) {
            const auto next = ItemElements(bytes, value, end, true, form, problem, depth + 1);
            if (!next) return std::nullopt;
            at = *next;
            continue;
        }
        // An open length gets here only for a fragment, which must state its length. Comparing
        // with `end - value` cannot wrap, since the 8 header bytes were found to fit above.
        if (length == kOpenLength || length > end - value) {
            problem = At("an item longer than what holds it", at);
            return std::nullopt;
        }
        // Fragments are opaque bytes and are stepped over; an item's content is walked up to
        // exactly its given length.
        if (!fragments && !ItemElements(bytes, value, value + length, false, form, problem, depth + 1))
            return std::nullopt;
        at = value + length;
    }
    return at;
}

} // namespace

std::optional<ElementHeader> ReadElementHeader(std::string_view bytes, std::size_t at, VrForm form,
                                               std::string& problem) {
    if (at + 8 > bytes.size()) {
        problem = At("an element cut short", at);
        return std::nullopt;
    }
    ElementHeader h;
    h.tag = U16(bytes, at) << 16 | U16(bytes, at + 2);
    h.headerBytes = 8;
    // Items and delimiters (group FFFE) carry no VR even in the explicit form, so their length
    // follows the tag directly.
    if (form == VrForm::Implicit || (h.tag >> 16) == 0xFFFE) {
        h.length = U32(bytes, at + 4);
        return h;
    }
    h.vr = bytes.substr(at + 4, 2);
    if (!KnownVr(h.vr)) {
        problem = At("no valid element", at);
        return std::nullopt;
    }
    h.length = U16(bytes, at + 6);
    if (LongForm(h.vr)) {
        if (at + 12 > bytes.size()) {
            problem = At("an element cut short", at);
            return std::nullopt;
        }
        h.headerBytes = 12;
        // Replaces the 16-bit reading above, which took in the reserved bytes. For an OB element
        // at byte 100 the length is read at 108 and the value starts at 112.
        h.length = U32(bytes, at + 8);
    }
    return h;
}

std::optional<std::size_t> ElementEnd(std::string_view bytes, std::size_t at, std::size_t end,
                                      const ElementHeader& header, VrForm form, std::string& problem,
                                      int depth) {
    const std::size_t value = at + header.headerBytes;
    // Must come before any use of `end - value`, which is unsigned and would wrap to a huge
    // number.
    if (value > end) {
        problem = At("an element cut short", at);
        return std::nullopt;
    }
    // What holds items: a sequence, encapsulated pixel data, a value of unknown VR that is
    // a sequence in the implicit form, and in the implicit form any value that begins
    // with an item (the toolkit's dictionary may make it a sequence).
    const bool unknown = header.vr == "UN";
    // Passed on to all that is nested inside, so below a UN value every element is read as
    // implicit, even in an explicit data set.
    const VrForm inner = unknown ? VrForm::Implicit : form;
    if (header.length == kOpenLength) {
        const bool fragments = header.tag == kPixelDataTag;
        if (!fragments && header.vr != "SQ" && !unknown && form != VrForm::Implicit) {
            problem = At("an element of open length", at);
            return std::nullopt;
        }
        return Items(bytes, value, end, true, fragments, inner, problem, depth);
    }
    if (header.length > end - value) {
        problem = At("an element longer than what holds it", at);
        return std::nullopt;
    }
    const std::size_t after = value + header.length;
    const bool sequence =
        header.vr == "SQ" || ((unknown || form == VrForm::Implicit) && StartsWithItem(bytes, value, after));
    // The offset Items returns is not needed: with a given length a successful walk ends exactly
    // at `after`.
    if (sequence && !Items(bytes, value, after, false, false, inner, problem, depth)) return std::nullopt;
    return after;
}

} // namespace orvane::dicom
