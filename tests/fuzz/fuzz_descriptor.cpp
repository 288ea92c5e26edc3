// Fuzzes the reading and completion of the hand-off descriptor: any bytes give fields,
// the completion records exactly the four values it is given and nothing else changes,
// completing again changes nothing, and the completion is recognised as that of its
// hand-off (what a run stopped after the publication relies on).
#include "handoff_descriptor.h"
#include "platform/profile_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using orvane::profile::ProfileText;

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

constexpr const char* kFile8 = "/images/LAS3A1F.bmp";
constexpr const char* kFile16 = "/images/LAS3A1F.raw";
const char* const kSections[] = {"PATIENT",         "DOCTOR",          "SENSOR",
                                 "INSIDE_SETTINGS", "INSIDE_MEASURED", "FILTER"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const orvane::HandoffFields fields = orvane::ReadHandoffFields(bytes);
    // A turn swaps the sizes: both orders, and the values read.
    const int width = fields.height > 0 ? fields.height : 80;
    const int height = fields.width > 0 ? fields.width : 64;

    const std::string done = orvane::CompleteDescriptor(bytes, width, height, kFile8, kFile16);
    // A text that cannot be decoded (8-bit with many NULs, say) may read as another
    // encoding once lines are added: OrvaneRbld probes the completion and refuses a
    // descriptor whose completion does not name its files, so only that probe must hold.
    if (!ProfileText::Parse(bytes).Decodable()) {
        if (orvane::AcquisitionValue(done, "File16") == kFile16 &&
            orvane::AcquisitionValue(done, "File8") == kFile8)
            Check(orvane::ReadHandoffFields(done).file16 == kFile16);
        return 0;
    }
    const orvane::HandoffFields after = orvane::ReadHandoffFields(done);
    Check(after.file16 == kFile16);
    Check(after.width == width && after.height == height);
    Check(orvane::AcquisitionValue(done, "File8") == kFile8);

    // Every other key keeps its value.
    const ProfileText before = ProfileText::Parse(bytes);
    const ProfileText completed = ProfileText::Parse(done);
    for (const char* section : kSections) Check(completed.Section(section) == before.Section(section));
    for (const auto& [key, value] : before.Section("ACQUISITION")) {
        using orvane::profile::NamesEqual;
        if (NamesEqual(key, "Width") || NamesEqual(key, "Height") || NamesEqual(key, "File8") ||
            NamesEqual(key, "File16"))
            continue;
        Check(completed.Get("ACQUISITION", key) == value);
    }
    // Four lines at most are added (and a section header), in at most two bytes a character.
    Check(done.size() <= bytes.size() + 1024);

    Check(orvane::CompleteDescriptor(done, width, height, kFile8, kFile16) == done);
    Check(orvane::IsCompletionOf(done, bytes, kFile8, kFile16));
    Check(!orvane::IsCompletionOf(done, bytes, kFile16, kFile8));
    return 0;
}
