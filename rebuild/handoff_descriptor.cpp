/*
 * Reads and completes the hand-off text, parsing it afresh on each call and keeping no state
 * between calls. Completing a descriptor and recognising a completed one both go through the same
 * helper, so a change in how the values are written applies to both alike.
 */
#include "handoff_descriptor.h"

#include "platform/profile_text.h"
#include "rebuild_settings.h"

namespace orvane {
namespace {

constexpr const char* kAcquisition = "ACQUISITION";

// Takes width and height as text, so that IsCompletionOf can put back exactly what a published
// descriptor records.
std::string Completed(std::string_view descriptor, std::string_view width, std::string_view height,
                      std::string_view file8, std::string_view file16) {
    profile::ProfileText doc = profile::ProfileText::Parse(descriptor);
    doc.Set(kAcquisition, "Width", width);
    doc.Set(kAcquisition, "Height", height);
    doc.Set(kAcquisition, "File8", file8);
    doc.Set(kAcquisition, "File16", file16);
    return doc.Bytes();
}

} // namespace

HandoffFields ReadHandoffFields(std::string_view descriptor) {
    const profile::ProfileText doc = profile::ProfileText::Parse(descriptor);
    HandoffFields f;
    f.file16 = doc.Get(kAcquisition, "File16").value_or("");
    f.width = LeadingInt(doc.Get(kAcquisition, "Width").value_or(""));
    f.height = LeadingInt(doc.Get(kAcquisition, "Height").value_or(""));
    return f;
}

std::optional<std::string> AcquisitionValue(std::string_view descriptor, std::string_view key) {
    return profile::ProfileText::Parse(descriptor).Get(kAcquisition, key);
}

std::string CompleteDescriptor(std::string_view descriptor, int width, int height, std::string_view file8,
                               std::string_view file16) {
    return Completed(descriptor, std::to_string(width), std::to_string(height), file8, file16);
}

bool IsCompletionOf(std::string_view published, std::string_view handedOver, std::string_view file8,
                    std::string_view file16) {
    const profile::ProfileText doc = profile::ProfileText::Parse(published);
    // A missing key compares unequal even to an empty file name, so a descriptor that lacks either
    // key is never a completion.
    if (doc.Get(kAcquisition, "File8") != file8 || doc.Get(kAcquisition, "File16") != file16) return false;
    // Size values are borrowed from the published text, so a different size alone does not cause a
    // mismatch. The hand-off is then completed again and compared whole: one differing byte in
    // another line gives false.
    const std::string width = doc.Get(kAcquisition, "Width").value_or("");
    const std::string height = doc.Get(kAcquisition, "Height").value_or("");
    return Completed(handedOver, width, height, file8, file16) == published;
}

} // namespace orvane
