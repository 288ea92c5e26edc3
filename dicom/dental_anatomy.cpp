/*
 * Turns a typed list of tooth numbers into the coded anatomy of an image. ParseTeeth accepts only
 * numbers found in the table of codes and gives them sorted and without repeats; DescribeTeeth
 * then derives jaw, side and row direction from the digits of those numbers and looks up the code
 * of each tooth. The digit tests do not check the number themselves, so they rely on that earlier
 * validation. There is no changing state.
 */
#include "dicom/dental_anatomy.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace orvane::dicom {

namespace {

struct ToothCode {
    int tooth;
    const char* value;
    const char* meaning;
};

// SNOMED CT codes and meanings of the DICOM context groups 4018 (permanent teeth) and
// 4019 (deciduous teeth), by FDI tooth number. The meanings are the groups' own, word
// for word (32 reads "Mandibular left lateral tooth" there).
constexpr std::array<ToothCode, 52> kTeeth = {{
    {11, "422653006", "Permanent maxillary right central incisor tooth"},
    {12, "424877001", "Permanent maxillary right lateral incisor tooth"},
    {13, "860767006", "Permanent maxillary right canine tooth"},
    {14, "57826002", "Permanent maxillary right first premolar tooth"},
    {15, "36492000", "Permanent maxillary right second premolar tooth"},
    {16, "865995000", "Permanent maxillary right first molar tooth"},
    {17, "863902006", "Permanent maxillary right second molar tooth"},
    {18, "68085002", "Permanent maxillary right third molar tooth"},
    {21, "424399000", "Permanent maxillary left central incisor tooth"},
    {22, "423185002", "Permanent maxillary left lateral incisor tooth"},
    {23, "860780009", "Permanent maxillary left canine tooth"},
    {24, "61897005", "Permanent maxillary left first premolar tooth"},
    {25, "23226009", "Permanent maxillary left second premolar tooth"},
    {26, "865988009", "Permanent maxillary left first molar tooth"},
    {27, "863901004", "Permanent maxillary left second molar tooth"},
    {28, "87704003", "Permanent maxillary left third molar tooth"},
    {31, "425106001", "Mandibular left central incisor tooth"},
    {32, "423331005", "Mandibular left lateral tooth"},
    {33, "860782001", "Mandibular left canine tooth"},
    {34, "2400006", "Mandibular left first premolar tooth"},
    {35, "24573005", "Mandibular left second premolar tooth"},
    {36, "866006002", "Mandibular left first molar tooth"},
    {37, "863898000", "Mandibular left second molar tooth"},
    {38, "74344005", "Mandibular left third molar tooth"},
    {41, "424575004", "Mandibular right central incisor tooth"},
    {42, "423937004", "Mandibular right lateral incisor tooth"},
    {43, "860785004", "Mandibular right canine tooth"},
    {44, "80140008", "Mandibular right first premolar tooth"},
    {45, "8873007", "Mandibular right second premolar tooth"},
    {46, "866005003", "Mandibular right first molar tooth"},
    {47, "863899008", "Mandibular right second molar tooth"},
    {48, "38994002", "Mandibular right third molar tooth"},
    {51, "88824007", "Deciduous maxillary right central incisor tooth"},
    {52, "65624003", "Deciduous maxillary right lateral incisor tooth"},
    {53, "30618001", "Deciduous maxillary right canine tooth"},
    {54, "17505006", "Deciduous maxillary right first molar tooth"},
    {55, "27855007", "Deciduous maxillary right second molar tooth"},
    {61, "51678005", "Deciduous maxillary left central incisor tooth"},
    {62, "43622005", "Deciduous maxillary left lateral incisor tooth"},
    {63, "73937000", "Deciduous maxillary left canine tooth"},
    {64, "45234009", "Deciduous maxillary left first molar tooth"},
    {65, "51943008", "Deciduous maxillary left second molar tooth"},
    {71, "89552004", "Deciduous mandibular left central incisor tooth"},
    {72, "14770005", "Deciduous mandibular left lateral incisor tooth"},
    {73, "43281008", "Deciduous mandibular left canine tooth"},
    {74, "38896004", "Deciduous mandibular left first molar tooth"},
    {75, "49330006", "Deciduous mandibular left second molar tooth"},
    {81, "67834006", "Deciduous mandibular right central incisor tooth"},
    {82, "22445006", "Deciduous mandibular right lateral incisor tooth"},
    {83, "6062009", "Deciduous mandibular right canine tooth"},
    {84, "58646007", "Deciduous mandibular right first molar tooth"},
    {85, "61868007", "Deciduous mandibular right second molar tooth"},
}};

// The anatomic regions of the intra-oral image (DICOM context group 4016).
const CodedConcept kMaxilla{"70925003", "Maxilla"};
const CodedConcept kMandible{"91609006", "Mandible"};
// Stands for both jaws together, and also for an image whose teeth are not named.
const CodedConcept kJawRegion{"661005", "Jaw region"};

int Quadrant(int tooth) {
    return tooth / 10;
}
// Quadrants 1 and 2 are the upper permanent teeth, 5 and 6 the upper deciduous ones: 26 and 61 are
// upper, 36 and 71 are not.
bool Upper(int tooth) {
    const int q = Quadrant(tooth);
    return q == 1 || q == 2 || q == 5 || q == 6;
}
// The patient's right side, not the viewer's: 16, 46, 55 and 85 are right, 26 and 75 are left.
bool RightSide(int tooth) {
    const int q = Quadrant(tooth);
    return q == 1 || q == 4 || q == 5 || q == 8;
}
// Incisors and canines, permanent or deciduous.
bool FrontTooth(int tooth) {
    // The second digit counts from the midline, so 1 to 3 are front teeth: 53 is one, 14 is not.
    return tooth % 10 <= 3;
}

bool IsSeparator(char c) {
    // isspace is undefined for negative values, which bytes of non-ASCII text can be where char is
    // signed; hence the cast.
    return c == ',' || c == ';' || std::isspace(static_cast<unsigned char>(c));
}

} // namespace

// Also serves ParseTeeth as the test for a valid number, so the table alone decides what a tooth
// is: 19 and 56 lie in the gaps and give none.
std::optional<CodedConcept> ToothConcept(int tooth) {
    for (const ToothCode& t : kTeeth)
        if (t.tooth == tooth) return CodedConcept{t.value, t.meaning};
    return std::nullopt;
}

std::optional<std::vector<int>> ParseTeeth(std::string_view text) {
    std::vector<int> teeth;
    std::size_t i = 0;
    while (i < text.size()) {
        // Runs of separators are skipped one by one, so "11, ;21" holds two items and no empty
        // one.
        if (IsSeparator(text[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && !IsSeparator(text[end])) ++end;
        const std::string_view item = text.substr(i, end - i);
        // Exactly two digits are required: "1", "011" and "1a" each refuse the whole list.
        if (item.size() != 2 || !std::isdigit(static_cast<unsigned char>(item[0])) ||
            !std::isdigit(static_cast<unsigned char>(item[1])))
            return std::nullopt;
        const int tooth = (item[0] - '0') * 10 + (item[1] - '0');
        if (!ToothConcept(tooth)) return std::nullopt;
        teeth.push_back(tooth);
        i = end;
    }
    // Text of separators only ends here, so a returned list is never empty.
    if (teeth.empty()) return std::nullopt;
    // unique removes only neighbouring repeats, so the sort must come first: 21,11,21 becomes
    // 11,21,21 and then 11,21.
    std::sort(teeth.begin(), teeth.end());
    teeth.erase(std::unique(teeth.begin(), teeth.end()), teeth.end());
    return teeth;
}

// Keeps the order and the repeats it is given; an empty list gives an empty text, which ParseTeeth
// would refuse.
std::string TeethText(const std::vector<int>& teeth) {
    std::string text;
    for (const int tooth : teeth) {
        if (!text.empty()) text += ',';
        text += std::to_string(tooth);
    }
    return text;
}

DentalAnatomy DescribeTeeth(const std::vector<int>& teeth) {
    DentalAnatomy a;
    // all_of is true for an empty list, so without this return no teeth would come out as maxilla,
    // right side, front view. Laterality keeps its default B.
    if (teeth.empty()) {
        a.region = kJawRegion;
        return a;
    }
    const bool anyUpper = std::any_of(teeth.begin(), teeth.end(), Upper);
    const bool allUpper = std::all_of(teeth.begin(), teeth.end(), Upper);
    // 11 and 21 give the maxilla, 36 the mandible, 11 with 41 the jaw region.
    a.region = allUpper ? kMaxilla : anyUpper ? kJawRegion : kMandible;

    const bool anyRight = std::any_of(teeth.begin(), teeth.end(), RightSide);
    const bool allRight = std::all_of(teeth.begin(), teeth.end(), RightSide);
    // Teeth on one side only give that side; 11 with 21 crosses the midline and gives B.
    a.laterality = allRight ? 'R' : anyRight ? 'B' : 'L';

    // Tested before the sides, because front teeth have one direction on either side: 13 alone is
    // L\F, though it is also all right. 13 with 14 is A\F, 24 is P\F, and 14 with 24 matches no
    // case and leaves the text empty.
    const bool frontOnly = std::all_of(teeth.begin(), teeth.end(), FrontTooth);
    if (frontOnly)
        a.patientOrientation = "L\\F";
    else if (allRight)
        a.patientOrientation = "A\\F";
    else if (!anyRight)
        a.patientOrientation = "P\\F";

    // The codes follow the order of `teeth`. A number without a code is left out here, yet has
    // already counted towards the region and side above.
    for (const int tooth : teeth)
        if (const auto coded = ToothConcept(tooth)) a.teeth.push_back(*coded);
    return a;
}

} // namespace orvane::dicom
