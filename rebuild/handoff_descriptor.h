#pragma once
// The hand-off descriptor as text: what OrvaneRbld reads from it and how it completes
// it. No file access here (the routine reads the file, bounded, and writes the result).
//
// The descriptor is an INI text (normally UTF-16LE with byte-order mark). OrvaneRbld
// reads `[ACQUISITION]` `File16`, `Width` and `Height`, and completes it by setting
// `Width`, `Height`, `File8` and `File16`; every other line stays byte for byte.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// The largest descriptor read (a real one is a few hundred bytes).
inline constexpr std::size_t kMaxDescriptorBytes = std::size_t(4) << 20;

struct HandoffFields {
    std::string file16; // empty when the key is absent or empty
    int width = 0;      // leading decimal number of the value, 0 when absent
    int height = 0;
};

HandoffFields ReadHandoffFields(std::string_view descriptor);

// The value of one `[ACQUISITION]` key; none when absent.
std::optional<std::string> AcquisitionValue(std::string_view descriptor, std::string_view key);

// The descriptor with `[ACQUISITION]` `Width`, `Height`, `File8` and `File16` set.
std::string CompleteDescriptor(std::string_view descriptor, int width, int height, std::string_view file8,
                               std::string_view file16);

// True when `published` is exactly `handedOver` completed with these `File8` and
// `File16` values (and whatever width and height it records): the publication of this
// hand-off by an earlier run.
bool IsCompletionOf(std::string_view published, std::string_view handedOver, std::string_view file8,
                    std::string_view file16);

} // namespace orvane
