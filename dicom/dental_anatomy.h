#pragma once
// The teeth an intra-oral image shows, as the practice software names them: tooth
// numbers of the FDI World Dental Federation notation (ISO 3950), two digits each. The
// first digit is the quadrant (1 upper right, 2 upper left, 3 lower left, 4 lower right;
// 5 to 8 the same for deciduous teeth), the second the tooth counted from the midline
// (1 to 8 for permanent teeth, 1 to 5 for deciduous teeth).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::dicom {

// Tooth numbers separated by commas, semicolons or blanks ("11,21"), in ascending order
// without repeats. None when the text holds no number, or anything that is not a tooth
// number: a list that is partly wrong is not used at all.
std::optional<std::vector<int>> ParseTeeth(std::string_view text);

// The numbers separated by commas ("11,21").
std::string TeethText(const std::vector<int>& teeth);

// A code of SNOMED CT (coding scheme designator "SCT") and its meaning.
struct CodedConcept {
    std::string value;
    std::string meaning;
};

// The code of one tooth, from the DICOM context groups of the permanent (CID 4018) and
// deciduous (CID 4019) teeth; none for a number that is not a tooth.
std::optional<CodedConcept> ToothConcept(int tooth);

// What an image of the given teeth shows, in the terms of the intra-oral image.
struct DentalAnatomy {
    CodedConcept region;            // maxilla, mandible, or the jaw region for both
    char laterality = 'B';          // R, L, or B for teeth on both sides of the midline
    std::string patientOrientation; // row and column directions; empty when there is no single one
    std::vector<CodedConcept> teeth;
};

// The anatomy of valid tooth numbers (as ParseTeeth gives them). With none named, what
// is known of every intra-oral image: the jaw region (both jaws, both sides), so
// laterality B, no orientation and no teeth; a guessed part of the mouth would put a
// wrong anatomy into the record.
//
// The patient orientation is that of the picture in the labial view, the view the
// orientation buttons of the control window turn it into: seen from outside the mouth,
// crowns of the upper teeth down and of the lower teeth up. Columns then run from the
// head towards the feet (F). Rows run towards the patient's left (L) for front teeth
// (incisors and canines) only; when back teeth are in the picture it is a side view,
// rows running towards the front (A) on the patient's right side and towards the back
// (P) on the left side. Back teeth on both sides give no single row direction.
DentalAnatomy DescribeTeeth(const std::vector<int>& teeth);

} // namespace orvane::dicom
