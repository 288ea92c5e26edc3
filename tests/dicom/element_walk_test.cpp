// The element walk that an entry passes before the toolkit reads it: lengths within
// what holds them at every depth, sequences and items of given or open length, the
// implicit form, encapsulated pixel data, bounded nesting.
#include "dicom/element_walk.h"
#include "dicom/store_queue.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orvane::dicom {
namespace {

// Builds the two bytes low byte first, so 0x0102 becomes 02 01. The braces give the string its
// characters directly, so zero bytes are kept; bits above the lowest 16 are dropped.
std::string Le16(std::uint32_t v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
std::string Le32(std::uint32_t v) {
    return Le16(v & 0xFFFF) + Le16(v >> 16);
}
// Group first, each half little endian on its own. That differs from Le32(tag): 0x7FE00010 becomes
// E0 7F 10 00, where Le32 would give 10 00 E0 7F.
std::string Tag(std::uint32_t tag) {
    return Le16(tag >> 16) + Le16(tag & 0xFFFF);
}
// An element in the explicit form; `length` replaces the length of the value.
std::string Explicit(std::uint32_t tag, const std::string& vr, const std::string& value,
                     std::optional<std::uint32_t> length = {}) {
    // Only the header follows the override; the value is appended whole either way. This is how
    // the cases below make a length disagree with the bytes behind it.
    const std::uint32_t n = length.value_or(static_cast<std::uint32_t>(value.size()));
    // These VRs take two reserved bytes and a 32-bit length, the others a 16-bit one. An override
    // such as kOpenLength therefore needs a VR from this list, as Le16 would cut it. Values are
    // not padded, so odd lengths occur in the cases.
    const bool longForm = vr == "OB" || vr == "OW" || vr == "SQ" || vr == "UN" || vr == "UT";
    return Tag(tag) + vr + (longForm ? std::string(2, '\0') + Le32(n) : Le16(n)) + value;
}
std::string Implicit(std::uint32_t tag, const std::string& value, std::optional<std::uint32_t> length = {}) {
    return Tag(tag) + Le32(length.value_or(static_cast<std::uint32_t>(value.size()))) + value;
}
// Items carry no VR in either form, so the header is 8 bytes: tag and 32-bit length. An open item
// is closed by a delimiter of length 0 instead of by its count.
std::string Item(const std::string& content, bool open = false) {
    return Tag(0xFFFEE000) + Le32(open ? kOpenLength : static_cast<std::uint32_t>(content.size())) + content +
           (open ? Tag(0xFFFEE00D) + Le32(0) : std::string());
}
std::string SequenceEnd() {
    return Tag(0xFFFEE0DD) + Le32(0);
}
// A whole entry: preamble, "DICM", the meta group naming `syntax`, then `dataset`.
std::string Entry(const std::string& syntax, const std::string& dataset) {
    // UIDs are padded to an even length with a NUL: kImplicit has 17 characters and is stored as
    // 18.
    const std::string uid = syntax.size() % 2 ? syntax + '\0' : syntax;
    // The group length counts the bytes after its own element, so this part is built first. With
    // the 18-byte UID it is 4 + 2 + 2 + 18 = 26. The meta group stays explicit even when the
    // dataset is implicit.
    const std::string rest = Explicit(0x00020010, "UI", uid);
    return std::string(128, '\0') + "DICM" +
           Explicit(0x00020000, "UL", Le32(static_cast<std::uint32_t>(rest.size()))) + rest + dataset;
}

const std::string kExplicit = "1.2.840.10008.1.2.1";
const std::string kImplicit = "1.2.840.10008.1.2";
const std::string kPatient = Explicit(0x00100010, "PN", "Doe^Jane");
const std::string kPixels = Explicit(kPixelDataTag, "OW", std::string(8, '\x01'));

TEST(ElementWalk, EveryLengthIsCheckedAgainstWhatHoldsItBeforeTheToolkitReads) {
    const std::string region = Explicit(0x00082218, "SQ", Item(Explicit(0x00080100, "SH", "T-11170")));
    const std::string openRegion = Explicit(
        0x00082218, "SQ", Item(Explicit(0x00080100, "SH", "T-11170"), true) + SequenceEnd(), kOpenLength);
    std::string nested = Explicit(0x00080100, "SH", "X");
    // Each pass wraps the previous result in one more open sequence and item, leaving the text
    // innermost.
    for (int i = 0; i < 15; ++i)
        nested = Explicit(0x00082218, "SQ", Item(nested, true) + SequenceEnd(), kOpenLength);
    std::string tooDeep = Explicit(0x00080100, "SH", "X");
    // Counted from kMaxNesting, so this stays one level past the limit if the limit changes.
    for (int i = 0; i < kMaxNesting + 1; ++i)
        tooDeep = Explicit(0x00082218, "SQ", Item(tooDeep, true) + SequenceEnd(), kOpenLength);
    // An empty first item, the offset table, then one fragment of 4 bytes. SequenceEnd() is left
    // off so that one case can add it and another can go without.
    const std::string fragments = Tag(0xFFFEE000) + Le32(0) + Tag(0xFFFEE000) + Le32(4) + "\xFF\xD8\xFF\xD9";
    struct Case {
        const char* name;
        std::string entry;
        bool sent;
    };
    // The refused length cases each spoil one place. Lengths such as 0xFFFFFFF0 lie so close to
    // 2^32 that adding an offset in 32 bits would wrap to a small number and seem to fit.
    const Case cases[] = {
        {"a sequence of given length", Entry(kExplicit, region + kPatient + kPixels), true},
        {"a sequence and an item left open", Entry(kExplicit, openRegion + kPatient + kPixels), true},
        {"sequences 15 deep", Entry(kExplicit, nested + kPatient + kPixels), true},
        {"the implicit form",
         Entry(kImplicit, Implicit(0x00100010, "Doe^Jane") + Implicit(kPixelDataTag, "12345678")), true},
        {"encapsulated pixel data",
         Entry(kExplicit, kPatient + Explicit(kPixelDataTag, "OB", fragments + SequenceEnd(), kOpenLength)),
         true},
        // The fuzzing finding: an implicit element of almost 4 GiB in an entry of 530 bytes.
        {"an implicit element longer than the file",
         Entry(kImplicit, Implicit(0x00100010, "Doe^Jane") + Implicit(0x00120010, "", 0xFFFFFFFEu) +
                              std::string(64, 'x')),
         false},
        {"an element longer than its item",
         Entry(kExplicit,
               kPatient +
                   Explicit(0x00400555, "SQ", Item(Explicit(0x00080100, "UT", "T-11170", 0xFFFFFFF0u))) +
                   kPixels),
         false},
        {"an item longer than its sequence",
         Entry(kExplicit,
               kPatient + Explicit(0x00400555, "SQ", Tag(0xFFFEE000) + Le32(0x7FFFFFFF) + "ab") + kPixels),
         false},
        {"a sequence without its end",
         Entry(kExplicit, kPatient + Explicit(0x00400555, "SQ", Item("", true), kOpenLength)), false},
        {"sequences too deep", Entry(kExplicit, tooDeep + kPatient + kPixels), false},
        {"fragments without their end",
         Entry(kExplicit, kPatient + Explicit(kPixelDataTag, "OB", fragments, kOpenLength)), false},
        {"a text of open length", Entry(kExplicit, Explicit(0x00100010, "UT", "Doe", kOpenLength) + kPixels),
         false},
        // Another finding: a VR the standard does not have, which the toolkit reads with a
        // 4-byte length.
        {"an unknown VR", Entry(kExplicit, Explicit(0x00100010, "WI", "Doe^") + kPixels), false},
        {"big endian", Entry("1.2.840.10008.1.2.2", kPatient + kPixels), false},
    };
    for (const Case& c : cases) {
        std::string problem;
        // The 100 zero bytes stand behind the entry, so a sequence without its end runs into zeros
        // rather than the end of the data.
        const std::optional<std::size_t> extent = SentExtent(c.entry + std::string(100, '\0'), problem);
        EXPECT_EQ(extent.has_value(), c.sent) << c.name << ": " << problem;
        // A refusal must give a reason, and an accepted entry must leave the text empty.
        EXPECT_EQ(problem.empty(), c.sent) << c.name;
        if (c.sent && extent) {
            EXPECT_EQ(*extent, c.entry.size()) << c.name << ": the padding is left out";
        }
    }
}

} // namespace
} // namespace orvane::dicom
