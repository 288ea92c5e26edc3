/*
 * Stores the ten integers of a DoseReport as decimal text and reads them back. Writing passes both
 * sections to the profile code in one call, while reading fetches key by key through ReadInt, with
 * KV first because it decides whether there is a report at all. The functions without a file
 * argument only add DoseReportPath to those that take one.
 */
#include "output/dose_report.h"

#include "config/folders.h"
#include "platform/profile.h"

#include <cctype>
#include <climits>
#include <string>

namespace orvane {
namespace {

constexpr const char* kSettings = "SETTINGS";
constexpr const char* kMeasured = "MEASURED";

// The integer reading of a profile value: blanks, an optional sign and the leading
// decimal digits; 0 when there are no digits, `fallback` when the key is absent.
int ReadInt(const std::filesystem::path& file, const char* section, const char* key, int fallback) {
    const auto text = profile::ReadString(file, section, key);
    if (!text) return fallback;
    std::size_t i = 0;
    while (i < text->size() && std::isspace(static_cast<unsigned char>((*text)[i]))) ++i;
    bool negative = false;
    // One sign at most is consumed: "-12ab" reads as -12, but "--5" gives 0 because the second
    // sign is no digit.
    if (i < text->size() && ((*text)[i] == '-' || (*text)[i] == '+')) negative = (*text)[i++] == '-';
    long long value = 0;
    for (; i < text->size() && std::isdigit(static_cast<unsigned char>((*text)[i])); ++i) {
        value = value * 10 + ((*text)[i] - '0');
        // Clamping after each digit keeps the next multiplication by ten within long long, however
        // many digits follow: "4294967296" reads as 2147483647. The lowest result is therefore
        // -INT_MAX, and the cast to int cannot overflow.
        if (value > INT_MAX) value = INT_MAX;
    }
    return static_cast<int>(negative ? -value : value);
}

} // namespace

void WriteDoseReportFile(const std::filesystem::path& file, const DoseReport& r) {
    const auto d = [](int v) { return std::to_string(v); };
    // Failures are ignored: the report is informative only. Both sections go in one
    // replacement of the file.
    (void)profile::WriteSections(file, {{kSettings,
                                         {{"KV", d(r.kv)},
                                          {"MA", d(r.ma)},
                                          {"TIMESET", d(r.timeSet)},
                                          {"THRESHOLD", d(r.threshold)},
                                          {"CONE", d(r.cone)}}},
                                        {kMeasured,
                                         {{"TIMEDONE", d(r.timeDone)},
                                          {"DAP", d(r.dap)},
                                          {"AIRDOSE", d(r.airDose)},
                                          {"ENERGY", d(r.energy)},
                                          {"CUTMETHOD", d(r.cutMethod)}}}});
}

bool ReadDoseReportFile(const std::filesystem::path& file, DoseReport& r) {
    const int kv = ReadInt(file, kSettings, "KV", -1);
    // A missing KV gives -1 and one without digits gives 0, so both end here, before `r` is
    // touched: the caller's values stay as they were.
    if (kv < 1) return false;
    r.kv = kv;
    r.ma = ReadInt(file, kSettings, "MA", -1);
    r.timeSet = ReadInt(file, kSettings, "TIMESET", -1);
    r.threshold = ReadInt(file, kSettings, "THRESHOLD", -1);
    r.cone = ReadInt(file, kSettings, "CONE", -1);
    r.timeDone = ReadInt(file, kMeasured, "TIMEDONE", -1);
    r.airDose = ReadInt(file, kMeasured, "AIRDOSE", -1);
    r.dap = ReadInt(file, kMeasured, "DAP", -1);
    r.energy = ReadInt(file, kMeasured, "ENERGY", -1);
    r.cutMethod = ReadInt(file, kMeasured, "CUTMETHOD", -1);
    return true;
}

std::filesystem::path DoseReportPath() {
    return std::filesystem::path(GetWorkingImagesFolder()) / kDoseReportFileName;
}

// All ten parameters are ints in an order that differs from the fields of DoseReport, so swapped
// arguments still compile; the assignments by name put each value in its place.
void WriteDoseReport(int kv, int ma, int timeSet, int timeDone, int dap, int cone, int airDose, int cutMethod,
                     int threshold, int energy) {
    DoseReport r;
    r.kv = kv;
    r.ma = ma;
    r.timeSet = timeSet;
    r.timeDone = timeDone;
    r.dap = dap;
    r.cone = cone;
    r.airDose = airDose;
    r.cutMethod = cutMethod;
    r.threshold = threshold;
    r.energy = energy;
    WriteDoseReportFile(DoseReportPath(), r);
}

bool ReadDoseReport(DoseReport& report) {
    return ReadDoseReportFile(DoseReportPath(), report);
}

} // namespace orvane
