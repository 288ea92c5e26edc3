// Fuzzes the INI reader and editor: any bytes parse, every edit is read back as written,
// keys the edit did not touch keep their values, and the written bytes parse again to
// the same document.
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    ProfileText doc = ProfileText::Parse(bytes);
    const auto sensor = doc.Section("SENSOR");
    const auto twainWay = doc.Get("TWAIN", "AcqWay");
    (void)doc.Get("MAW", "CommandLine");

    // The bytes of an unchanged document are the input (an odd last byte of UTF-16 aside).
    const std::string same = doc.Bytes();
    Check(same.size() <= bytes.size() && bytes.compare(0, same.size(), same) == 0);
    // A text in no known encoding is never written into (the settings file reader refuses
    // it), and an edit may make it read as another encoding: the rest is for decodable ones.
    if (!doc.Decodable()) return 0;

    doc.Set("SENSOR", "AcqWay", "2");
    Check(doc.Get("SENSOR", "AcqWay") == "2");
    Check(doc.Get("TWAIN", "AcqWay") == twainWay);
    for (const auto& [key, value] : sensor) {
        if (!orvane::profile::NamesEqual(key, "AcqWay")) Check(doc.Get("SENSOR", key) == value);
    }
    doc.Remove("MAW", "CommandLine");
    Check(!doc.Get("MAW", "CommandLine").has_value());

    const ProfileText again = ProfileText::Parse(doc.Bytes());
    Check(again.Encoding() == doc.Encoding());
    Check(again.Get("SENSOR", "AcqWay") == "2");
    Check(again.Section("SENSOR") == doc.Section("SENSOR"));
    Check(again.Get("TWAIN", "AcqWay") == twainWay);
    return 0;
}
