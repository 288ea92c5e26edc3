// The teeth named by the practice software, and what an image of them shows.
#include "dicom/dental_anatomy.h"

#include <gtest/gtest.h>

#include <set>

namespace orvane::dicom {
namespace {

TEST(Teeth, ParsedListsAndRefusedOnes) {
    struct Case {
        const char* text;
        std::optional<std::vector<int>> want;
    } cases[] = {
        {"11,21", std::vector<int>{11, 21}},
        {" 46 ; 47,48 ", std::vector<int>{46, 47, 48}},
        {"21,11,21", std::vector<int>{11, 21}}, // sorted, repeats dropped
        {"55,85", std::vector<int>{55, 85}},    // deciduous second molars
        {"18,28,38,48", std::vector<int>{18, 28, 38, 48}},
        {"", std::nullopt},
        {" , ", std::nullopt},
        {"19", std::nullopt},    // no ninth permanent tooth
        {"56", std::nullopt},    // no sixth deciduous tooth
        {"91", std::nullopt},    // no quadrant 9
        {"10", std::nullopt},    // tooth 0
        {"11,2x", std::nullopt}, // a list that is partly wrong is not used at all
        {"011", std::nullopt},   // three digits
        {"1", std::nullopt},     // one digit
        {"11-13", std::nullopt}, // no ranges
        {"+11", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseTeeth(c.text), c.want) << "'" << c.text << "'";
    EXPECT_EQ(TeethText({11, 21, 36}), "11,21,36");
}

TEST(Teeth, EveryToothHasItsOwnCode) {
    std::set<std::string> codes;
    int count = 0;
    for (int quadrant = 1; quadrant <= 8; ++quadrant)
        for (int tooth = 1; tooth <= (quadrant <= 4 ? 8 : 5); ++tooth) {
            const auto coded = ToothConcept(quadrant * 10 + tooth);
            ASSERT_TRUE(coded) << quadrant * 10 + tooth;
            codes.insert(coded->value);
            ++count;
            // The meaning names the jaw and the side of the quadrant.
            const bool upper = quadrant % 4 == 1 || quadrant % 4 == 2;
            const bool right = quadrant % 4 == 1 || quadrant % 4 == 0;
            EXPECT_NE(coded->meaning.find(upper ? "axillary" : "andibular"), std::string::npos)
                << coded->meaning;
            EXPECT_NE(coded->meaning.find(right ? " right " : " left "), std::string::npos) << coded->meaning;
            EXPECT_EQ(coded->meaning.find("eciduous") != std::string::npos, quadrant >= 5) << coded->meaning;
        }
    EXPECT_EQ(count, 52);
    EXPECT_EQ(codes.size(), 52u);
    EXPECT_EQ(ToothConcept(19), std::nullopt);
}

TEST(Teeth, WhatTheImageShows) {
    struct Case {
        std::vector<int> teeth;
        const char* region;
        char laterality;
        const char* orientation;
    } cases[] = {
        {{11, 21}, "Maxilla", 'B', "L\\F"},      // upper front teeth
        {{31, 32, 41}, "Mandible", 'B', "L\\F"}, // lower front teeth
        {{12, 13}, "Maxilla", 'R', "L\\F"},      // front teeth of one side
        {{14, 15, 16}, "Maxilla", 'R', "A\\F"},  // upper right back teeth: side view
        {{36, 37}, "Mandible", 'L', "P\\F"},     // lower left back teeth
        {{16, 46}, "Jaw region", 'R', "A\\F"},   // a bitewing of the right side
        {{26, 27, 36, 37}, "Jaw region", 'L', "P\\F"},
        {{13, 14}, "Maxilla", 'R', "A\\F"},  // a canine with a premolar
        {{84, 85}, "Mandible", 'R', "A\\F"}, // deciduous molars
        {{16, 26}, "Maxilla", 'B', ""},      // back teeth of both sides: no single row direction
        {{}, "Jaw region", 'B', ""},         // no teeth named: nothing guessed
    };
    for (const Case& c : cases) {
        const DentalAnatomy a = DescribeTeeth(c.teeth);
        SCOPED_TRACE(TeethText(c.teeth));
        EXPECT_EQ(a.region.meaning, c.region);
        EXPECT_EQ(a.laterality, c.laterality);
        EXPECT_EQ(a.patientOrientation, c.orientation);
        ASSERT_EQ(a.teeth.size(), c.teeth.size());
        for (std::size_t i = 0; i < c.teeth.size(); ++i)
            EXPECT_EQ(a.teeth[i].value, ToothConcept(c.teeth[i])->value);
    }
}

} // namespace
} // namespace orvane::dicom
