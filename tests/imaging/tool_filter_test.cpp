/*
 * Tests the two steps behind a tool filter: ChooseToolFilter turns a program name and two values
 * into a filter kind with its parameters, and ApplyToolFilter runs that choice. The results must
 * match, byte for byte, a direct call of the chosen filter.
 */
#include "imaging/gaussian_sharpen.h"
#include "imaging/neighbourhood_filter.h"
#include "imaging/tool_filter.h"
#include "test_pictures.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(ChooseToolFilter, ByProgramNameAndValues) {
    using K = ToolFilterKind;
    struct Case {
        const char* name;
        int f, v;
        ToolFilterChoice expected;
    };
    // The box size is odd and kept within 3 to 49: 10 becomes 9, 2 becomes 3 and 60 becomes 49.
    // The external filter's value is f - 120, so 250 gives 130. Names match whatever their case
    // but only as a whole, so "OrvaneRbld" gets no filter.
    const Case cases[] = {
        {"Pradel", 10, 0, {K::BoxSharpen, 9, 0}},
        {"Pradel", 0, 0, {K::BoxSharpen, 3, 0}},
        {"Pradel", 1, 0, {K::BoxSharpen, 3, 0}},
        {"Pradel", 2, 0, {K::BoxSharpen, 3, 0}},
        {"Pradel", 60, 0, {K::BoxSharpen, 49, 0}},
        {"pRADEL", 7, 0, {K::BoxSharpen, 7, 0}},
        {"Quiren", 1, 0, {K::TwoScaleSharpen, 0, 0}},
        {"QUIREX", 5, 0, {K::TwoScaleSharpen, 0, 0}},
        {"Quiren", 0, 0, {}},
        {"Orvane", 20, 5, {K::GaussianSharpen, 33, 3}},
        {"orvane", 100, -2, {K::GaussianSharpen, 93, 0}},
        {"Pradix", 0, 0, {K::ExternalFilter, -120, 0}},
        {"Pradix", 250, 0, {K::ExternalFilter, 130, 0}},
        {"OrvaneRbld", 50, 1, {}},
        {"", 50, 1, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChooseToolFilter(c.name, c.f, c.v), c.expected) << c.name << " " << c.f;
}

TEST(ApplyToolFilter, RunsTheChosenFilter) {
    PicturePtr picture = test::RandomGrey(40, 30, 8);
    const ExternalFilterOptions options;
    // An unknown name yields the default choice, for which no picture is returned.
    EXPECT_FALSE(ApplyToolFilter(picture.get(), ChooseToolFilter("Other", 50, 1), options));
    // Type 0 of "Orvane" means no filter.
    EXPECT_FALSE(ApplyToolFilter(picture.get(), ChooseToolFilter("Orvane", 50, 0), options));
    PicturePtr sharpened = ApplyToolFilter(picture.get(), ChooseToolFilter("Orvane", 20, 5), options);
    ASSERT_TRUE(sharpened);
    // 33 and 3 are the parameters the table above expects for "Orvane" with 20 and 5.
    EXPECT_EQ(test::PixelBytes(*sharpened), test::PixelBytes(*GaussianSharpen(picture.get(), 33, 3)));
    PicturePtr boxed = ApplyToolFilter(picture.get(), ChooseToolFilter("Pradel", 10, 0), options);
    ASSERT_TRUE(boxed);
    EXPECT_EQ(test::PixelBytes(*boxed), test::PixelBytes(*BoxSharpen(picture.get(), 9)));
}

} // namespace
} // namespace orvane
