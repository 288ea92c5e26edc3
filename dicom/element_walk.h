#pragma once
// The element structure of a DICOM data set in little endian, walked over its bytes
// before the toolkit reads them: every length must lie within what holds it (the file,
// the sequence, the item), sequences and items are followed to their ends, whether
// their lengths are given or left open, and nesting is bounded. The toolkit sets aside
// memory for a value as long as its element says before it finds the bytes missing, so
// an entry of a few hundred bytes could make it ask for 4 GiB per element.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::dicom {

enum class VrForm { Explicit, Implicit };

struct ElementHeader {
    std::uint32_t tag = 0;       // group << 16 | element
    std::string_view vr;         // empty for the implicit form and for items and delimiters
    std::size_t headerBytes = 0; // 8 or 12
    std::uint32_t length = 0;    // kOpenLength when left open
};

inline constexpr std::uint32_t kOpenLength = 0xFFFFFFFFu;
inline constexpr std::uint32_t kPixelDataTag = 0x7FE00010u;
// Sequences and items nest at most this deep.
inline constexpr int kMaxNesting = 16;

// The header of the element at `at`; none with `problem` set when it is cut short or
// its VR is none of the standard's.
std::optional<ElementHeader> ReadElementHeader(std::string_view bytes, std::size_t at, VrForm form,
                                               std::string& problem);

// The value of `header`, whose header starts at `at` and must end by `end`: the end of
// the whole element, its items (a sequence, or the fragments of encapsulated pixel data)
// walked to their end. None with `problem` set when a length reaches past what holds
// it, a delimiter is missing, or the nesting is deeper than kMaxNesting.
std::optional<std::size_t> ElementEnd(std::string_view bytes, std::size_t at, std::size_t end,
                                      const ElementHeader& header, VrForm form, std::string& problem,
                                      int depth = 0);

} // namespace orvane::dicom
