/*
 * Turns the command line into one RebuildSettings value. ParseRebuildArguments walks the arguments
 * once and stores plain switches directly, sending numbers through LeadingInt and the descriptor
 * path through Unquoted. The five study values are held back in locals until the walk ends,
 * because they count only as a complete, valid set. Nothing here reports an error: what cannot be
 * used leaves a default, a zero or an empty value for the caller to judge.
 */
#include "rebuild_settings.h"

#include "dicom/dental_anatomy.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <string_view>

namespace orvane {
namespace {

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The casts matter: std::tolower is undefined for a negative char other than EOF, which
        // bytes above 127 become where char is signed.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

bool StartsNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

std::string Unquoted(std::string value) {
    if (!value.empty() && value.front() == '"') value.erase(0, 1);
    // Emptiness is tested again because a value of one lone quote is already used up by the line
    // above.
    if (!value.empty() && value.back() == '"') value.pop_back();
    return value;
}

} // namespace

int LeadingInt(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        // Capping after each digit keeps the next multiplication within long long however many
        // digits follow. The cap is one above INT_MAX so that "-2147483648" stays exact;
        // "+2147483648" is brought down to 2147483647 below.
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    return static_cast<int>(value);
}

RebuildSettings ParseRebuildArguments(const std::vector<std::string>& arguments) {
    RebuildSettings s;
    std::optional<std::string> studyUid, seriesUid, studyId, studyTime, instance;
    for (const std::string& arg : arguments) {
        // The three mode switches share one field, so "/rb /rf" ends as kFiltered.
        if (EqualNoCase(arg, "/rb")) {
            s.mode = RebuildSettings::kRawBitmap;
        } else if (EqualNoCase(arg, "/ft")) {
            s.mode = RebuildSettings::kNothing;
        } else if (EqualNoCase(arg, "/rf")) {
            s.mode = RebuildSettings::kFiltered;
        } else if (EqualNoCase(arg, "/PW")) {
            s.showWindow = true;
        } else if (EqualNoCase(arg, "/P2")) {
            s.percentile = true;
        } else if (StartsNoCase(arg, "/Tx:")) {
            // "/Tx:-1" equals the default and so reads as no anchor, while a bare "/Tx:" gives 0,
            // which counts as given.
            s.tx = LeadingInt(arg.substr(4));
        } else if (StartsNoCase(arg, "/Ty:")) {
            s.ty = LeadingInt(arg.substr(4));
        } else if (StartsNoCase(arg, "/Teeth:")) {
            // A list that ParseTeeth refuses becomes empty, the same as no teeth named, and also
            // clears an earlier good list.
            s.teeth = dicom::ParseTeeth(arg.substr(7)).value_or(std::vector<int>{});
        } else if (StartsNoCase(arg, "/Study:")) {
            // The colon belongs to the prefix, so "/StudyID:7" does not match here and the order
            // of these tests is free.
            studyUid = arg.substr(7);
        } else if (StartsNoCase(arg, "/Series:")) {
            seriesUid = arg.substr(8);
        } else if (StartsNoCase(arg, "/Instance:")) {
            instance = arg.substr(10);
        } else if (StartsNoCase(arg, "/StudyID:")) {
            studyId = arg.substr(9);
        } else if (StartsNoCase(arg, "/StudyTime:")) {
            studyTime = arg.substr(11);
        } else if (EqualNoCase(arg, "/Sim")) {
            s.simulated = true;
        } else if (StartsNoCase(arg, "/F:")) {
            s.filterLevel = LeadingInt(arg.substr(3));
        } else if (StartsNoCase(arg, "/V:")) {
            s.filterType = LeadingInt(arg.substr(3));
        } else if (StartsNoCase(arg, "/L:")) {
            s.luminosity = LeadingInt(arg.substr(3));
        } else if (StartsNoCase(arg, "/C:")) {
            s.contrast = LeadingInt(arg.substr(3));
        } else if (StartsNoCase(arg, "/G:")) {
            s.gammaPercent = LeadingInt(arg.substr(3));
        } else if (StartsNoCase(arg, "/N:")) {
            s.descriptorPath = Unquoted(arg.substr(3));
            // Set anew each time, so a later "/N:" with nothing after it, or only a pair of
            // quotes, withdraws an earlier path.
            s.hasDescriptor = !s.descriptorPath.empty();
        }
    }
    if (studyUid && seriesUid && studyId && studyTime && instance) {
        // LeadingInt alone would read "12a" as 12; this check makes such a value 0 instead, and
        // IsValidPlacement then judges the whole set.
        const bool digits = !instance->empty() && instance->size() <= 10 &&
                            std::all_of(instance->begin(), instance->end(),
                                        [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
        const dicom::StudyPlacement placement{*studyUid, *seriesUid, *studyId, *studyTime,
                                              digits ? LeadingInt(*instance) : 0};
        if (dicom::IsValidPlacement(placement)) s.study = placement;
    }
    return s;
}

} // namespace orvane
